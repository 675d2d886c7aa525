#pragma once
// The strict mode's rules: each request a role parses is held against its record, one named rule a
// row, in a table per request. A check gives the first rule the request breaks (the text of its
// REFUSED line), none when it meets them all. Pure functions over what was received.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pb/dir_interface.pb.h"
#include "pb/rvxproxy.pb.h"
#include "peers/HttpPeer.h"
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
// A join sent again on a link whose earlier join is still unanswered: how long after that join's
// first sending, and how many re-sends came before.
struct JoinResend {
    const phonesvr_protos::SJoinReq& request;
    std::chrono::steady_clock::duration sinceFirst{};
    unsigned earlierResends = 0;
};
[[nodiscard]] std::optional<std::string> checkJoinResend(const JoinResend& resend);

// The room directory's byte payloads (381/11 belonging rooms, 381/1 room properties).
[[nodiscard]] std::optional<std::string> checkBelongRooms(std::span<const std::uint8_t> payload,
                                                          std::uint32_t frameUin);
[[nodiscard]] std::optional<std::string> checkRoomProperties(std::span<const std::uint8_t> payload);
// The user's rights in a main room and its sub-rooms (381/7), and members' details (381/19).
[[nodiscard]] std::optional<std::string> checkAdminRights(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<std::string> checkMemberDetails(std::span<const std::uint8_t> payload);

// The user's room lists (380/1), pinning (380/2) and the online counts of rooms (380/7).
[[nodiscard]] std::optional<std::string> checkUserRoomLists(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<std::string> checkPinning(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<std::string> checkRoomCounts(std::span<const std::uint8_t> payload);

// A room request on the proxy (386/1 room state, 392/3 and 392/7 audio documents, 384/26 video
// address, 389/1 chat line, 385/3 exit, 541/10 balance, 535/8 paid gift, 387/10 member page,
// 387/11 online counts, 387/13 presence, 391/1, 2, 3, 6 mic order, 394/1 hearts, 537/1, 2, 4 gift
// list and descriptions, 512/2 video state, 409/3 presenter, 386/33 legacy video state), with the
// frame's uin and where the proxy has the client (room 0 outside any room). None for a request of
// no table.
struct RoomRequestAsk {
    std::uint16_t command = 0;
    std::uint8_t subcmd = 0;
    std::span<const std::uint8_t> payload;
    std::span<const std::uint8_t> extra;
    std::uint32_t frameUin = 0;
    std::uint32_t room = 0;
    std::uint32_t subRoom = 0;
    std::uint8_t userType = 0;
    // The secret the video tickets of 384/26 were sealed under, which 512/2 and 386/33 carry back;
    // none leaves the tickets unchecked.
    const Secret* secret = nullptr;
};
[[nodiscard]] std::optional<std::string> checkRoomRequest(const RoomRequestAsk& ask);

// A login request (command 0x0810) by its sub-command and the tags of its records: those its
// record list must carry.
[[nodiscard]] std::optional<std::string> checkLoginRequest(std::uint16_t subCmd,
                                                           std::span<const std::uint16_t> tags);

// The login server's HTTP path: a POST of one login frame to the login proxy's path.
[[nodiscard]] std::optional<std::string> checkLoginHttp(const peers::HttpRequestRecord& request);

// The transfer role of the login-process report, the one the client's login library sends.
inline constexpr std::uint32_t kProcessReportRole = 85;

// A request of the login server's transfer service that read (frame, body and payload), with the
// ST signature it carried opened by the suite (none when it carried none or it did not open).
struct TransferAsk {
    std::uint32_t headUin = 0;
    std::uint8_t tranType = 0;
    std::uint32_t appid = 0;
    std::uint32_t role = 0;
    bool signedWithSt = false;
    std::optional<Ticket> st;
    bool ecdhBack = false;
    std::span<const std::uint8_t> data;
};
[[nodiscard]] std::optional<std::string> checkTransferRequest(const TransferAsk& ask);

// A statistics upload as it arrived (request line, headers and the ciphered body).
[[nodiscard]] std::optional<std::string> checkStatisticsUpload(const peers::HttpRequestRecord& request);

// A join-event report packet (F1 00, the length, the message), with the accounts that may sign in.
[[nodiscard]] std::optional<std::string> checkJoinEventReport(std::span<const std::uint8_t> packet,
                                                              const World& world);

// The request of the anchor's live stream, with the port the video role listens on.
[[nodiscard]] std::optional<std::string> checkVideoStreamRequest(const peers::HttpRequestRecord& request,
                                                                 const World& world, std::uint16_t port);

// An HTTP request by its request line and body: the login library's log upload and the content
// role's pictures.
struct HttpAsk {
    std::string_view method;
    std::string_view target;
    std::size_t bodySize = 0;
};
[[nodiscard]] std::optional<std::string> checkLogUpload(const HttpAsk& ask);
[[nodiscard]] std::optional<std::string> checkContentRequest(const HttpAsk& ask);
// The answer to a refused HTTP request: 400.
[[nodiscard]] peers::HttpReply badRequest();

// The directory's two requests: the verify (378/1) by its deciphered payload and the bytes after
// the ciphertext (both copies of the extra), and the address query (12804/1).
[[nodiscard]] std::optional<std::string> checkDirectoryVerify(std::span<const std::uint8_t> payload,
                                                              std::span<const std::uint8_t> extra);
[[nodiscard]] std::optional<std::string> checkAddressQuery(
    const dir_interface::GetInterfaceListProto& request, std::span<const std::uint8_t> extra);

// A voice frame by its head, plain payload and extra: the probe (388/27) and the join (388/226),
// and a joined client's hello (2), exit (227), voice (49), end of speech (20) and retransmit
// request (19) with the sub-room it joined.
struct VoiceFrameAsk {
    std::uint16_t version = 0;
    std::uint16_t seq = 0;
    std::uint8_t subcmd = 0;
    std::span<const std::uint8_t> payload{};
    std::span<const std::uint8_t> extra{};
    std::uint32_t frameUin = 0;
    std::uint32_t joinedSubRoom = 0;
    // The address a.b.c.d the client reached the server on, which a probe carries as d, c, b, a.
    std::array<std::uint8_t, 4> serverAddress{};
};
[[nodiscard]] std::optional<std::string> checkVoiceFrame(const VoiceFrameAsk& frame);

// The voice join's echoes of the join reply, whose values the room signature sealed.
struct VoiceJoinEcho {
    std::uint8_t sttype = 0;
    std::uint8_t userType = 0;
    std::uint32_t privilege = 0;
    JoinToken signature;
};
[[nodiscard]] std::optional<std::string> checkVoiceJoin(const VoiceJoinEcho& join);

}  // namespace servers
