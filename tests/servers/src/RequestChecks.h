#pragma once
// The strict mode's rules: each request a role parses is held against its record, one named rule a
// row, in a table per request. A check gives the first rule the request breaks (the text of its
// REFUSED line), none when it meets them all. Pure functions over what was received.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pb/rvxproxy.pb.h"
#include "servers/Ticket.h"
#include "servers/World.h"

namespace servers {

template <class Request>
struct RequestRule {
    // What a request that breaks the rule gets wrong, as its REFUSED line says it.
    const char* what;
    bool (*holds)(const Request&);
};

template <class Request>
[[nodiscard]] std::optional<std::string> firstBrokenRule(std::span<const RequestRule<Request>> rules,
                                                         const Request& request) {
    for (const auto& rule : rules) {
        if (!rule.holds(request)) {
            return std::string(rule.what);
        }
    }
    return std::nullopt;
}

// The proxy's own commands, with the uin of the frame that carried them.
[[nodiscard]] std::optional<std::string> checkProxyLogin(const phonesvr_protos::SLoginReq& request,
                                                         std::uint32_t frameUin);
[[nodiscard]] std::optional<std::string> checkHeartbeat(const phonesvr_protos::SHelloReq& request,
                                                        std::uint32_t frameUin);
[[nodiscard]] std::optional<std::string> checkCategoryList(
    const phonesvr_protos::SPullRecommendRoomTypeReq& request, std::uint32_t frameUin);
[[nodiscard]] std::optional<std::string> checkCategoryRooms(
    const phonesvr_protos::SPullRecommendRoomReq& request, std::uint32_t frameUin, const World& world);
// The join in one of its five forms.
[[nodiscard]] std::optional<std::string> checkJoin(const phonesvr_protos::SJoinReq& request);

// The room directory's byte payloads (381/11 belonging rooms, 381/1 room properties).
[[nodiscard]] std::optional<std::string> checkBelongRooms(std::span<const std::uint8_t> payload,
                                                          std::uint32_t frameUin);
[[nodiscard]] std::optional<std::string> checkRoomProperties(std::span<const std::uint8_t> payload);

// The voice join's echoes of the join reply, whose values the room signature sealed.
struct VoiceJoinEcho {
    std::uint8_t sttype = 0;
    std::uint8_t userType = 0;
    std::uint32_t privilege = 0;
    JoinToken signature;
};
[[nodiscard]] std::optional<std::string> checkVoiceJoin(const VoiceJoinEcho& join);

}  // namespace servers
