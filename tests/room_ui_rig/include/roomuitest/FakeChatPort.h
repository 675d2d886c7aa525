#pragma once
// The chat screens' room session: records the typed lines and keeps the listeners, so that a test
// fires the room's chat callbacks at them.

#include <memory>
#include <string>
#include <vector>

#include "roomui/chat/InsertText.h"

namespace roomuitest {

class FakeChatPort final : public roomui::ChatPort {
public:
    [[nodiscard]] std::uint32_t mainRoomId() const override { return mainRoom; }
    [[nodiscard]] std::uint32_t subRoomId() const override { return subRoom; }
    [[nodiscard]] std::uint32_t uin() const override { return ownUin; }
    void addListener(const std::shared_ptr<room::RoomEventListener>& listener) override {
        listeners.push_back(listener);
    }
    void removeListener(const room::RoomEventListener* listener) override {
        std::erase_if(listeners, [&](const auto& weak) {
            const auto held = weak.lock();
            return !held || held.get() == listener;
        });
    }
    int say(std::string_view text) override {
        said.emplace_back(text);
        return sayResult;
    }

    // The room's fan-out of a broadcast.
    void broadcast(std::uint32_t roomId, const std::vector<room::ChatMessage>& lines) {
        for (const auto& weak : listeners) {
            if (const auto listener = weak.lock()) {
                listener->onChatInRoom(roomId, lines);
            }
        }
    }
    void chatEvent(const room::ChatMessage& line) {
        const room::ChatEvent event{room::ChatEvent::kChat, room::ChatEvent::kSent, &line};
        for (const auto& weak : listeners) {
            if (const auto listener = weak.lock()) {
                listener->onChatEvent(event);
            }
        }
    }

    std::uint32_t mainRoom = 1000;
    std::uint32_t subRoom = 1001;
    std::uint32_t ownUin = 777;
    std::vector<std::weak_ptr<room::RoomEventListener>> listeners;
    std::vector<std::string> said;
    // What the room answers a line: 0 refuses it.
    int sayResult = 1;
};

}  // namespace roomuitest
