#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Image.h"

namespace core {

// One user: the own user, an anchor or a room member.
struct UserInfo {
    std::uint32_t uin = 0;
    std::int32_t score = 0;
    std::optional<std::string> nickname;
    std::int32_t sex = 0;  // as the servers send it: 1 male, 2 female
    std::int32_t ticket = 0;
    std::optional<std::string> signature;
    std::optional<std::string> headlogo;  // key of the head image
    std::uint32_t headtimestamp = 0;
    ImageHandle head;
    std::int32_t status = 0;  // anchors: 1 online, 0 offline
    std::uint32_t roomId = 0;
    std::uint32_t subRoomId = 0;
};

}  // namespace core
