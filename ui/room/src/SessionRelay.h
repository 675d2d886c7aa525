#pragma once
// Hands the room's session callbacks on to a screen held weakly: the real room keeps a plain
// pointer, the ports give it this relay. Main loop only.

#include <memory>

#include "room/RoomDelegates.h"

namespace roomui {

class SessionRelay final : public room::RoomSessionDelegate {
public:
    std::weak_ptr<room::RoomSessionDelegate> target;
    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override {
        if (auto t = target.lock()) {
            t->onRoomUserInfoChange(type, uin, value);
        }
    }
    void onQueryLumoBanlance(std::uint32_t balance) override {
        if (auto t = target.lock()) {
            t->onQueryLumoBanlance(balance);
        }
    }
};

}  // namespace roomui
