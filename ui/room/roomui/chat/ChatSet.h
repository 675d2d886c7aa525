#pragma once
// The room's chat as the room screen shows it: the chat list under the mode panel, made each time
// the room shows, and the chat input over the whole screen, made once per room screen; each made
// with the maker of its view. Plain C++; main loop only.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Loop.h"
#include "roomui/chat/ChatPort.h"
#include "roomui/panel/RoomScreen.h"

namespace roomui {

class ChatInputChild;
class InterfaceManagerPort;
class TextScreenChild;

// What the room screen calls on its chat input: the face set of a video room and the keyboard.
class RoomChatInput {
public:
    virtual ~RoomChatInput() = default;
    virtual void setSysfaceForVideo(bool video) = 0;
    virtual void initViews() = 0;
    virtual void showKeyboard() = 0;
    virtual void hideKeyBoard() = 0;
};

class RoomChatSet {
public:
    virtual ~RoomChatSet() = default;
    [[nodiscard]] virtual ShownChild<RoomScreenChild> makeList() = 0;
    [[nodiscard]] virtual ShownChild<RoomChatInput> makeInput() = 0;
};

class ChatSet final : public RoomChatSet {
public:
    // Everything here outlives the set.
    struct Environment {
        platform::Loop& loop;
        ChatPort& chat;
        // The room's mode picks the input's face set.
        InterfaceManagerPort& ports;
    };
    // How a display shows the two children, given them typed: the window makes their views; the
    // headless client types into the input through a text view of its own and draws nothing.
    struct Views {
        std::function<std::shared_ptr<const ViewMaker>(const std::shared_ptr<TextScreenChild>& list)> list;
        std::function<std::shared_ptr<const ViewMaker>(const std::shared_ptr<ChatInputChild>& input)> input;
    };

    explicit ChatSet(Environment environment, Views views = {});

    [[nodiscard]] ShownChild<RoomScreenChild> makeList() override;
    [[nodiscard]] ShownChild<RoomChatInput> makeInput() override;

private:
    Environment m_env;
    Views m_views;
};

}  // namespace roomui
