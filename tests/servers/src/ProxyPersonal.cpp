/*
 * Answers a signed-in user's personal requests: account records, profiles, followed anchors, live
 * rooms, tickets and push messages. answer() picks a handler by command and sub-command, and the
 * handler returns the reply bytes with the log's summaries and, if the request broke a rule, that
 * rule. In strict mode a broken rule gives a reply with result 1; otherwise it is still reported,
 * but the handler answers as far as the request can be read. The followed anchors start as a copy
 * of the World's and change with subscribe and unsubscribe, so later pages and follower counts
 * show the change while the World stays as it was.
 */
#include "ProxyPersonal.h"

#include <algorithm>

#include "pb/PbSerialize.h"
#include "pb/account.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/videotrackmaster.pb.h"

namespace servers {

namespace {

using Bytes = ProxyPersonal::Bytes;

constexpr std::uint16_t kProfileCommand = 379;
constexpr std::uint16_t kAccountCommand = 593;
constexpr std::uint16_t kAnchorCommand = 536;
constexpr std::uint16_t kAnchorProfileCommand = 544;
// The one profile item the anchor profile query knows: the anchor's signature.
constexpr std::uint8_t kSignatureItem = 2;
constexpr std::uint16_t kLiveAnchorCommand = 0x3300;
constexpr std::uint16_t kTicketCommand = 398;
constexpr std::uint16_t kPushCommand = 12803;
constexpr std::uint8_t kRetrieveExtensionSubcmd = 3;

// The first two are the account book's own values, so the result of create() can go into the reply
// unchanged.
constexpr std::int32_t kRecordMade = kAccountResultOk;
constexpr std::int32_t kNoRecord = kAccountResultNoAccount;
constexpr std::int32_t kRefusedResult = 1;

// The profile items a profile query names after its uins: a count of 4, the ids 9 (head stamp),
// 200 (head key), 1 (nickname), 4 (sex), a last 0.
const Bytes kProfileItems = {4, 9, 200, 1, 4, 0};

// High byte first: 379 is written as 01 7B.
void putU16(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The length counts bytes, not characters, and no closing zero follows the text.
void putText(Bytes& out, const std::string& text) {
    putU16(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Gives 0 when the four bytes are not all there, so a handler outside strict mode can read a short
// request without a test of its own. With 6 bytes, reading at 4 would need 8 and so gives 0.
std::uint32_t readU32(const Bytes& bytes, std::size_t at) {
    if (bytes.size() < at + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A fixed-length request that starts with the asking uin and ends with byte 0: the rule it breaks.
std::optional<std::string> ownFixedRequest(const Bytes& payload, std::size_t length, std::uint32_t uin) {
    // The length comes first: once it matches, the uin and the last byte are known to exist. One
    // rule is reported, the first that fails.
    if (payload.size() != length) {
        return "length " + std::to_string(payload.size()) + ", not " + std::to_string(length);
    }
    if (readU32(payload, 0) != uin) {
        return "uin is not the frame's";
    }
    if (payload.back() != 0) {
        return "ends with byte 0";
    }
    return std::nullopt;
}

template <typename Message>
Bytes serialized(const Message& message) {
    Bytes out;
    (void)pb::serialize(message, out);
    return out;
}

}  // namespace

ProxyPersonal::ProxyPersonal(const World& world, AccountBook& accounts, bool strict)
    : m_world(world), m_accounts(accounts), m_strict(strict) {
    for (const auto& account : world.accounts) {
        // A copy, so following and unfollowing do not reach back into the World. Accounts with no
        // anchors get an empty list.
        m_anchors[account.uin] = account.anchors;
    }
}

// Routes by command and sub-command together, as one command serves several requests. The uin is
// the frame's, against which most handlers hold the one inside the payload. None means that the
// request is not one of these.
std::optional<ProxyPersonal::Answer> ProxyPersonal::answer(std::uint16_t command, std::uint8_t subcmd,
                                                           std::uint32_t uin, const Bytes& payload) {
    if (command == kAccountCommand && (subcmd == 1 || subcmd == 2)) {
        return account(subcmd, uin, payload);
    }
    if (command == kProfileCommand && subcmd == 4) {
        return profiles(payload);
    }
    if (command == kAnchorCommand && subcmd == 4) {
        return anchorPage(uin, payload);
    }
    if (command == kAnchorCommand && subcmd == 1) {
        return subscribe(uin, payload);
    }
    if (command == kAnchorCommand && subcmd == 2) {
        return unsubscribe(uin, payload);
    }
    if (command == kAnchorCommand && subcmd == 3) {
        return followers(uin, payload);
    }
    if (command == kAnchorProfileCommand && subcmd == 1) {
        return anchorProfile(payload);
    }
    if (command == kLiveAnchorCommand && subcmd == 1) {
        return liveAnchors(uin, payload);
    }
    if (command == kTicketCommand && subcmd == 2) {
        return tickets(uin, payload);
    }
    if (command == kPushCommand && subcmd == kRetrieveExtensionSubcmd) {
        return pushMessage(uin, payload);
    }
    return std::nullopt;
}

// Serves creation (1) and query (2), which share one message type. The reply repeats the
// sub-command whatever the outcome.
ProxyPersonal::Answer ProxyPersonal::account(std::uint8_t subcmd, std::uint32_t uin, const Bytes& payload) {
    Answer out;
    rvim::account::AccountProto request;
    const bool parsed = pb::parseFrom(request, payload);
    rvim::account::AccountProto reply;
    reply.set_subcmd(subcmd);
    // The sub-command stands both in the frame and in the message, and the two have to agree. The
    // tests run in order, so the message's fields are looked at only once it has parsed.
    if (!parsed || request.subcmd() != subcmd) {
        out.refused = "not an account record of sub-command " + std::to_string(subcmd);
    } else if (subcmd == 2 && !request.has_query_account_req()) {
        out.refused = "no query_account_req";
    } else if (subcmd == 1 &&
               (!request.has_create_account_req() || request.create_account_req().name().empty())) {
        out.refused = "no create_account_req with a name";
    }
    // A message that does not parse is refused in either mode, as there is nothing to answer from.
    // The other rules stop the request in strict mode alone; outside it, absent fields read as
    // their defaults.
    if (out.refused && (m_strict || !parsed)) {
        out.summary = "account request refused";
        reply.set_result(kRefusedResult);
        out.payload = serialized(reply);
        out.outSummary = "account " + std::to_string(kRefusedResult);
        return out;
    }
    if (subcmd == 2) {
        // The uin asked about may be another user's; it is not held against the frame's.
        const auto asked = static_cast<std::uint32_t>(request.query_account_req().uin());
        out.summary = "account query uin " + std::to_string(asked);
        const auto found = m_accounts.record(asked);
        // Having no record is a regular answer with its own result and not a refusal, so
        // out.refused is left alone.
        if (!found) {
            reply.set_result(kNoRecord);
            out.outSummary = "account " + std::to_string(kNoRecord) + " no record";
        } else {
            reply.set_result(kRecordMade);
            auto* result = reply.mutable_query_account_res();
            result->set_uin(asked);
            auto* record = result->mutable_id_account();
            // The record's rvid is the uin itself, as it is in the creation reply.
            record->set_rvid(asked);
            record->set_rvname(found->name);
            record->set_sex(found->sex);
            record->set_signature(found->signature);
            out.outSummary = "account 0 name=" + found->name;
        }
        out.payload = serialized(reply);
        return out;
    }
    const auto& create = request.create_account_req();
    out.summary = "account creation name=" + create.name();
    // The record is made for the frame's uin, so a user can create one for itself alone. Whatever
    // the account book decides goes out as the result, and an rvid is added only if the record was
    // made.
    reply.set_result(m_accounts.create(uin, create.name(), create.sex()));
    if (reply.result() == kRecordMade) {
        reply.mutable_create_account_res()->set_rvid(uin);
    }
    out.outSummary = "account creation " + std::to_string(reply.result());
    out.payload = serialized(reply);
    return out;
}

// u32 0, u8 count, count uins, then the item list.
ProxyPersonal::Answer ProxyPersonal::profiles(const Bytes& payload) const {
    Answer out;
    // The count is the fifth byte; a payload too short to have it counts as 0.
    const std::size_t count = payload.size() > 4 ? payload[4] : 0;
    // Two uins make 5 + 8 + 6 = 19 bytes. The size is compared first, which guarantees the last
    // six bytes that the item comparison reads.
    const bool shaped = payload.size() == 5 + 4 * count + kProfileItems.size() && readU32(payload, 0) == 0 &&
                        count != 0 &&
                        std::equal(kProfileItems.begin(), kProfileItems.end(), payload.end() - 6);
    out.summary = "profiles of " + std::to_string(count);
    if (!shaped) {
        out.refused = "not 0, a count, the uins and the items 9, 200, 1, 4";
        // Outside strict mode a wrong item list is let pass, but the uins must be there in full: a
        // count of 3 needs at least 17 bytes. A payload without a count byte fails here as well.
        if (m_strict || payload.size() < 5 + 4 * count) {
            out.payload = {kRefusedResult};
            out.outSummary = "profiles refused 1";
            return out;
        }
    }
    // u8 result, u32 0, u8 count, then each user: u32 uin, u8 item count, the items.
    Bytes users;
    std::uint8_t listed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t uin = readU32(payload, 5 + 4 * i);
        const WorldAccount* account = m_world.account(uin);
        if (account == nullptr) {
            continue;
        }
        ++listed;
        putU32(users, uin);
        // Four items follow, in the order of the request's list. Each is an id, a u16 length and
        // the value, so the 4 after id 9 is the length of the head stamp.
        users.push_back(4);
        users.push_back(9);
        putU16(users, 4);
        putU32(users, m_accounts.headStamp(uin));
        // The head key is the uin: the content role serves /nntalk_user3/<uin>/<size>.
        users.push_back(200);
        putText(users, std::to_string(uin));
        users.push_back(1);
        // The name in the account book comes first, so a name given at creation shows here; the
        // World's nickname stands in when there is no record.
        const auto record = m_accounts.record(uin);
        putText(users, record ? record->name : account->nickname);
        users.push_back(4);
        // The length of the sex item, one byte.
        putU16(users, 1);
        users.push_back(account->sex);
    }
    out.payload = {0};
    putU32(out.payload, 0);
    out.payload.push_back(listed);
    out.payload.insert(out.payload.end(), users.begin(), users.end());
    out.outSummary = "profiles=" + std::to_string(listed);
    return out;
}

// u32 me, u32 begin, u32 count, u8 0.
ProxyPersonal::Answer ProxyPersonal::anchorPage(std::uint32_t uin, const Bytes& payload) const {
    Answer out;
    // Three u32 and the closing byte: 13.
    out.refused = ownFixedRequest(payload, 13, uin);
    const std::uint32_t begin = readU32(payload, 4);
    const std::uint32_t count = readU32(payload, 8);
    out.summary = "followed anchors from " + std::to_string(begin) + " count " + std::to_string(count);
    if (out.refused && m_strict) {
        putU32(out.payload, kRefusedResult);
        out.outSummary = "anchors refused 1";
        return out;
    }
    // Looked up without inserting; a user with no list gets an empty page and not a refusal.
    const auto found = m_anchors.find(uin);
    const std::vector<std::uint32_t> none;
    const auto& all = found != m_anchors.end() ? found->second : none;
    // Both ends are cut to the list. With 10 anchors, begin 8 and count 5 give the positions 8 and
    // 9; begin 20 gives an empty page. The sum is made in size_t, where a very large count does
    // not wrap at 32 bits.
    const std::size_t from = std::min<std::size_t>(begin, all.size());
    const std::size_t to = std::min<std::size_t>(from + count, all.size());
    // u32 result, u32 the uin, u32 how many it follows, u32 how many this page lists, the uins.
    putU32(out.payload, 0);
    putU32(out.payload, uin);
    // The whole number and not the page's, so the client can tell whether more pages follow.
    putU32(out.payload, static_cast<std::uint32_t>(all.size()));
    putU32(out.payload, static_cast<std::uint32_t>(to - from));
    for (std::size_t i = from; i < to; ++i) {
        putU32(out.payload, all[i]);
    }
    out.outSummary = "anchors=" + std::to_string(to - from) + " of " + std::to_string(all.size());
    return out;
}

// u32 me, u32 anchor, u8 0.
ProxyPersonal::Answer ProxyPersonal::unsubscribe(std::uint32_t uin, const Bytes& payload) {
    Answer out;
    out.refused = ownFixedRequest(payload, 9, uin);
    const std::uint32_t anchor = readU32(payload, 4);
    out.summary = "unsubscribe anchor " + std::to_string(anchor);
    if (out.refused && m_strict) {
        putU32(out.payload, kRefusedResult);
        out.outSummary = "unsubscribe refused 1";
        return out;
    }
    // Makes an empty list for a user without one. Taking out an anchor that is not followed
    // changes nothing and is still answered with 0.
    auto& followed = m_anchors[uin];
    followed.erase(std::remove(followed.begin(), followed.end(), anchor), followed.end());
    // u32 result, u32 how many the user still follows.
    putU32(out.payload, 0);
    putU32(out.payload, static_cast<std::uint32_t>(followed.size()));
    out.outSummary = "unsubscribe 0 left=" + std::to_string(followed.size());
    return out;
}

// u32 me, u32 anchor, u8 0. Following an anchor twice keeps one entry.
ProxyPersonal::Answer ProxyPersonal::subscribe(std::uint32_t uin, const Bytes& payload) {
    Answer out;
    out.refused = ownFixedRequest(payload, 9, uin);
    const std::uint32_t anchor = readU32(payload, 4);
    out.summary = "subscribe anchor " + std::to_string(anchor);
    if (out.refused && m_strict) {
        putU32(out.payload, kRefusedResult);
        out.outSummary = "subscribe refused 1";
        return out;
    }
    // The anchor is not looked up in the World, so one without an account can be followed too.
    auto& followed = m_anchors[uin];
    if (std::find(followed.begin(), followed.end(), anchor) == followed.end()) {
        followed.push_back(anchor);
    }
    // u32 result, u32 how many the user follows now.
    putU32(out.payload, 0);
    putU32(out.payload, static_cast<std::uint32_t>(followed.size()));
    // Counted after the list has changed, so a new follower is already included.
    out.outSummary = "subscribe 0 following=" + std::to_string(followed.size()) +
                     " followers=" + std::to_string(followerCount(anchor));
    return out;
}

// u32 me, u32 anchor, u32 room, u8 0.
ProxyPersonal::Answer ProxyPersonal::followers(std::uint32_t uin, const Bytes& payload) const {
    Answer out;
    out.refused = ownFixedRequest(payload, 13, uin);
    const std::uint32_t anchor = readU32(payload, 4);
    // The room goes into the log line alone; the follower count is the same in whatever room it is
    // asked for.
    out.summary =
        "followers of anchor " + std::to_string(anchor) + " in " + std::to_string(readU32(payload, 8));
    if (out.refused && m_strict) {
        putU32(out.payload, kRefusedResult);
        out.outSummary = "followers refused 1";
        return out;
    }
    const auto found = m_anchors.find(uin);
    // The find result is tested first, as a user without a list has nothing to search.
    const bool follows = found != m_anchors.end() &&
                         std::find(found->second.begin(), found->second.end(), anchor) != found->second.end();
    const std::uint32_t count = followerCount(anchor);
    // u32 result, u32 anchor, u32 followers, u8 whether the asking user is one of them.
    putU32(out.payload, 0);
    putU32(out.payload, anchor);
    putU32(out.payload, count);
    out.payload.push_back(follows ? 1 : 0);
    out.outSummary = "followers=" + std::to_string(count) + (follows ? " followed" : " not followed");
    return out;
}

// The World's base number plus the lists that hold the anchor now: a base of 100 and two followers
// here give 102, and 101 after one unsubscribes. An anchor without an account starts from 0.
std::uint32_t ProxyPersonal::followerCount(std::uint32_t anchor) const {
    const WorldAccount* account = m_world.account(anchor);
    std::uint32_t count = account != nullptr ? account->followers : 0;
    for (const auto& [uin, followed] : m_anchors) {
        count += static_cast<std::uint32_t>(std::count(followed.begin(), followed.end(), anchor));
    }
    return count;
}

// u32 anchor, u8 n, n item ids, u8 0. Only the signature (item 2) is known: other items asked for
// are left out, as the client reads a value for item 2 alone.
ProxyPersonal::Answer ProxyPersonal::anchorProfile(const Bytes& payload) const {
    Answer out;
    const std::uint32_t anchor = readU32(payload, 0);
    const std::size_t asked = payload.size() > 4 ? payload[4] : 0;
    // One item makes 4 + 1 + 1 + 1 = 7 bytes. An empty payload fails the size test, so back() is
    // not called on it.
    if (payload.size() != 6 + asked || payload.back() != 0) {
        out.refused = "not u32 anchor, a count, that many items and a last 0";
    }
    out.summary = "profile of anchor " + std::to_string(anchor);
    if (out.refused && m_strict) {
        putU32(out.payload, kRefusedResult);
        out.outSummary = "anchor profile refused 1";
        return out;
    }
    const WorldAccount* account = m_world.account(anchor);
    // An anchor without an account has an empty text and is still answered with result 0.
    const std::string text = account != nullptr ? account->profile : std::string{};
    Bytes items;
    std::uint8_t listed = 0;
    // The second bound matters outside strict mode, where the count may promise more items than
    // the payload has.
    for (std::size_t i = 0; i < asked && 5 + i < payload.size(); ++i) {
        if (payload[5 + i] == kSignatureItem) {
            items.push_back(kSignatureItem);
            putText(items, text);
            // Counts the items answered and not those asked for: a request for items 1 and 2 gets
            // a count of 1.
            ++listed;
        }
    }
    // u32 result, u32 the anchor, u8 items, then each item's id and, for the signature, its text.
    putU32(out.payload, 0);
    putU32(out.payload, anchor);
    out.payload.push_back(listed);
    out.payload.insert(out.payload.end(), items.begin(), items.end());
    out.outSummary = "anchor profile items=" + std::to_string(listed) + " text=" + text;
    return out;
}

// Lists the rooms in which the anchors asked about are live. The refusal too is a
// GetOnlineAnchorRsp, with the result set and no entries.
ProxyPersonal::Answer ProxyPersonal::liveAnchors(std::uint32_t uin, const Bytes& payload) const {
    Answer out;
    proto_videotrackmaster::GetOnlineAnchorReq request;
    const bool parsed = pb::parseFrom(request, payload);
    if (!parsed) {
        out.refused = "not a GetOnlineAnchorReq";
    } else if (request.uin() != uin) {
        out.refused = "uin is not the frame's";
    } else if (request.uinlist_size() == 0) {
        out.refused = "no anchors asked";
    }
    // After a failed parse the message may be half filled, so its list is not counted.
    out.summary = "live anchors of " + std::to_string(parsed ? request.uinlist_size() : 0);
    proto_videotrackmaster::GetOnlineAnchorRsp reply;
    if (out.refused && (m_strict || !parsed)) {
        reply.set_result(kRefusedResult);
        out.payload = serialized(reply);
        out.outSummary = "live anchors refused 1";
        return out;
    }
    reply.set_result(0);
    // An anchor is live in every video room that names it.
    for (const auto asked : request.uinlist()) {
        // An anchor named by two rooms gets two entries, and one named by none is left out of the
        // reply, which is how the client learns that it is not live.
        for (const auto& room : m_world.rooms) {
            if (room.anchor == asked) {
                auto* entry = reply.add_anchorlist();
                entry->set_uin(asked);
                // A room without a parent is its own main room. Room 7 under 3 is listed as main
                // 3, sub 7; with parent 0 it is main 7, sub 7.
                entry->set_mainroomid(room.parent != 0 ? room.parent : room.id);
                entry->set_subroomid(room.id);
            }
        }
    }
    out.payload = serialized(reply);
    out.outSummary = "live=" + std::to_string(reply.anchorlist_size());
    return out;
}

// u32 me, u8 0.
ProxyPersonal::Answer ProxyPersonal::tickets(std::uint32_t uin, const Bytes& payload) const {
    Answer out;
    // The uin and the closing byte: 5.
    out.refused = ownFixedRequest(payload, 5, uin);
    out.summary = "tickets";
    if (out.refused && m_strict) {
        // One byte, since this reply opens with a u8 result where the anchor replies have a u32.
        out.payload = {kRefusedResult};
        out.outSummary = "tickets refused 1";
        return out;
    }
    const WorldAccount* account = m_world.account(uin);
    // A user without an account has 0 tickets, with result 0.
    const std::uint32_t count = account != nullptr ? account->tickets : 0;
    // u8 result, u32 uin, u32 tickets.
    out.payload = {0};
    putU32(out.payload, uin);
    putU32(out.payload, count);
    out.outSummary = "tickets=" + std::to_string(count);
    return out;
}

// A RetrieveMessageExtReq of the signed-in user about an anchor's push. The suite sends no pushes
// and stores no extensions: the answer names the message asked about and carries none.
ProxyPersonal::Answer ProxyPersonal::pushMessage(std::uint32_t uin, const Bytes& payload) const {
    Answer out;
    pushsvr_protos::RetrieveMessageExtReq request;
    const bool parsed = pb::parseFrom(request, payload);
    // The first failing rule is the one reported; the fields are read only after a successful
    // parse.
    if (!parsed) {
        out.refused = "not a RetrieveMessageExtReq";
    } else if (request.user_id() != uin) {
        out.refused = "user_id is not the frame's uin";
    } else if (request.msg_type() != pushsvr_protos::PUSH_MSG_TYPE_ANCHOR) {
        out.refused = "msg_type is not 2";
    }
    out.summary = "push message " + std::to_string(parsed ? request.msg_id() : 0);
    pushsvr_protos::RetrieveMessageExtResp reply;
    // Filled in before the refusal test, so a refused reply names its message as well. The user is
    // the frame's uin and not the request's, and the type is the anchor type even if another was
    // asked for.
    reply.set_user_id(uin);
    reply.set_msg_type(pushsvr_protos::PUSH_MSG_TYPE_ANCHOR);
    // 0 when the request did not parse, as its id cannot be relied on then.
    reply.set_msg_id(parsed ? request.msg_id() : 0);
    if (out.refused && (m_strict || !parsed)) {
        reply.set_result(kRefusedResult);
        out.payload = serialized(reply);
        out.outSummary = "push message refused 1";
        return out;
    }
    reply.set_result(0);
    out.payload = serialized(reply);
    out.outSummary = "push message 0 no extension";
    return out;
}

}  // namespace servers
