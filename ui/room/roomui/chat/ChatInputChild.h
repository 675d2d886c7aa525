#pragma once
// The chat input as a child of the room screen. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "roomui/chat/ChatInputController.h"
#include "roomui/chat/ChatPort.h"
#include "roomui/chat/ChatSet.h"

namespace roomui {

// The chat input as the room screen's child. Its controller needs the view, so it is made with
// the view and goes with it; the hooks before then only keep the face set.
class ChatInputChild final : public RoomChatInput {
public:
    // The room's mode picks the face set, as the room parses typed lines by it.
    ChatInputChild(ChatPort& chat, std::function<std::int32_t()> roomMode)
        : m_chat(chat), m_roomMode(std::move(roomMode)) {}
    void setSysfaceForVideo(bool video) override;
    void initViews() override;
    void showKeyboard() override;
    void hideKeyBoard() override;

    // Makes the controller over the view, replacing the one of an earlier view.
    ChatInputController& attach(ChatInputDisplay& view);
    // The view is going: its controller goes with it unless a later view has replaced it.
    void detach(const ChatInputDisplay& view);
    [[nodiscard]] ChatInputController* controller() const { return m_controller.get(); }

private:
    ChatPort& m_chat;
    std::function<std::int32_t()> m_roomMode;
    const ChatInputDisplay* m_view = nullptr;
    bool m_video = false;
    std::unique_ptr<ChatInputController> m_controller;
};

}  // namespace roomui
