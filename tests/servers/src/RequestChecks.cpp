/*
 * Judges requests against tables of rules and returns the text of the first rule broken, or none
 * when all hold. A table pairs each rule's text with a predicate. A check function near the end
 * bundles the request with what it must agree with, such as the frame's uin, the joined rooms or
 * the World, and passes both to firstBroken. The order inside a table matters: later predicates
 * index bytes or open optionals that earlier rules have proved to be there. Nothing is remembered
 * between calls, so earlier history, such as past re-sends, has to come in with the request.
 */
#include "RequestChecks.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/datareport.pb.h"
#include "pb/game_presenter.pb.h"
#include "platform/Zlib.h"
#include "statsserver/StatsServer.h"

namespace servers {

namespace {

using phonesvr_protos::SJoinReq;

// The recommendation type of the hall's recommended list.
constexpr std::uint32_t kChecksRecommendedType = 1;
// The proxy login's machine code: 32 zero bytes.
constexpr std::size_t kMachineCodeSize = 32;
// The room password travels as its MD5 digest.
constexpr std::size_t kPasswordDigestSize = 16;
// The TLV ids the personal page asks for its belonging rooms: name, short id, logo, user type,
// score.
constexpr std::array<std::uint8_t, 5> kBelongRoomIds{13, 106, 114, 118, 81};
// The TLV ids of the two room property requests: the main room's and a sub-room's.
constexpr std::array<std::uint8_t, 4> kMainRoomPropertyIds{106, 13, 114, 112};
// Order counts as much as content, because idsAre compares position by position. The list for a
// move below is this one with 30 put in front, yet it needs its own array since neither the length
// nor the positions match.
constexpr std::array<std::uint8_t, 13> kSubRoomPropertyIds{10, 109, 60, 13, 36, 108, 37,
                                                           38, 43,  32, 33, 34, 143};
// A move into a sub-room from the details or the tree asks the speak mode (30) first.
constexpr std::array<std::uint8_t, 14> kMoveSubRoomPropertyIds{30, 10, 109, 60, 13, 36, 108,
                                                               37, 38, 43,  32, 33, 34, 143};

// Reads four bytes in network order: 00 00 1F 46 gives 8006. Nothing here checks the range, so the
// caller must know that at + 4 bytes exist. The casts come before the shifts because a byte would
// otherwise be promoted to a signed int, and 0x80 or more shifted by 24 would reach its sign bit.
std::uint32_t checksU32At(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

// Drops the table's size from its type, so that the single firstBrokenRule serves tables of any
// length. The request type is deduced from both arguments and must be the same in them.
template <class Request, std::size_t N>
std::optional<std::string> firstBroken(const std::array<RequestRule<Request>, N>& rules,
                                       const Request& request) {
    return firstBrokenRule(std::span<const RequestRule<Request>>(rules), request);
}

// --- 0x3100/1, 12545/4 and 12545/6

struct LoginAsk {
    // The request is held by reference. An ask is built inside the call of a check and must not
    // outlive the message it points to.
    const phonesvr_protos::SLoginReq& request;
    std::uint32_t frameUin;
};
// The size test in the second rule is needed beside the zero test, because all_of is true for an
// empty string. A missing machine code would otherwise pass as all zeros.
constexpr std::array<RequestRule<LoginAsk>, 2> kLoginRules{{
    {"uin is the frame's uin", [](const LoginAsk& a) { return a.request.uin() == a.frameUin; }},
    {"machinecode is 32 zero bytes",
     [](const LoginAsk& a) {
         const auto& code = a.request.machinecode();
         return code.size() == kMachineCodeSize &&
                std::all_of(code.begin(), code.end(), [](char c) { return c == 0; });
     }},
}};

struct HelloAsk {
    const phonesvr_protos::SHelloReq& request;
    std::uint32_t frameUin;
};
// The uin inside the message has to repeat the one in the frame's head, so that a heartbeat cannot
// name an account other than its frame does.
constexpr std::array<RequestRule<HelloAsk>, 1> kHeartbeatRules{{
    {"uin is the frame's uin", [](const HelloAsk& a) { return a.request.uin() == a.frameUin; }},
}};

struct CategoryListAsk {
    const phonesvr_protos::SPullRecommendRoomTypeReq& request;
    std::uint32_t frameUin;
};
constexpr std::array<RequestRule<CategoryListAsk>, 1> kCategoryListRules{{
    {"uin is the frame's uin", [](const CategoryListAsk& a) { return a.request.uin() == a.frameUin; }},
}};

// --- 12545/5

struct CategoryRoomsAsk {
    const phonesvr_protos::SPullRecommendRoomReq& request;
    std::uint32_t frameUin;
    const World& world;

    // Finds the category whose id the request names, or null. The pointer leads into the World's
    // own list and is good only while that list stays unchanged. The recommended type 1 need not
    // be listed there, so null is a normal result for it.
    [[nodiscard]] const WorldCategory* category() const {
        const auto found =
            std::find_if(world.categories.begin(), world.categories.end(),
                         [&](const WorldCategory& c) { return c.id == request.recommendtype(); });
        return found != world.categories.end() ? &*found : nullptr;
    }
};
// The two "written as 0" rules test presence as well as value, because an optional field that was
// never sent also reads as 0. The last rule depends on the one before it: an unknown type has no
// category either and would be measured against subType 0. For a category of id 7 and subType 3,
// the request must carry 7 and 3; for type 1 without a category of that id it must carry 0.
constexpr std::array<RequestRule<CategoryRoomsAsk>, 6> kCategoryRoomsRules{{
    {"uin is the frame's uin", [](const CategoryRoomsAsk& a) { return a.request.uin() == a.frameUin; }},
    {"pageSwitch is false", [](const CategoryRoomsAsk& a) { return !a.request.pageswitch(); }},
    {"startPos is written as 0",
     [](const CategoryRoomsAsk& a) { return a.request.has_startpos() && a.request.startpos() == 0; }},
    {"itemCnt is written as 0",
     [](const CategoryRoomsAsk& a) { return a.request.has_itemcnt() && a.request.itemcnt() == 0; }},
    {"recommendType is 1 or a category's dwType",
     [](const CategoryRoomsAsk& a) {
         return a.request.recommendtype() == kChecksRecommendedType || a.category() != nullptr;
     }},
    {"subType is 0 for the recommended rooms and the category's dwSubType for its rooms",
     [](const CategoryRoomsAsk& a) {
         const WorldCategory* category = a.category();
         return a.request.subtype() == (category != nullptr ? category->subType : 0);
     }},
}};

// --- 12545/3: the five forms

bool digitsOnly(const std::string& text) {
    // The explicit range keeps the test independent of the locale and valid for negative chars.
    // The empty string is ruled out separately, since all_of holds for it.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every form but the short-id one names the room by id and carries no short id.
bool namedById(const SJoinReq& r) {
    // The short id must be absent, not just empty: has_shortid() is also true for a field that was
    // sent as an empty string.
    return r.usershortid() == 0 && r.roomid() != 0 && !r.has_shortid();
}

// The user typed a number here, so roomId stays 0 and usershortid is 1. The absent password and
// flag keep this form apart from the sub-room forms.
bool mainRoomByShortId(const SJoinReq& r) {
    return r.entrytype() == 1 && r.usershortid() == 1 && r.roomid() == 0 && r.dstroomid() == 0 &&
           digitsOnly(r.shortid()) && !r.has_password() && !r.has_joindstroomflag();
}
// Differs from the short-id form only in how the room is named. The sub-room stays 0 and the
// sub-room flag is not sent at all; a flag sent as 0 would match neither this form nor, without a
// sub-room, the next one.
bool mainRoomById(const SJoinReq& r) {
    return r.entrytype() == 1 && namedById(r) && r.dstroomid() == 0 && !r.has_password() &&
           !r.has_joindstroomflag();
}
// The flag must be present and 0. That value is what separates this form from subRoomInside, which
// names the same two rooms with the flag at 1. A password is not allowed in it.
bool namedTogether(const SJoinReq& r) {
    return r.entrytype() == 1 && namedById(r) && r.dstroomid() != 0 && !r.has_password() &&
           r.has_joindstroomflag() && r.joindstroomflag() == 0;
}
// A password is optional, but one that is sent must be exactly the 16-byte digest. An empty
// password field breaks the form, because its size is 0.
bool subRoomInside(const SJoinReq& r) {
    return r.entrytype() == 1 && namedById(r) && r.dstroomid() != 0 &&
           (!r.has_password() || r.password().size() == kPasswordDigestSize) && r.has_joindstroomflag() &&
           r.joindstroomflag() == 1;
}
// Entry type 2 marks this form. Its password may be of any length but not empty, so the digest
// size that holds for subRoomInside must not be applied here.
bool subRoomAfterTransfer(const SJoinReq& r) {
    return r.entrytype() == 2 && namedById(r) && r.dstroomid() != 0 &&
           (!r.has_password() || !r.password().empty()) && r.has_joindstroomflag() &&
           r.joindstroomflag() == 1;
}

// The forms exclude each other by entry type, room fields and flag, so a request matches one of
// them at most. A request that matches none gets the same text whichever field is at fault; to
// find the field, compare it with the five predicates above.
constexpr std::array<RequestRule<SJoinReq>, 3> kJoinRules{{
    {"roomType is 0", [](const SJoinReq& r) { return r.roomtype() == 0; }},
    {"nickName is never set", [](const SJoinReq& r) { return !r.has_nickname(); }},
    {"the fields make none of the five forms",
     [](const SJoinReq& r) {
         return mainRoomByShortId(r) || mainRoomById(r) || namedTogether(r) || subRoomInside(r) ||
                subRoomAfterTransfer(r);
     }},
}};

// --- 12545/3 sent again while unanswered

// A join unanswered this long is sent once more.
constexpr auto kJoinResendAfter = std::chrono::milliseconds(5000);

// The caller supplies the history: how often the join was repeated before and how long ago it was
// first asked. With no earlier re-send, one after 4999 ms breaks the last rule and one after 5000
// ms passes. There is no upper limit on the wait.
constexpr std::array<RequestRule<JoinResend>, 3> kJoinResendRules{{
    // The main room and its sub-room named together come from a room link, which gives up
    // rather than asking twice.
    {"a join naming main room and sub-room together is never sent again",
     [](const JoinResend& j) { return !namedTogether(j.request); }},
    {"a join is sent again once at most", [](const JoinResend& j) { return j.earlierResends == 0; }},
    {"a re-send comes 5.0 s after the join",
     [](const JoinResend& j) { return j.sinceFirst >= kJoinResendAfter; }},
}};

// --- 380/1, 380/2 and 380/7

using BytesAsk = std::span<const std::uint8_t>;
// Room id, name, online count, short id, logo stamp, and two the client asks for without reading.
constexpr std::array<std::uint8_t, 7> kUserRoomListIds{11, 13, 18, 106, 114, 152, 153};
// The 14 bytes are a 32-bit page start, the list type at 4, the id count at 5, seven ids from 6 to
// 12 and a closing 0. The length rule has to stay first, because back() and the fixed indexes
// below it are undefined on a span that is too short.
constexpr std::array<RequestRule<BytesAsk>, 5> kUserRoomListsRules{{
    {"length is 14 bytes", [](const BytesAsk& a) { return a.size() == 14; }},
    {"ends with byte 0", [](const BytesAsk& a) { return a.back() == 0; }},
    {"page start is 0", [](const BytesAsk& a) { return checksU32At(a, 0) == 0; }},
    {"list type is 3, 100 or 5", [](const BytesAsk& a) { return a[4] == 3 || a[4] == 100 || a[4] == 5; }},
    {"TLV ids are 11, 13, 18, 106, 114, 152, 153 in order",
     [](const BytesAsk& a) {
         return a[5] == kUserRoomListIds.size() &&
                std::equal(kUserRoomListIds.begin(), kUserRoomListIds.end(), a.begin() + 6);
     }},
}};
// Byte 0 is the operation and byte 5 the closing 0. The four bytes between them are outside these
// rules.
constexpr std::array<RequestRule<BytesAsk>, 3> kPinningRules{{
    {"length is 6 bytes", [](const BytesAsk& a) { return a.size() == 6; }},
    {"ends with byte 0", [](const BytesAsk& a) { return a.back() == 0; }},
    {"operation is 1 (pin) or 2 (unpin)", [](const BytesAsk& a) { return a[0] == 1 || a[0] == 2; }},
}};
// The emptiness test guards the read of the count in byte 0. Three ids take 2 + 12 = 14 bytes. A
// count of 0 in a two-byte request satisfies the length rule, which is why a separate rule asks
// for one id at least.
constexpr std::array<RequestRule<BytesAsk>, 3> kRoomCountsRules{{
    {"length is 2 bytes and 4 per id",
     [](const BytesAsk& a) { return !a.empty() && a.size() == 2u + 4u * a[0]; }},
    {"ends with byte 0", [](const BytesAsk& a) { return a.back() == 0; }},
    {"asks for one id at least", [](const BytesAsk& a) { return a[0] > 0; }},
}};
// The closing byte is read with back(), so an empty payload must already have failed the length
// rule.
constexpr std::array<RequestRule<BytesAsk>, 2> kAdminRightsRules{{
    {"length is 5 bytes", [](const BytesAsk& a) { return a.size() == 5; }},
    {"ends with byte 0", [](const BytesAsk& a) { return a.back() == 0; }},
}};
// u32 room, u16 0, u16 count, the uins, u8 0.
constexpr std::array<RequestRule<BytesAsk>, 4> kMemberDetailsRules{{
    {"length is 9 bytes and 4 per uin",
     [](const BytesAsk& a) {
         // The count is the big-endian 16-bit number in bytes 6 and 7, and the test for 9 bytes
         // comes first so that both exist. Two uins make 9 + 8 = 17 bytes.
         return a.size() >= 9 && a.size() == 9u + 4u * (std::size_t{a[6]} << 8 | a[7]);
     }},
    {"ends with byte 0", [](const BytesAsk& a) { return a.back() == 0; }},
    {"the word after the room is 0", [](const BytesAsk& a) { return a[4] == 0 && a[5] == 0; }},
    {"asks for one uin at least", [](const BytesAsk& a) { return a[6] != 0 || a[7] != 0; }},
}};

// --- 381/11 and 381/1: u32, u32, u8 count, the ids, u8 0

struct IdListAsk {
    // Shared by two requests that have the same shape but give the second word different meanings:
    // one puts the uin there, the other 0. The payload is a view into the caller's bytes.
    std::span<const std::uint8_t> payload;
    std::uint32_t frameUin = 0;

    // True when the length agrees with the count in byte 8: two words, the count, the ids and the
    // closing 0. Five ids make 15 bytes. The test for 9 bytes has to come first, since it is what
    // allows the count to be read.
    [[nodiscard]] bool whole() const { return payload.size() >= 9 && payload.size() == 10u + payload[8]; }
    // Call only after whole() held. With a count larger than what came, subspan would reach past
    // the payload.
    [[nodiscard]] std::span<const std::uint8_t> ids() const { return payload.subspan(9, payload[8]); }
    template <std::size_t N>
    [[nodiscard]] bool idsAre(const std::array<std::uint8_t, N>& wanted) const {
        // Both ends are given for both ranges, so a list that is shorter or longer than the wanted
        // one fails instead of being compared only as far as it goes.
        const auto asked = ids();
        return std::equal(asked.begin(), asked.end(), wanted.begin(), wanted.end());
    }
};
// The first rule is whole(), on which all the later ones lean: it covers the words at 0 and 4, the
// last byte and the id list.
constexpr std::array<RequestRule<IdListAsk>, 5> kBelongRoomsRules{{
    {"length is 10 bytes and the id count", [](const IdListAsk& a) { return a.whole(); }},
    {"ends with byte 0", [](const IdListAsk& a) { return a.payload.back() == 0; }},
    {"page start is 0", [](const IdListAsk& a) { return checksU32At(a.payload, 0) == 0; }},
    {"uin is the frame's uin", [](const IdListAsk& a) { return checksU32At(a.payload, 4) == a.frameUin; }},
    {"TLV ids are 13, 106, 114, 118, 81 in order",
     [](const IdListAsk& a) { return a.idsAre(kBelongRoomIds); }},
}};
// Any of the three lists will do. With the count in byte 8 they make payloads of 14, 23 and 24
// bytes. The first word is not compared with anything here.
constexpr std::array<RequestRule<IdListAsk>, 4> kRoomPropertiesRules{{
    {"length is 10 bytes and the id count", [](const IdListAsk& a) { return a.whole(); }},
    {"ends with byte 0", [](const IdListAsk& a) { return a.payload.back() == 0; }},
    {"second word is 0", [](const IdListAsk& a) { return checksU32At(a.payload, 4) == 0; }},
    {"TLV ids are the main room's or a sub-room's list in order",
     [](const IdListAsk& a) {
         return a.idsAre(kMainRoomPropertyIds) || a.idsAre(kSubRoomPropertyIds) ||
                a.idsAre(kMoveSubRoomPropertyIds);
     }},
}};

// --- 386/1, 392/3, 392/7, 384/26, 389/1, 385/3, 541/10 and 535/8

// The audio documents' version the client asks for.
constexpr std::uint32_t kChecksAudioVersion = 1001;
// The room state items the room asks for after a join.
constexpr std::array<std::uint8_t, 6> kRoomStateIds{30, 36, 37, 38, 43, 143};
// The chat line's kind byte.
constexpr std::uint8_t kChatLineKind = 4;

// The values a join reply gave: a link the proxy has in no room (after a restart that lost its
// session, say) has none to echo, so they go unchecked there.
bool echoes(const RoomRequestAsk& a, std::uint32_t sent, std::uint32_t given) {
    // Room 0 means that there is no joined room to compare with, so the value passes whatever it
    // is. In a room the two must be equal: sent 2001 against a joined sub-room 2002 breaks the
    // rule.
    return a.room == 0 || sent == given;
}
bool roomSized(const RoomRequestAsk& a, std::size_t size) {
    return a.payload.size() == size;
}
// Has no range check of its own; the table's size rule must already cover at + 4.
std::uint32_t roomU32(const RoomRequestAsk& a, std::size_t at) {
    return checksU32At(a.payload, at);
}
// Needs a payload that is not empty, which the size rule before it ensures. The tables name this
// function directly instead of wrapping it in a lambda.
bool endsWithZero(const RoomRequestAsk& a) {
    return a.payload.back() == 0;
}
// The range is half open: zeroBytes(a, 4, 16) looks at bytes 4 to 15. The caller must know that
// the payload reaches to the second bound.
bool zeroBytes(const RoomRequestAsk& a, std::size_t from, std::size_t to) {
    return std::all_of(a.payload.begin() + static_cast<std::ptrdiff_t>(from),
                       a.payload.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return b == 0; });
}

// The 12 bytes are the room id, the item count at 4, six items from 5 to 10 and the closing 0. The
// fixed size also bounds the comparison of the items, so the count is checked for its value and
// not used as a length.
constexpr std::array<RequestRule<RoomRequestAsk>, 4> kRoomStateRules{{
    {"payload is 12 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 12); }},
    {"room id is the joined sub-room",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"items are 30, 36, 37, 38, 43, 143 in order",
     [](const RoomRequestAsk& a) {
         return a.payload[4] == kRoomStateIds.size() &&
                std::equal(kRoomStateIds.begin(), kRoomStateIds.end(), a.payload.begin() + 5);
     }},
    {"ends with byte 0", endsWithZero},
}};
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kGlobalAudioRules{{
    {"payload is 5 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 5); }},
    {"version is 1001", [](const RoomRequestAsk& a) { return roomU32(a, 0) == kChecksAudioVersion; }},
    {"ends with byte 0", endsWithZero},
}};
// The version takes bytes 0 to 3, the two zero fields 4 to 15, the sub-room 16 to 19, one more
// word 20 to 23 and the last byte 24. One zeroBytes call covers that word and the last byte
// together.
constexpr std::array<RequestRule<RoomRequestAsk>, 5> kRoomAudioRules{{
    {"payload is 25 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 25); }},
    {"version is 1001", [](const RoomRequestAsk& a) { return roomU32(a, 0) == kChecksAudioVersion; }},
    {"the 32-bit and 64-bit fields after the version are 0",
     [](const RoomRequestAsk& a) { return zeroBytes(a, 4, 16); }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 16), a.subRoom); }},
    {"the word after the sub-room and the last byte are 0",
     [](const RoomRequestAsk& a) { return zeroBytes(a, 20, 25); }},
}};
// One count byte, a TLV of 1 + 2 + 10 bytes, a TLV of 1 + 2 + 4 and the closing 0 make 22. The
// first value starts at 4 and holds each room id with a 0 behind it, so the ids are read at 4 and
// 9. The second TLV starts at 14 and its value at 17. All these offsets rest on the first length
// being 10, which the second rule establishes.
constexpr std::array<RequestRule<RoomRequestAsk>, 5> kVideoAddressRules{{
    {"payload is 22 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 22); }},
    {"two TLVs, the first of type 32 and length 10",
     [](const RoomRequestAsk& a) {
         return a.payload[0] == 2 && a.payload[1] == 32 && a.payload[2] == 0 && a.payload[3] == 10;
     }},
    {"main room and sub-room are the joined ones, each followed by 0",
     [](const RoomRequestAsk& a) {
         return echoes(a, roomU32(a, 4), a.room) && a.payload[8] == 0 &&
                echoes(a, roomU32(a, 9), a.subRoom) && a.payload[13] == 0;
     }},
    {"the second TLV is type 34, length 4, value 1",
     [](const RoomRequestAsk& a) {
         return a.payload[14] == 34 && a.payload[15] == 0 && a.payload[16] == 4 && roomU32(a, 17) == 1;
     }},
    {"ends with byte 0", endsWithZero},
}};
// The message itself is not in the payload but in the frame's extra. "hi" travels there as 00 02
// 68 69. An extra of only its two length bytes is refused, so an empty line has to come without
// any extra. The payload holds the uin at 0, the sub-room at 4, the kind at 8 and the reserved
// word at 9.
constexpr std::array<RequestRule<RoomRequestAsk>, 6> kChatRules{{
    {"payload is 13 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 13); }},
    {"uin is the frame's uin", [](const RoomRequestAsk& a) { return roomU32(a, 0) == a.frameUin; }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 4), a.subRoom); }},
    {"kind is 4", [](const RoomRequestAsk& a) { return a.payload[8] == kChatLineKind; }},
    {"reserved word is 0", [](const RoomRequestAsk& a) { return roomU32(a, 9) == 0; }},
    {"extra is absent or the message behind its 16-bit length",
     [](const RoomRequestAsk& a) {
         return a.extra.empty() ||
                (a.extra.size() > 2 &&
                 a.extra.size() == 2u + (static_cast<std::size_t>(a.extra[0]) << 8 | a.extra[1]));
     }},
}};
// The user type stands at byte 6, directly after two zero bytes, and the 32-bit privilege follows
// at 7. The privilege is 0 in the join reply, so the last rule can test it together with the
// remaining bytes as one run from 7 to 15.
constexpr std::array<RequestRule<RoomRequestAsk>, 5> kExitRules{{
    {"payload is 16 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 16); }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"bytes 4 and 5 are 0", [](const RoomRequestAsk& a) { return zeroBytes(a, 4, 6); }},
    {"user type echoes the join reply's",
     [](const RoomRequestAsk& a) { return echoes(a, a.payload[6], a.userType); }},
    {"privilege (the join reply's 0) and the rest are 0",
     [](const RoomRequestAsk& a) { return zeroBytes(a, 7, 16); }},
}};
// No room is compared here, so the request is judged alike inside and outside a room.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kBalanceRules{{
    {"payload is 5 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 5); }},
    {"uin is the frame's uin", [](const RoomRequestAsk& a) { return roomU32(a, 0) == a.frameUin; }},
    {"ends with byte 0", endsWithZero},
}};
// The main room is read at 4 and the sub-room at 8. Both go through echoes, so a link without a
// room is not measured against rooms it does not have.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kPaidGiftRules{{
    {"payload is 21 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 21); }},
    {"main room and sub-room are the joined ones",
     [](const RoomRequestAsk& a) {
         return echoes(a, roomU32(a, 4), a.room) && echoes(a, roomU32(a, 8), a.subRoom);
     }},
    {"ends with byte 0", endsWithZero},
}};

// --- 387/10, 387/11, 391/1, 2, 3, 6, 394/1 and 537/1, 2, 4

// The member page's one item: type 0, length 5 (the user type and the privilege).
constexpr std::array<std::uint8_t, 4> kMemberPageItemHead{1, 0, 0, 5};

// Serves payloads whose length follows from a 32-bit count inside them. fixed is the number of
// bytes besides the list and each the size of one entry. The first test makes sure that the count
// itself is there before it is read. With fixed 5, the count at 0 and entries of 4, three gifts
// need 17 bytes.
bool sizedByCount(const RoomRequestAsk& a, std::size_t fixed, std::size_t countAt, std::size_t each) {
    return a.payload.size() >= countAt + 4 && a.payload.size() == fixed + each * roomU32(a, countAt);
}

// The item head fills bytes 4 to 7, so the user type is at 8, the privilege at 9, the 16-bit room
// count at 13 and the room id at 17. The privilege is compared with 0 even outside a room, since
// it does not depend on the room joined, whereas the user type goes through echoes.
constexpr std::array<RequestRule<RoomRequestAsk>, 7> kMemberPageRules{{
    {"payload is 26 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 26); }},
    {"one item of type 0 and length 5",
     [](const RoomRequestAsk& a) {
         return std::equal(kMemberPageItemHead.begin(), kMemberPageItemHead.end(), a.payload.begin() + 4);
     }},
    {"user type echoes the join reply's",
     [](const RoomRequestAsk& a) { return echoes(a, a.payload[8], a.userType); }},
    {"privilege echoes the join reply's 0", [](const RoomRequestAsk& a) { return roomU32(a, 9) == 0; }},
    {"room count is 1", [](const RoomRequestAsk& a) { return a.payload[13] == 0 && a.payload[14] == 1; }},
    {"room id is the joined sub-room",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 17), a.subRoom); }},
    {"ends with byte 0", endsWithZero},
}};
constexpr std::array<RequestRule<RoomRequestAsk>, 4> kOnlineCountRules{{
    {"payload is 9 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 9); }},
    {"uin is the frame's uin", [](const RoomRequestAsk& a) { return roomU32(a, 0) == a.frameUin; }},
    {"main room is the joined one", [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 4), a.room); }},
    {"ends with byte 0", endsWithZero},
}};
// One table for entering and for leaving the mic order; the two requests differ only in their
// subcommand.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kMicTurnRules{{
    {"payload is 5 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 5); }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"ends with byte 0", endsWithZero},
}};
// The payload grows with the count in byte 4: two state types make 8 bytes. The test for 6 bytes
// protects the read of that count. The types themselves are not compared.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kMicStateRules{{
    {"length is 6 bytes and the state type count",
     [](const RoomRequestAsk& a) { return a.payload.size() >= 6 && a.payload.size() == 6u + a.payload[4]; }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"ends with byte 0", endsWithZero},
}};
// The sub-room starts at byte 2 here and not at 0 as in the other mic requests.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kMicListRules{{
    {"payload is 7 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 7); }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 2), a.subRoom); }},
    {"ends with byte 0", endsWithZero},
}};
// The sub-room comes before the uin, the reverse of the chat line's order. Bytes 8 to 15 are
// outside these rules.
constexpr std::array<RequestRule<RoomRequestAsk>, 4> kHeartsRules{{
    {"payload is 17 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 17); }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"uin is the frame's uin", [](const RoomRequestAsk& a) { return roomU32(a, 4) == a.frameUin; }},
    {"ends with byte 0", endsWithZero},
}};
constexpr std::array<RequestRule<RoomRequestAsk>, 2> kGiftListRules{{
    {"payload is 5 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 5); }},
    {"ends with byte 0", endsWithZero},
}};
// The count is the first word, so the smallest request is 5 bytes with a count of 0, which the
// length rule accepts.
constexpr std::array<RequestRule<RoomRequestAsk>, 2> kGiftInfoRules{{
    {"length is 5 bytes and 4 per gift id", [](const RoomRequestAsk& a) { return sizedByCount(a, 5, 0, 4); }},
    {"ends with byte 0", endsWithZero},
}};
// A word stands before the count, which moves it to 4 and raises the fixed part to 9: two gift ids
// make 17 bytes.
constexpr std::array<RequestRule<RoomRequestAsk>, 3> kGiftInfoExRules{{
    {"length is 9 bytes and 4 per gift id", [](const RoomRequestAsk& a) { return sizedByCount(a, 9, 4, 4); }},
    {"first word is 0", [](const RoomRequestAsk& a) { return roomU32(a, 0) == 0; }},
    {"ends with byte 0", endsWithZero},
}};

// --- 387/13, 512/2, 409/3 and 386/33

// The presence report's one item: type 54, length 4 (the flag).
constexpr std::array<std::uint8_t, 4> kPresenceItemHead{1, 54, 0, 4};

// The room id takes bytes 0 to 3, the user type 4, the privilege 5 to 8 and the uin 9 to 12. The
// item head follows at 13 and its flag at 17, and the closing 0 brings the total to 22. The value
// of the flag is not judged.
constexpr std::array<RequestRule<RoomRequestAsk>, 7> kPresenceRules{{
    {"payload is 22 bytes", [](const RoomRequestAsk& a) { return roomSized(a, 22); }},
    {"room id is the joined sub-room",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 0), a.subRoom); }},
    {"user type echoes the join reply's",
     [](const RoomRequestAsk& a) { return echoes(a, a.payload[4], a.userType); }},
    {"privilege echoes the join reply's 0", [](const RoomRequestAsk& a) { return roomU32(a, 5) == 0; }},
    {"uin is the frame's uin", [](const RoomRequestAsk& a) { return roomU32(a, 9) == a.frameUin; }},
    {"one item of type 54 and length 4",
     [](const RoomRequestAsk& a) {
         return std::equal(kPresenceItemHead.begin(), kPresenceItemHead.end(), a.payload.begin() + 13);
     }},
    {"ends with byte 0", endsWithZero},
}};

// A video ticket sent back: empty (no video address came yet) or the one the video address reply
// sealed for this uin and the joined sub-room.
bool videoTicketFits(const RoomRequestAsk& a, std::span<const std::uint8_t> ticket) {
    // Outside a room, or without the World's secret, there is nothing to compare a ticket with, so
    // it counts as fitting.
    if (ticket.empty() || a.room == 0 || a.secret == nullptr) {
        return true;
    }
    // The ticket has to open as the kind named here, and then both the uin and the sub-room inside
    // it must match. One sealed for another sub-room fails even when the uin is right, so a client
    // that has moved must send a newer ticket or an empty one.
    const auto token = openJoinToken(ticket, JoinTokenKind::LoginKey, *a.secret);
    return token && token->uin == a.frameUin && token->subRoom == a.subRoom;
}

// Turns a failed parse into none instead of reporting it here. The table then names the failure
// through its first rule, as it does any other.
template <class Message>
std::optional<Message> parsedAs(std::span<const std::uint8_t> payload) {
    Message message;
    if (!pb::parseFrom(message, payload)) {
        return std::nullopt;
    }
    return message;
}

// The request and the uin and room it must name.
struct VideoStateAsk {
    // Keeps the room request beside the parsed message, because the rules compare fields of the
    // message with the uin and sub-room of the link.
    const RoomRequestAsk& ask;
    std::optional<videomgrsvr_protos::VideoProcessProto> request;
    // Opens the optional without a test, so it may be called only by rules placed after the one
    // that proved the parse.
    [[nodiscard]] const videomgrsvr_protos::GetRoomVideoInfoReq& query() const {
        return request->msggetroomvideoinforeq();
    }
};
// The first rule guards the optional for all the others, and the third proves the inner request
// present before its fields are read. Moving either of them down would make the later predicates
// read what may not be there.
constexpr std::array<RequestRule<VideoStateAsk>, 6> kVideoStateRules{{
    {"payload is a VideoProcessProto with its required fields",
     [](const VideoStateAsk& v) { return v.request.has_value(); }},
    {"SubCmd is 2", [](const VideoStateAsk& v) { return v.request->subcmd() == 2; }},
    {"MsgGetRoomVideoInfoReq alone is present",
     [](const VideoStateAsk& v) {
         return v.request->has_msggetroomvideoinforeq() && !v.request->has_msgpushonvideoreq() &&
                !v.request->has_msgpushonvideores() && !v.request->has_msggetroomvideoinfores();
     }},
    {"Uin is the frame's uin", [](const VideoStateAsk& v) { return v.query().uin() == v.ask.frameUin; }},
    {"RoomID is the joined sub-room",
     [](const VideoStateAsk& v) { return echoes(v.ask, v.query().roomid(), v.ask.subRoom); }},
    {"Sig is empty or the video ticket of the video address reply",
     [](const VideoStateAsk& v) {
         // The signature is held by reference because the span made from it points at the string's
         // own bytes, which must stay alive during the call.
         const std::string& sig = v.query().sig();
         return videoTicketFits(v.ask,
                                std::span(reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size()));
     }},
}};

struct PresenterAsk {
    const RoomRequestAsk& ask;
    std::optional<game_presenter_protos::GamePresenterListProto> request;
    // The same precondition as in VideoStateAsk: the parse must have been proved by an earlier
    // rule.
    [[nodiscard]] const game_presenter_protos::GamePresenterListReq& query() const {
        return request->presenter_list_req();
    }
};
// The subcommand needs a presence test as well as a value. The third rule also turns away a
// message that carries the list request together with a set, delete or reply part.
constexpr std::array<RequestRule<PresenterAsk>, 5> kPresenterRules{{
    {"payload is a GamePresenterListProto with its required fields",
     [](const PresenterAsk& p) { return p.request.has_value(); }},
    {"subcmd is 3",
     [](const PresenterAsk& p) { return p.request->has_subcmd() && p.request->subcmd() == 3; }},
    {"presenter_list_req alone is present; result and echo_buf absent",
     [](const PresenterAsk& p) {
         const auto& r = *p.request;
         return r.has_presenter_list_req() && !r.has_result() && !r.has_echo_buf() &&
                !r.has_presenterlist_res() && !r.has_presenter_set_req() && !r.has_presenter_set_res() &&
                !r.has_presenter_del_req() && !r.has_presenter_del_res();
     }},
    {"Uin is the frame's uin", [](const PresenterAsk& p) { return p.query().uin() == p.ask.frameUin; }},
    {"RoomID is the joined sub-room",
     [](const PresenterAsk& p) { return echoes(p.ask, p.query().roomid(), p.ask.subRoom); }},
}};

// u32 value, u32 sub-room, u16 ticket length, the ticket, u8 1, u8 1.
std::span<const std::uint8_t> legacyTicket(const RoomRequestAsk& a) {
    // Ten bytes stand before the ticket and two after it. The payload must have at least 12 bytes,
    // otherwise the unsigned subtraction wraps. At exactly 12 the ticket is empty.
    return a.payload.subspan(10, a.payload.size() - 12);
}
// The 16-bit ticket length is in bytes 8 and 9: a ticket of 40 bytes makes a payload of 52. This
// rule is what lets legacyTicket cut the ticket out and lets the last rule look at the final two
// bytes.
constexpr std::array<RequestRule<RoomRequestAsk>, 4> kLegacyVideoStateRules{{
    {"length is 12 bytes and the ticket's",
     [](const RoomRequestAsk& a) {
         return a.payload.size() >= 12 && a.payload.size() == 12u + (a.payload[8] << 8 | a.payload[9]);
     }},
    {"sub-room is the joined one",
     [](const RoomRequestAsk& a) { return echoes(a, roomU32(a, 4), a.subRoom); }},
    {"ticket is empty or the video ticket of the video address reply",
     [](const RoomRequestAsk& a) { return videoTicketFits(a, legacyTicket(a)); }},
    {"ends with bytes 1, 1",
     [](const RoomRequestAsk& a) { return a.payload[a.payload.size() - 2] == 1 && a.payload.back() == 1; }},
}};

// --- 0x0810 login requests: the records each must carry

struct LoginRecordsAsk {
    // Holds only which record tags came, not their contents. The rules therefore judge presence,
    // and additional tags or another order break nothing.
    std::uint16_t subCmd = 0;
    std::span<const std::uint16_t> tags;
    [[nodiscard]] bool has(std::uint16_t tag) const {
        return std::find(tags.begin(), tags.end(), tag) != tags.end();
    }
    // True for an empty list of wanted tags, as all_of is.
    [[nodiscard]] bool hasAll(std::initializer_list<std::uint16_t> wanted) const {
        return std::all_of(wanted.begin(), wanted.end(), [&](std::uint16_t tag) { return has(tag); });
    }
};

// 9 password login, 2 picture answer, 3 picture refresh, 4 name to uin, 10 and 11 exchanges by TGT
// and by D2, 13 quick login, 15 exchange by the password block.
constexpr std::array<RequestRule<LoginRecordsAsk>, 9> kLoginRecordRules{{
    {"a first password login carries 0x100, 0x107 and 0x116, a later step 0x104",
     [](const LoginRecordsAsk& a) {
         // The table uses one pattern throughout: a rule applies to its own subcommand and holds
         // at once for all the others. A request with a subcommand outside the table thus breaks
         // none of them. Here 0x104 alone stands in for the three records of a first login.
         return a.subCmd != 9 || a.has(0x104) || a.hasAll({0x100, 0x107, 0x116});
     }},
    {"a password login carries 0x142, 0x16e, 0x144, 0x145, 0x18, 0x141 and 0x106",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 9 || a.hasAll({0x142, 0x16e, 0x144, 0x145, 0x18, 0x141, 0x106});
     }},
    {"a picture answer carries 0x104, 0x2 (or 0x193) and 0x116",
     [](const LoginRecordsAsk& a) {
         // 0x104 and 0x116 are both required, while either 0x2 or 0x193 is enough for the answer
         // itself.
         return a.subCmd != 2 || (a.hasAll({0x104, 0x116}) && (a.has(0x2) || a.has(0x193)));
     }},
    {"a picture refresh carries 0x104 and 0x116",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 3 || a.hasAll({0x104, 0x116});
     }},
    {"a name to uin carries 0x112", [](const LoginRecordsAsk& a) { return a.subCmd != 4 || a.has(0x112); }},
    {"an exchange by TGT carries 0x10a and 0x144",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 10 || a.hasAll({0x10a, 0x144});
     }},
    {"an exchange by D2 carries 0x10a, 0x143 and 0x144",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 11 || a.hasAll({0x10a, 0x143, 0x144});
     }},
    {"a quick login carries 0x106 and 0x144",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 13 || a.hasAll({0x106, 0x144});
     }},
    {"an exchange by the password block carries 0x106 and 0x144",
     [](const LoginRecordsAsk& a) {
         return a.subCmd != 15 || a.hasAll({0x106, 0x144});
     }},
}};

// --- HTTP: the log upload and the content role

// The log package: a 16-byte outer key and the ciphertext after it.
constexpr std::size_t kLogPackageKeySize = 16;

// Without a question mark find gives npos, and substr then returns the whole target. The result is
// a view and must not outlive the target.
std::string_view httpPath(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The body rule asks for 17 bytes at least and looks only at the size. Whether the package really
// opens is decided by the log upload role after these rules have passed.
constexpr std::array<RequestRule<HttpAsk>, 3> kLogUploadRules{{
    {"method is POST", [](const HttpAsk& a) { return a.method == "POST"; }},
    {"path is /cgi-bin/plogin_proxy_log",
     [](const HttpAsk& a) { return httpPath(a.target) == "/cgi-bin/plogin_proxy_log"; }},
    {"body is a package: the outer key and a ciphertext",
     [](const HttpAsk& a) { return a.bodySize > kLogPackageKeySize; }},
}};
constexpr std::array<RequestRule<HttpAsk>, 2> kContentRules{{
    {"method is GET", [](const HttpAsk& a) { return a.method == "GET"; }},
    {"carries no body", [](const HttpAsk& a) { return a.bodySize == 0; }},
}};

// --- HTTP: the login server's path

// A login frame: 0x02, its own length (u16), ..., 0x03.
bool oneLoginFrame(std::span<const std::uint8_t> body) {
    // The length counts the whole frame with both marker bytes, so a frame of 10 bytes starts 02
    // 00 0A and ends in 03. It has to equal the body's size exactly, which rules out a second
    // frame or stray bytes behind the first. The test for 4 bytes comes first, as it allows the
    // fixed indexes.
    return body.size() >= 4 && body[0] == 0x02 && (body[1] << 8 | body[2]) == static_cast<int>(body.size()) &&
           body.back() == 0x03;
}

constexpr std::array<RequestRule<peers::HttpRequestRecord>, 3> kLoginHttpRules{{
    {"method is POST", [](const peers::HttpRequestRecord& r) { return r.method == "POST"; }},
    {"path is /cgi-bin/plogin_proxy_login",
     [](const peers::HttpRequestRecord& r) { return httpPath(r.target) == "/cgi-bin/plogin_proxy_login"; }},
    {"body is one login frame: 02, its length, 03",
     [](const peers::HttpRequestRecord& r) { return oneLoginFrame(r.body); }},
}};

// --- 0x0812 transfer requests: the login-process report

// The login-process report's data: 00 01, a u16 length and at most 10240 bytes of zlib-packed
// JSON text.
constexpr std::size_t kProcessReportPacked = 10240;
// The report text's keys, in order; "disp_name" only when the application has a display name.
constexpr std::array<const char*, 10> kProcessReportKeys{"os",    "os_v", "app_v",  "sdk_v", "ksid",
                                                         "btime", "bver", "device", "app_n", "lst"};

// Unpacks the report step by step and gives none at the first thing that is wrong, so its caller
// cannot tell which step failed. The length in bytes 2 and 3 counts what follows it, the data's
// size less 4. Six bytes are the minimum because the zlib header is read at 4 and 5. The header 78
// 9C passes, for example: its low four bits are 8, and 0x789C is 30876, which is 31 times 996.
std::optional<nlohmann::ordered_json> processReport(std::span<const std::uint8_t> data) {
    if (data.size() < 6 || data[0] != 0 || data[1] != 1 ||
        static_cast<std::size_t>(data[2] << 8 | data[3]) != data.size() - 4 ||
        data.size() - 4 > kProcessReportPacked) {
        return std::nullopt;
    }
    // A zlib header: deflate, and a check value that makes the first two bytes a multiple of 31.
    if ((data[4] & 0x0F) != 8 || (data[4] << 8 | data[5]) % 31 != 0) {
        return std::nullopt;
    }
    const auto text = platform::inflateAny(data.subspan(4), std::size_t{1} << 20);
    if (!text) {
        return std::nullopt;
    }
    // The ordered type keeps the keys as they were sent, where the ordinary json type would sort
    // them and make the order rule meaningless. The last argument turns exceptions off, so bad
    // text comes back as a discarded value.
    auto json = nlohmann::ordered_json::parse(text->begin(), text->end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

// Compares the sequence of keys first and the types of their values after that. The report must be
// an object before its keys can be listed.
bool reportKeysInOrder(const nlohmann::ordered_json& report) {
    if (!report.is_object()) {
        return false;
    }
    std::vector<std::string> keys;
    for (const auto& item : report.items()) {
        keys.push_back(item.key());
    }
    // The display name is allowed only in last place. Anywhere else it stays in the list and
    // breaks the comparison below.
    if (!keys.empty() && keys.back() == "disp_name") {
        keys.pop_back();
    }
    // With both ends given for both lists, a missing or an additional key fails, not just a
    // misplaced one.
    if (!std::equal(keys.begin(), keys.end(), kProcessReportKeys.begin(), kProcessReportKeys.end())) {
        return false;
    }
    // Walks the report itself and not the shortened key list, so a display name has to be a string
    // too.
    for (const auto& [key, value] : report.items()) {
        if (key != "lst" && !value.is_string()) {
            return false;
        }
    }
    // Both keys are known to exist by now. That matters because indexing a const json object with
    // a missing key is undefined. The os value is the text "1", not a number.
    return report["os"] == "1" && report["lst"].is_array();
}

// The last rule opens the result of processReport without a test and relies on the rule before it
// having held. The report is unpacked again for that, since the ask keeps only the raw data. The
// third rule lets an unsigned request through and asks a signed one for an ST that opened and
// names the head's uin.
constexpr std::array<RequestRule<TransferAsk>, 6> kTransferRules{{
    {"role is 85, the login-process report",
     [](const TransferAsk& a) { return a.role == kProcessReportRole; }},
    {"type is 1 with an ST signature, 0 without",
     [](const TransferAsk& a) { return a.tranType == (a.signedWithSt ? 1 : 0); }},
    {"the ST signature is one the login server gave the head's uin",
     [](const TransferAsk& a) { return !a.signedWithSt || (a.st && a.st->uin == a.headUin); }},
    {"no ECDH-back extension: no reply asked for one", [](const TransferAsk& a) { return !a.ecdhBack; }},
    {"data is 00 01, its length and a zlib stream of at most 10240 bytes",
     [](const TransferAsk& a) { return processReport(a.data).has_value(); }},
    {"the report is an object of os \"1\", os_v, app_v, sdk_v, ksid, btime, bver, device, app_n, lst "
     "(an array) and an optional disp_name, in that order",
     [](const TransferAsk& a) { return reportKeysInOrder(*processReport(a.data)); }},
}};

// --- HTTP: the statistics uploads

// The upload's plain bytes P under its encoding: RC4 alone below 256 bytes, RC4 over the length
// and a gzip member from 256 bytes on.
struct StatisticsAsk {
    // The constructor does all the deciphering and parsing once, and the rules then only look at
    // the results. A step that fails leaves plain empty or events something other than an array,
    // and the matching rule reports that.
    const peers::HttpRequestRecord& request;
    std::string encoding;
    std::optional<std::string> plain;
    nlohmann::json events;

    explicit StatisticsAsk(const peers::HttpRequestRecord& r)
        : request(r), encoding(r.header("Content-Encoding").value_or("")) {
        // RC4 is its own inverse, so the enciphering function also deciphers. This runs before the
        // encoding is known because both encodings have RC4 as their outer layer.
        const auto deciphered = statsserver::rc4(statsserver::kDefaultKey, r.body);
        if (encoding == "rc4") {
            plain = std::string(deciphered.begin(), deciphered.end());
        } else if (encoding == "rc4,gzip" && deciphered.size() > 4) {
            // The first four bytes give the length of the text before packing, in network order.
            // They lie under the cipher but outside the gzip member, which begins at byte 4.
            const std::size_t length = static_cast<std::size_t>(deciphered[0]) << 24 |
                                       static_cast<std::size_t>(deciphered[1]) << 16 |
                                       static_cast<std::size_t>(deciphered[2]) << 8 | deciphered[3];
            // Looks for the gzip signature 1F 8B before trying to inflate. The enclosing branch
            // has proved five bytes, so only the sixth needs its own test.
            const bool gzipHeader = deciphered[4] == 0x1F && deciphered.size() > 5 && deciphered[5] == 0x8B;
            auto inflated =
                gzipHeader
                    ? statsserver::gunzip(std::vector<std::uint8_t>(deciphered.begin() + 4, deciphered.end()))
                    : std::nullopt;
            // Text that inflates to a size other than the declared one is dropped, and plain stays
            // empty as if it had not inflated.
            if (inflated && inflated->size() == length) {
                plain = std::move(inflated);
            }
        }
        // Parsing runs without exceptions. Bad text gives a discarded value, and no text leaves
        // events null; neither is an array, so the rules need no special case for them.
        if (plain) {
            events = nlohmann::json::parse(*plain, nullptr, false);
        }
    }
};

// The contains tests come before any indexing, since a const object must not be indexed with a
// missing key. Only an event whose et is 1000 needs ei, and as a string; for another et a missing
// ei is accepted.
bool commonEventKeys(const nlohmann::json& event) {
    return event.is_object() && event.contains("ts") && event.contains("si") && event.contains("idx") &&
           event.contains("et") && event.contains("mid") &&
           (event["et"] != 1000 || (event.contains("ei") && event["ei"].is_string()));
}

// The body rule ties the encoding to the text's size by comparing two truths. 255 bytes must come
// as rc4 and 256 as rc4,gzip; 100 bytes sent packed break it even though they inflate. A header
// that is absent compares unequal to its wanted value and so breaks its rule. An empty array
// passes the last two rules.
constexpr std::array<RequestRule<StatisticsAsk>, 8> kStatisticsRules{{
    {"method is POST", [](const StatisticsAsk& a) { return a.request.method == "POST"; }},
    {"path is /mstat/report",
     [](const StatisticsAsk& a) { return httpPath(a.request.target) == "/mstat/report"; }},
    {"Connection is keep-alive",
     [](const StatisticsAsk& a) { return a.request.header("Connection") == "keep-alive"; }},
    {"Content-Type is json",
     [](const StatisticsAsk& a) { return a.request.header("Content-Type") == "json"; }},
    {"Content-Encoding is rc4 or rc4,gzip",
     [](const StatisticsAsk& a) { return a.encoding == "rc4" || a.encoding == "rc4,gzip"; }},
    {"body is the text under RC4 below 256 bytes, else its length and a gzip member of it under RC4",
     [](const StatisticsAsk& a) { return a.plain && (a.plain->size() < 256) == (a.encoding == "rc4"); }},
    {"the text is a JSON array of events", [](const StatisticsAsk& a) { return a.events.is_array(); }},
    {"every event carries ts, si, idx, et and mid, and a custom event (et 1000) its ei",
     [](const StatisticsAsk& a) { return std::all_of(a.events.begin(), a.events.end(), commonEventKeys); }},
}};

// --- the join-event report

constexpr std::uint32_t kReportVersion = 8006;
constexpr std::uint32_t kJoinEventReportId = 45000;
// Counters 0 to 6: the entry paths that are sent.
constexpr int kJoinEventCounters = 7;
// The join-event role tests the same limit with its own 1024 before it waits for the message, so
// the two numbers have to be changed together.
constexpr std::size_t kReportMessageLimit = 1024;

// The packet is kept whole, head included, because the first rule judges the head while the parsed
// report covers only what follows it.
struct JoinEventAsk {
    std::span<const std::uint8_t> packet;
    const World& world;
    std::optional<rv::data_report::ReportData> report;
    // Needs both a parsed report and at least one item. The rules that call it stand below the
    // ones that prove these.
    [[nodiscard]] const rv::data_report::ReportItem& item() const { return report->report_items(0); }
};
// The first rule proves six bytes, without which the subtraction in the second would wrap. The
// range test on report_uin comes before the cast: 4294967297 would be cut to 1 and could match a
// different account. The rule for exactly one item then opens the way for those that read item().
constexpr std::array<RequestRule<JoinEventAsk>, 10> kJoinEventRules{{
    {"starts with F1 00 and the message length",
     [](const JoinEventAsk& a) {
         return a.packet.size() >= 6 && a.packet[0] == 0xF1 && a.packet[1] == 0 &&
                a.packet.size() - 6 == checksU32At(a.packet, 2);
     }},
    {"message is at most 1024 bytes",
     [](const JoinEventAsk& a) { return a.packet.size() - 6 <= kReportMessageLimit; }},
    {"message is a ReportData with its required fields",
     [](const JoinEventAsk& a) { return a.report.has_value(); }},
    {"report_version and report_sub_version are 8006",
     [](const JoinEventAsk& a) {
         return a.report->report_version() == kReportVersion && a.report->has_report_sub_version() &&
                a.report->report_sub_version() == kReportVersion;
     }},
    {"report_uin is a signed-in account",
     [](const JoinEventAsk& a) {
         return a.report->report_uin() <= 0xFFFFFFFFu &&
                a.world.account(static_cast<std::uint32_t>(a.report->report_uin())) != nullptr;
     }},
    {"report_reserved is absent", [](const JoinEventAsk& a) { return !a.report->has_report_reserved(); }},
    {"exactly one item", [](const JoinEventAsk& a) { return a.report->report_items_size() == 1; }},
    {"report_id is 45000 and data_type 1",
     [](const JoinEventAsk& a) {
         return a.item().report_id() == kJoinEventReportId &&
                a.item().data_type() == rv::data_report::ReportItem::DT_UINT_ARRAY;
     }},
    {"uint_array holds the 7 counters; str_data, bytes_data and double_array absent",
     [](const JoinEventAsk& a) {
         return a.item().has_uint_array() &&
                a.item().uint_array().array_values_size() == kJoinEventCounters && !a.item().has_str_data() &&
                !a.item().has_bytes_data() && !a.item().has_double_array();
     }},
    {"report_flag is 0 and report_seq present",
     [](const JoinEventAsk& a) {
         return a.item().has_report_flag() && a.item().report_flag() == 0 && a.item().has_report_seq();
     }},
}};

// --- HTTP: the video stream

struct VideoStreamAsk {
    // Both are references to the caller's objects. The port is that of the server asked, since the
    // expected Host header is built from it.
    const peers::HttpRequestRecord& request;
    const World& world;
    std::uint16_t port = 0;
};

// The stream URL the video address reply forms: the host part, an anchor's uin (its stream's
// video id) and the suffix.
bool anchorStreamPath(const VideoStreamAsk& a) {
    // Takes the text between the head and the suffix and looks for a room whose anchor is written
    // the same way. "/live/1234.flv" gives "1234". The size test refuses "/live/.flv", whose id
    // would be empty. Comparing text and not numbers means that "01234" is no match for anchor
    // 1234, and rooms without an anchor are skipped, so "0" matches nothing.
    const std::string_view path = httpPath(a.request.target);
    constexpr std::string_view kHead = "/live/";
    constexpr std::string_view kSuffix = ".flv";
    if (!path.starts_with(kHead) || !path.ends_with(kSuffix) ||
        path.size() <= kHead.size() + kSuffix.size()) {
        return false;
    }
    const std::string_view id = path.substr(kHead.size(), path.size() - kHead.size() - kSuffix.size());
    return std::any_of(a.world.rooms.begin(), a.world.rooms.end(), [&](const WorldRoom& room) {
        return room.anchor != 0 && std::to_string(room.anchor) == id;
    });
}

// The query is tested on the raw target, because anchorStreamPath cuts it off and would accept the
// rest. A body is recognized by its headers: a missing Content-Length counts as 0, and any
// Transfer-Encoding breaks the rule.
constexpr std::array<RequestRule<VideoStreamAsk>, 4> kVideoStreamRules{{
    {"method is GET", [](const VideoStreamAsk& a) { return a.request.method == "GET"; }},
    {"target is /live/<an anchor's uin>.flv without a query",
     [](const VideoStreamAsk& a) {
         return a.request.target.find('?') == std::string::npos && anchorStreamPath(a);
     }},
    {"Host is the video server's 127.0.0.1:<port>",
     [](const VideoStreamAsk& a) {
         return a.request.header("Host") == "127.0.0.1:" + std::to_string(a.port);
     }},
    {"carries no body",
     [](const VideoStreamAsk& a) {
         return a.request.header("Content-Length").value_or("0") == "0" &&
                !a.request.header("Transfer-Encoding").has_value();
     }},
}};

// --- 378/1 and 12804/1 on the directory

struct VerifyAsk {
    std::span<const std::uint8_t> payload;
    std::span<const std::uint8_t> extra;
};
// The extra holds the length byte and the signature two times over, so a signature of 64 bytes
// makes 130. The second rule reads only the first length byte and settles the total; the third
// then compares the halves, which also covers the second length byte. Emptiness is tested before
// that first byte is read.
constexpr std::array<RequestRule<VerifyAsk>, 3> kVerifyRules{{
    {"payload is 01 00",
     [](const VerifyAsk& a) { return a.payload.size() == 2 && a.payload[0] == 1 && a.payload[1] == 0; }},
    {"extra is a length byte and a signature of that length",
     [](const VerifyAsk& a) {
         return !a.extra.empty() && a.extra[0] != 0 && a.extra.size() == 2u * (1u + a.extra[0]);
     }},
    {"extra travels twice",
     [](const VerifyAsk& a) {
         const auto half = a.extra.size() / 2;
         return std::equal(a.extra.begin(), a.extra.begin() + static_cast<std::ptrdiff_t>(half),
                           a.extra.begin() + static_cast<std::ptrdiff_t>(half), a.extra.end());
     }},
}};

// The proxy's interface type, the fixed room type and the mobile client type.
constexpr int kChecksInterfaceProxy = 3;
constexpr int kChecksRoomFix = 0;
constexpr int kChecksClientMobile = 2;

struct AddressAsk {
    const dir_interface::GetInterfaceListProto& request;
    std::span<const std::uint8_t> extra;
    // Meant for rules below the one that proves the request part present.
    [[nodiscard]] const dir_interface::ReqGetInfSvrByType& query() const {
        return request.getinterfacebytypereq();
    }
};
// Presence of the inner request is settled in the third rule, ahead of the rules that read it. The
// element count is tested before the element, because inf_type(0) may not be read from an empty
// list.
constexpr std::array<RequestRule<AddressAsk>, 8> kAddressRules{{
    {"subcmd is 1", [](const AddressAsk& a) { return a.request.subcmd() == 1; }},
    {"result and the reply stay absent",
     [](const AddressAsk& a) { return !a.request.has_result() && !a.request.has_getinterfacebytypersp(); }},
    {"getInterfaceByTypeReq is present",
     [](const AddressAsk& a) { return a.request.has_getinterfacebytypereq(); }},
    {"inf_type is the one element 3",
     [](const AddressAsk& a) {
         return a.query().inf_type_size() == 1 && a.query().inf_type(0) == kChecksInterfaceProxy;
     }},
    {"room_type is 0", [](const AddressAsk& a) { return a.query().room_type() == kChecksRoomFix; }},
    {"client_type is 2", [](const AddressAsk& a) { return a.query().client_type() == kChecksClientMobile; }},
    {"room_id, app_id and game_id stay absent",
     [](const AddressAsk& a) {
         return !a.query().has_room_id() && !a.query().has_app_id() && !a.query().has_game_id();
     }},
    {"carries no extra", [](const AddressAsk& a) { return a.extra.empty(); }},
}};

// --- 388: the head, then 2, 227, 49, 20, 19, 27 and 226

constexpr std::uint16_t kVoiceVersion = 8006;
constexpr std::uint8_t kVoiceHello = 2;
constexpr std::uint8_t kVoiceExit = 227;
constexpr std::uint8_t kVoicePacket = 49;
constexpr std::uint8_t kVoiceEndOfSpeech = 20;
constexpr std::uint8_t kVoiceRetransmit = 19;
constexpr std::uint8_t kVoiceProbe = 27;
constexpr std::uint8_t kVoiceJoin = 226;
// The hello's fixed byte after the connect time.
constexpr std::uint8_t kVoiceHelloMark = 8;

bool voiceSized(const VoiceFrameAsk& f, std::size_t size) {
    return f.payload.size() == size;
}
std::uint32_t voiceU32(const VoiceFrameAsk& f, std::size_t at) {
    return checksU32At(f.payload, at);
}

// Kept apart from the other voice tables because it applies whatever the subcommand is, and it
// runs before one of them is chosen.
constexpr std::array<RequestRule<VoiceFrameAsk>, 1> kVoiceHeadRules{{
    {"version is 8006", [](const VoiceFrameAsk& f) { return f.version == kVoiceVersion; }},
}};
// The uin is at 0, the sub-room at 4, the connect time at 8, the fixed byte at 12 and two more
// words at 13 and 17, which makes 21 bytes. Unlike the room requests, voice frames are compared
// with the joined sub-room directly, without the exception for a link in no room.
constexpr std::array<RequestRule<VoiceFrameAsk>, 7> kVoiceHelloRules{{
    // Every other frame takes the driver's running number; the hello alone goes without one.
    {"sequence is 0", [](const VoiceFrameAsk& f) { return f.seq == 0; }},
    {"payload is 21 bytes", [](const VoiceFrameAsk& f) { return voiceSized(f, 21); }},
    {"uin is the frame's uin", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) == f.frameUin; }},
    {"sub-room is the joined one", [](const VoiceFrameAsk& f) { return voiceU32(f, 4) == f.joinedSubRoom; }},
    {"connect time, forward error correction sequence and lost count are 0",
     [](const VoiceFrameAsk& f) {
         return voiceU32(f, 8) == 0 && voiceU32(f, 13) == 0 && voiceU32(f, 17) == 0;
     }},
    {"byte 12 is 8", [](const VoiceFrameAsk& f) { return f.payload[12] == kVoiceHelloMark; }},
    {"carries no extra", [](const VoiceFrameAsk& f) { return f.extra.empty(); }},
}};
// The connect time starts at byte 11, so bytes 11 to 15 must all be 0. Bytes 6 to 10 are not
// judged by this table.
constexpr std::array<RequestRule<VoiceFrameAsk>, 4> kVoiceExitRules{{
    {"payload is 16 bytes", [](const VoiceFrameAsk& f) { return voiceSized(f, 16); }},
    {"sub-room is the joined one", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) == f.joinedSubRoom; }},
    {"bytes 4, 5 and 15 and the connect time are 0",
     [](const VoiceFrameAsk& f) {
         return f.payload[4] == 0 && f.payload[5] == 0 && voiceU32(f, 11) == 0 && f.payload[15] == 0;
     }},
    {"carries no extra", [](const VoiceFrameAsk& f) { return f.extra.empty(); }},
}};
// The voice data travels in the extra behind a big-endian length: 60 bytes of it make an extra of
// 62 that starts 00 3C. An extra of two bytes is refused, since it would hold an empty packet.
constexpr std::array<RequestRule<VoiceFrameAsk>, 4> kVoicePacketRules{{
    {"payload is 5 bytes", [](const VoiceFrameAsk& f) { return voiceSized(f, 5); }},
    {"sub-room is the joined one", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) == f.joinedSubRoom; }},
    {"byte 4 is 0", [](const VoiceFrameAsk& f) { return f.payload[4] == 0; }},
    {"extra is the packet behind its 16-bit length",
     [](const VoiceFrameAsk& f) {
         return f.extra.size() > 2 &&
                f.extra.size() == 2u + (static_cast<std::size_t>(f.extra[0]) << 8 | f.extra[1]);
     }},
}};
constexpr std::array<RequestRule<VoiceFrameAsk>, 5> kVoiceEndOfSpeechRules{{
    {"payload is 9 bytes", [](const VoiceFrameAsk& f) { return voiceSized(f, 9); }},
    {"uin is the frame's uin", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) == f.frameUin; }},
    {"sub-room is the joined one", [](const VoiceFrameAsk& f) { return voiceU32(f, 4) == f.joinedSubRoom; }},
    {"byte 8 is 0", [](const VoiceFrameAsk& f) { return f.payload[8] == 0; }},
    {"carries no extra", [](const VoiceFrameAsk& f) { return f.extra.empty(); }},
}};
// The uin and the sub-room fill bytes 0 to 7 and the closing 0 is byte 12. The four bytes between,
// from 8 to 11, are not judged here.
constexpr std::array<RequestRule<VoiceFrameAsk>, 5> kVoiceRetransmitRules{{
    {"payload is 13 bytes", [](const VoiceFrameAsk& f) { return voiceSized(f, 13); }},
    {"uin is the frame's uin", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) == f.frameUin; }},
    {"sub-room is the joined one", [](const VoiceFrameAsk& f) { return voiceU32(f, 4) == f.joinedSubRoom; }},
    {"byte 12 is 0", [](const VoiceFrameAsk& f) { return f.payload[12] == 0; }},
    {"carries no extra", [](const VoiceFrameAsk& f) { return f.extra.empty(); }},
}};

// The probe: u32 number, u32 address, u32 send time, CString marker, u8 0; the extra CLen ST and
// u32 type.
constexpr std::size_t kProbeMarkerSize = 14;

// Checks only that the length agrees with the marker's length byte at 12: 13 bytes before the
// marker, the marker, and one after it. A marker of 14 bytes gives 28. Whether 14 is the right
// size is left to the marker's own rule, so that the two failures have different texts.
bool probeWhole(const VoiceFrameAsk& f) {
    return f.payload.size() >= 13 && f.payload.size() == 14u + f.payload[12];
}

constexpr std::array<RequestRule<VoiceFrameAsk>, 7> kVoiceProbeRules{{
    {"payload is number, address, send time, the marker behind its length byte and a last byte", probeWhole},
    {"probe number counts from 1", [](const VoiceFrameAsk& f) { return voiceU32(f, 0) != 0; }},
    {"address is the server's with its octets reversed",
     [](const VoiceFrameAsk& f) {
         return std::equal(f.serverAddress.rbegin(), f.serverAddress.rend(), f.payload.begin() + 4);
     }},
    {"marker is 14 ASCII characters",
     [](const VoiceFrameAsk& f) {
         const auto marker = f.payload.subspan(13, f.payload[12]);
         return marker.size() == kProbeMarkerSize &&
                std::all_of(marker.begin(), marker.end(), [](std::uint8_t c) { return c < 0x80; });
     }},
    {"ends with byte 0", [](const VoiceFrameAsk& f) { return f.payload.back() == 0; }},
    {"extra is the ST behind its length byte and a 32-bit type",
     [](const VoiceFrameAsk& f) { return !f.extra.empty() && f.extra.size() == 5u + f.extra[0]; }},
    {"type is 0, the room's",
     [](const VoiceFrameAsk& f) { return checksU32At(f.extra, f.extra.size() - 4) == 0; }},
}};

// The join: u32 sub-room, u8 stType, CLen strsig, u8 user type, u32 privilege, u8 0, CLen of the
// inner block (CLen bufKey, u32 0); the extra u16 (ST length + 1) and CLen ST. The inner block's
// length byte sits behind strsig, the user type, the privilege and the 0.
std::size_t joinInnerAt(const VoiceFrameAsk& f) {
    // Gives the position of the inner block's length byte. The first 6 is the sub-room, stType and
    // strsig's length byte; the second is the user type, the 32-bit privilege and the 0. With a
    // strsig of 40 bytes the result is 52. The payload must have at least 6 bytes, because byte 5
    // is read.
    return 6u + f.payload[5] + 6u;
}
// Returns all that follows the length byte and does not cut it to that length. Only after the
// first rule has held is this exactly the inner block.
std::span<const std::uint8_t> joinInner(const VoiceFrameAsk& f) {
    return f.payload.subspan(joinInnerAt(f) + 1);
}

// The first rule proves in three steps that strsig's length can be read, that the inner length
// byte exists and that the total fits; the && order must stay. A bufKey of 16 bytes makes an inner
// block of 21. For an ST of 56 bytes the extra starts 00 39 38 and has 59 bytes. Only the shape is
// judged here: whether stType, user type and privilege repeat the join reply is checkVoiceJoin's
// part.
constexpr std::array<RequestRule<VoiceFrameAsk>, 4> kVoiceJoinRecordRules{{
    {"payload is sub-room, stType, strsig, user type, privilege, 0 and the inner block, each as long "
     "as its length says",
     [](const VoiceFrameAsk& f) {
         return f.payload.size() >= 6 && f.payload.size() >= joinInnerAt(f) + 1 &&
                f.payload.size() == joinInnerAt(f) + 1 + f.payload[joinInnerAt(f)];
     }},
    {"the byte after the privilege is 0",
     [](const VoiceFrameAsk& f) { return f.payload[joinInnerAt(f) - 1] == 0; }},
    {"inner block is bufKey behind its length and a 32-bit 0",
     [](const VoiceFrameAsk& f) {
         const auto inner = joinInner(f);
         return !inner.empty() && inner.size() == 5u + inner[0] && checksU32At(inner, inner.size() - 4) == 0;
     }},
    {"extra is the ST's length + 1 in 16 bits, then the ST behind its length byte",
     [](const VoiceFrameAsk& f) {
         return f.extra.size() >= 3 && f.extra.size() == 3u + f.extra[2] &&
                (static_cast<std::size_t>(f.extra[0]) << 8 | f.extra[1]) == 1u + f.extra[2];
     }},
}};

// --- 388/226: the echoes of the proxy's join reply

constexpr std::array<RequestRule<VoiceJoinEcho>, 3> kVoiceJoinRules{{
    {"stType echoes the join reply's 0", [](const VoiceJoinEcho& j) { return j.sttype == 0; }},
    {"user type echoes the join reply's",
     [](const VoiceJoinEcho& j) { return j.userType == j.signature.userType; }},
    {"privilege echoes the join reply's 0", [](const VoiceJoinEcho& j) { return j.privilege == 0; }},
}};

}  // namespace

std::optional<std::string> checkProxyLogin(const phonesvr_protos::SLoginReq& request,
                                           std::uint32_t frameUin) {
    return firstBroken(kLoginRules, LoginAsk{request, frameUin});
}

std::optional<std::string> checkHeartbeat(const phonesvr_protos::SHelloReq& request, std::uint32_t frameUin) {
    return firstBroken(kHeartbeatRules, HelloAsk{request, frameUin});
}

std::optional<std::string> checkCategoryList(const phonesvr_protos::SPullRecommendRoomTypeReq& request,
                                             std::uint32_t frameUin) {
    return firstBroken(kCategoryListRules, CategoryListAsk{request, frameUin});
}

std::optional<std::string> checkCategoryRooms(const phonesvr_protos::SPullRecommendRoomReq& request,
                                              std::uint32_t frameUin, const World& world) {
    return firstBroken(kCategoryRoomsRules, CategoryRoomsAsk{request, frameUin, world});
}

std::optional<std::string> checkJoin(const SJoinReq& request) {
    return firstBroken(kJoinRules, request);
}

// Judges only the repetition. The fields of the request are checkJoin's part, so a re-send has to
// pass both to be wholly in order.
std::optional<std::string> checkJoinResend(const JoinResend& resend) {
    return firstBroken(kJoinResendRules, resend);
}

std::optional<std::string> checkBelongRooms(std::span<const std::uint8_t> payload, std::uint32_t frameUin) {
    // The rules run in order: the length's keeps the others from reading past what came.
    return firstBroken(kBelongRoomsRules, IdListAsk{payload, frameUin});
}

// The uin is given as 0 because the room property table never reads it. A rule added there that
// uses frameUin would compare with 0.
std::optional<std::string> checkRoomProperties(std::span<const std::uint8_t> payload) {
    return firstBroken(kRoomPropertiesRules, IdListAsk{payload, 0});
}

std::optional<std::string> checkAdminRights(std::span<const std::uint8_t> payload) {
    return firstBroken(kAdminRightsRules, payload);
}

std::optional<std::string> checkMemberDetails(std::span<const std::uint8_t> payload) {
    return firstBroken(kMemberDetailsRules, payload);
}

std::optional<std::string> checkUserRoomLists(std::span<const std::uint8_t> payload) {
    return firstBroken(kUserRoomListsRules, payload);
}

std::optional<std::string> checkPinning(std::span<const std::uint8_t> payload) {
    return firstBroken(kPinningRules, payload);
}

std::optional<std::string> checkRoomCounts(std::span<const std::uint8_t> payload) {
    return firstBroken(kRoomCountsRules, payload);
}

// Selects the table by command and subcommand joined in one number, so 386/1 becomes 98817. The
// labels are built by the same formula and have to stay so. A pair without a table gives none,
// which means "no rule broken" and not "known request".
std::optional<std::string> checkRoomRequest(const RoomRequestAsk& ask) {
    // The size's rule comes first in every table: the others read inside it.
    const auto key = static_cast<std::uint32_t>(ask.command) << 8 | ask.subcmd;
    switch (key) {
        case 386u << 8 | 1:
            return firstBroken(kRoomStateRules, ask);
        case 392u << 8 | 3:
            return firstBroken(kGlobalAudioRules, ask);
        case 392u << 8 | 7:
            return firstBroken(kRoomAudioRules, ask);
        case 384u << 8 | 26:
            return firstBroken(kVideoAddressRules, ask);
        case 389u << 8 | 1:
            return firstBroken(kChatRules, ask);
        case 385u << 8 | 3:
            return firstBroken(kExitRules, ask);
        case 541u << 8 | 10:
            return firstBroken(kBalanceRules, ask);
        case 535u << 8 | 8:
            return firstBroken(kPaidGiftRules, ask);
        case 387u << 8 | 10:
            return firstBroken(kMemberPageRules, ask);
        case 387u << 8 | 11:
            return firstBroken(kOnlineCountRules, ask);
        case 391u << 8 | 1:
        case 391u << 8 | 2:
            return firstBroken(kMicTurnRules, ask);
        case 391u << 8 | 3:
            return firstBroken(kMicStateRules, ask);
        case 391u << 8 | 6:
            return firstBroken(kMicListRules, ask);
        case 394u << 8 | 1:
            return firstBroken(kHeartsRules, ask);
        case 537u << 8 | 1:
            return firstBroken(kGiftListRules, ask);
        case 537u << 8 | 2:
            return firstBroken(kGiftInfoRules, ask);
        case 537u << 8 | 4:
            return firstBroken(kGiftInfoExRules, ask);
        case 387u << 8 | 13:
            return firstBroken(kPresenceRules, ask);
        case 512u << 8 | 2:
            // The payload is parsed here because the room request carries only raw bytes. A failed
            // parse is passed on as an empty optional, and the table's first rule names it.
            return firstBroken(
                kVideoStateRules,
                VideoStateAsk{ask, parsedAs<videomgrsvr_protos::VideoProcessProto>(ask.payload)});
        case 409u << 8 | 3:
            return firstBroken(
                kPresenterRules,
                PresenterAsk{ask, parsedAs<game_presenter_protos::GamePresenterListProto>(ask.payload)});
        case 386u << 8 | 33:
            return firstBroken(kLegacyVideoStateRules, ask);
        // A room request without a table is not refused, in contrast to the voice frames, where an
        // unknown subcommand is.
        default:
            return std::nullopt;
    }
}

std::optional<std::string> checkLoginRequest(std::uint16_t subCmd, std::span<const std::uint16_t> tags) {
    return firstBroken(kLoginRecordRules, LoginRecordsAsk{subCmd, tags});
}

std::optional<std::string> checkLogUpload(const HttpAsk& ask) {
    return firstBroken(kLogUploadRules, ask);
}

std::optional<std::string> checkContentRequest(const HttpAsk& ask) {
    return firstBroken(kContentRules, ask);
}

std::optional<std::string> checkLoginHttp(const peers::HttpRequestRecord& request) {
    return firstBroken(kLoginHttpRules, request);
}

std::optional<std::string> checkTransferRequest(const TransferAsk& ask) {
    return firstBroken(kTransferRules, ask);
}

// Building the ask deciphers, inflates and parses the body before the first rule runs, so that
// work is done even for an upload that fails on its method or path.
std::optional<std::string> checkStatisticsUpload(const peers::HttpRequestRecord& request) {
    return firstBroken(kStatisticsRules, StatisticsAsk(request));
}

std::optional<std::string> checkJoinEventReport(std::span<const std::uint8_t> packet, const World& world) {
    JoinEventAsk ask{packet, world, std::nullopt};
    // With fewer than six bytes there is no message to cut out, and the report stays empty. The
    // first rule then breaks before any other could open it. A packet with a wrong head may still
    // be parsed, but the head's rule is reported first.
    if (packet.size() >= 6) {
        ask.report = parsedAs<rv::data_report::ReportData>(packet.subspan(6));
    }
    return firstBroken(kJoinEventRules, ask);
}

std::optional<std::string> checkVideoStreamRequest(const peers::HttpRequestRecord& request,
                                                   const World& world, std::uint16_t port) {
    return firstBroken(kVideoStreamRules, VideoStreamAsk{request, world, port});
}

// The shared refusal for HTTP requests: only the status and its reason are set, and the broken
// rule is not told to the client. The log upload role writes that rule to its log instead.
peers::HttpReply badRequest() {
    peers::HttpReply reply;
    reply.status = 400;
    reply.reason = "Bad Request";
    return reply;
}

std::optional<std::string> checkDirectoryVerify(std::span<const std::uint8_t> payload,
                                                std::span<const std::uint8_t> extra) {
    return firstBroken(kVerifyRules, VerifyAsk{payload, extra});
}

std::optional<std::string> checkAddressQuery(const dir_interface::GetInterfaceListProto& request,
                                             std::span<const std::uint8_t> extra) {
    return firstBroken(kAddressRules, AddressAsk{request, extra});
}

std::optional<std::string> checkVoiceFrame(const VoiceFrameAsk& frame) {
    // The version is settled first, so a frame of another version is reported for that and not for
    // a payload laid out differently.
    if (auto broken = firstBroken(kVoiceHeadRules, frame)) {
        return broken;
    }
    // In every table the size's rule comes before any rule that reads the payload or the extra.
    switch (frame.subcmd) {
        case kVoiceHello:
            return firstBroken(kVoiceHelloRules, frame);
        case kVoiceExit:
            return firstBroken(kVoiceExitRules, frame);
        case kVoicePacket:
            return firstBroken(kVoicePacketRules, frame);
        case kVoiceEndOfSpeech:
            return firstBroken(kVoiceEndOfSpeechRules, frame);
        case kVoiceRetransmit:
            return firstBroken(kVoiceRetransmitRules, frame);
        case kVoiceProbe:
            return firstBroken(kVoiceProbeRules, frame);
        case kVoiceJoin:
            return firstBroken(kVoiceJoinRecordRules, frame);
        // The default refuses: a subcommand without a table counts as broken, so a new kind of
        // voice frame needs both a table and a case here.
        default:
            return std::string("not a request a joined client sends");
    }
}

// Separate from checkVoiceFrame because it compares the join with the contents of the signature,
// which must have been opened before this call. The shape rules have to come first, since they
// prove where the signature lies in the payload.
std::optional<std::string> checkVoiceJoin(const VoiceJoinEcho& join) {
    return firstBroken(kVoiceJoinRules, join);
}

}  // namespace servers
