#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoomWireIds.h"
#include "kit/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Pasteboard.h"
#include "room/Chat.h"
#include "room/RoomDelegates.h"
#include "roomui/chat/ChatLineLayout.h"

namespace roomui {

// What the chat screens need of the room session.
class ChatPort {
public:
    virtual ~ChatPort() = default;
    [[nodiscard]] virtual std::uint32_t mainRoomId() const = 0;
    [[nodiscard]] virtual std::uint32_t subRoomId() const = 0;
    // The signed-in user's uin.
    [[nodiscard]] virtual std::uint32_t uin() const = 0;
    // The room's fan-out of chat lines; held weakly.
    virtual void addListener(const std::shared_ptr<room::RoomEventListener>& listener) = 0;
    virtual void removeListener(const room::RoomEventListener* listener) = 0;
    // Sends a typed line; the room checks and refuses it with a system line of its own.
    virtual int say(std::string_view text) = 0;
};

}  // namespace roomui
