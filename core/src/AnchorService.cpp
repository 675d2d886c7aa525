// Anchor and ticket services, and the core's factory of the per-login services.

#include "core/AnchorService.h"

#include <algorithm>

#include "PayloadCursor.h"
#include "core/Account.h"
#include "core/ProxyServer.h"
#include "core/RoomList.h"
#include "pb/PbSerialize.h"
#include "pb/videotrackmaster.pb.h"

namespace core {

using payload::Cursor;
using payload::putU32;
using payload::putU8;

namespace {
// The most ids a one-byte count can announce: a list of 255 is still sent, one of 256 is refused.
constexpr std::size_t kMaxProfileIds = 255;
}

// Construction registers nothing, so no reply reaches the service until attachServer has run.
AnchorService::AnchorService(ProxyServer& proxyServer, Account& account)
    : m_proxyServer(proxyServer), m_account(account) {}

// The owner detaches the service before dropping it (the channel may be gone by then).
AnchorService::~AnchorService() = default;

// The proxy now holds a pointer to this object. The destructor does not withdraw it, so
// unattachServer has to run first, while the proxy still exists.
void AnchorService::attachServer() {
    m_proxyServer.registDelegate(this);
    m_attached = true;
}

// The flag makes a second call, or a call without an earlier attachServer, do nothing.
void AnchorService::unattachServer() {
    if (m_attached) {
        m_proxyServer.unregistDelegate(this);
        m_attached = false;
    }
}

// The return value is that of sendData and covers the request alone; the server's answer comes
// later through onReceviceData.
bool AnchorService::send(const std::vector<std::uint8_t>& payload, std::uint16_t command,
                         std::uint8_t subcmd) {
    return m_proxyServer.sendData(payload, command, subcmd);
}

// The anchor's uin is cut to its low 32 bits for the wire, so 0x100000005 would go out as 5. The
// answer lands in case 1 of onReceviceVideoSubscribeResult. Sending leaves m_anchors as it is.
bool AnchorService::subcribeAnchor(std::uint64_t anchorUin) {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU32(body, static_cast<std::uint32_t>(anchorUin));
    putU8(body, 0);
    return send(body, kAnchorCommand, 1);
}

// Same body as subcribeAnchor; only the subcommand, 2 instead of 1, tells the two requests apart.
// The local entry stays until removeSubcribeAnchor is called.
bool AnchorService::unSubcribeAnchor(std::uint64_t anchorUin) {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU32(body, static_cast<std::uint32_t>(anchorUin));
    putU8(body, 0);
    return send(body, kAnchorCommand, 2);
}

bool AnchorService::queryAnchorSubscriber(std::uint64_t anchorUin, std::uint32_t roomId) {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU32(body, static_cast<std::uint32_t>(anchorUin));
    putU32(body, roomId);
    putU8(body, 0);
    return send(body, kAnchorCommand, 3);
}

// Asks for one page of the list. The uins that come back are merged into m_anchors by case 4 of
// onReceviceVideoSubscribeResult, so several pages can be fetched in turn.
bool AnchorService::querySubcribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU32(body, begin);
    putU32(body, count);
    putU8(body, 0);
    return send(body, kAnchorCommand, 4);
}

// The body is the anchor's uin, the number of ids, one byte for each id and a closing zero. False
// can mean that nothing was sent at all, when the list is too long.
bool AnchorService::queryAnchorProfile(std::uint64_t anchorUin,
                                       const std::vector<std::uint32_t>& profileIds) {
    // The count travels in one byte: a longer list would announce fewer ids than it sends.
    if (profileIds.size() > kMaxProfileIds) {
        return false;
    }
    Bytes body;
    putU32(body, static_cast<std::uint32_t>(anchorUin));
    putU8(body, static_cast<std::uint32_t>(profileIds.size()));
    for (const auto id : profileIds) {
        putU8(body, id);
    }
    putU8(body, 0);
    return send(body, kAnchorProfileCommand, 1);
}

// Asks about the anchors already in m_anchors, so the list has to be filled first. With an empty
// list, or if the request cannot be serialized, nothing is sent and listeners hear nothing.
void AnchorService::queryMyAnchorsOnlineStatus() {
    if (m_anchors.empty()) {
        return;
    }
    proto_videotrackmaster::GetOnlineAnchorReq request;
    request.set_uin(m_account.accountInfo().uin);
    for (const auto& anchor : m_anchors) {
        request.add_uinlist(anchor.uin);
    }
    Bytes payload;
    if (pb::serialize(request, payload) == pb::SerializeStatus::Ok) {
        (void)send(payload, kVideoTrackCommand, 1);
    }
}

// Returns copies, which do not follow later status replies. An anchor whose status is neither 0
// nor 1 appears in neither this list nor the offline one.
std::vector<UserInfo> AnchorService::getOnlineAnchorList() const {
    std::vector<UserInfo> out;
    std::copy_if(m_anchors.begin(), m_anchors.end(), std::back_inserter(out),
                 [](const UserInfo& anchor) { return anchor.status == 1; });
    return out;
}

std::vector<UserInfo> AnchorService::getOfflineAnchorList() const {
    std::vector<UserInfo> out;
    std::copy_if(m_anchors.begin(), m_anchors.end(), std::back_inserter(out),
                 [](const UserInfo& anchor) { return anchor.status == 0; });
    return out;
}

// The pointer leads into m_anchors itself, so writing through it changes the held entry. Adding or
// removing an anchor can invalidate it; do not keep it across such calls.
UserInfo* AnchorService::getAnchorsByUin(std::uint32_t uin) {
    const auto found = std::find_if(m_anchors.begin(), m_anchors.end(),
                                    [&](const UserInfo& anchor) { return anchor.uin == uin; });
    return found != m_anchors.end() ? &*found : nullptr;
}

// Keeps one entry per uin. If the uin is already held, the new data is dropped and the entry keeps
// its status and rooms.
void AnchorService::addSubcribeAnchor(const UserInfo& anchor) {
    if (getAnchorsByUin(anchor.uin) == nullptr) {
        m_anchors.push_back(anchor);
    }
}

// Compares by uin alone, so a UserInfo with just that field set is enough. An unknown uin changes
// nothing.
void AnchorService::removeSubcribeAnchor(const UserInfo& anchor) {
    const auto found = std::find_if(m_anchors.begin(), m_anchors.end(),
                                    [&](const UserInfo& held) { return held.uin == anchor.uin; });
    if (found != m_anchors.end()) {
        m_anchors.erase(found);
    }
}

// Has to name the same commands as the switch in onReceviceData; a new command needs an entry in
// both.
bool AnchorService::interested(std::uint32_t command) {
    return command == kAnchorCommand || command == kAnchorProfileCommand || command == kVideoTrackCommand;
}

bool AnchorService::onReceviceData(Message& message) {
    switch (message.command) {
        case kAnchorCommand:
            return onReceviceVideoSubscribeResult(message);
        case kAnchorProfileCommand:
            return onAnchorProfile(message);
        case kVideoTrackCommand:
            return onReceviceVideoAnchorOnlineStatus(message);
        default:
            return false;
    }
}

// Each answer starts with a 32-bit result, and the fields after it are read only when that result
// is 0. Otherwise listeners get the result with zeros. Subcommands outside 1 to 4 raise no event,
// yet the method still returns true.
bool AnchorService::onReceviceVideoSubscribeResult(const Message& message) {
    Cursor cursor(message.payload);
    const auto result = static_cast<int>(cursor.u32().value_or(0));
    switch (message.subcmd) {
        case 1:
        case 2: {
            const int count = result == 0 ? static_cast<int>(cursor.u32().value_or(0)) : 0;
            const bool subscribe = message.subcmd == 1;
            delegates().dispatchEvent([&](AnchorDelegate& listener) {
                if (subscribe) {
                    listener.OnSubscribeAnchors(result, count);
                } else {
                    listener.OnUnSubscribeAnchors(result, count);
                }
            });
            break;
        }
        // The fields must be read in the order uin, count, flag, because the cursor moves on with
        // each read.
        case 3: {
            std::uint32_t anchorUin = 0;
            int count = 0;
            int flag = 0;
            if (result == 0) {
                anchorUin = cursor.u32().value_or(0);
                count = static_cast<int>(cursor.u32().value_or(0));
                flag = cursor.u8().value_or(0);
            }
            delegates().dispatchEvent([&](AnchorDelegate& listener) {
                listener.onQueryAnchorSubscribers(result, anchorUin, count, flag);
            });
            break;
        }
        case 4: {
            int count = 0;
            int num = 0;
            if (result == 0) {
                (void)cursor.u32();
                count = static_cast<int>(cursor.u32().value_or(0));
                const std::uint32_t listed = cursor.u32().value_or(0);
                num = static_cast<int>(listed);
                // The number of entries comes from the payload, so the loop also stops at the
                // first uin that is not there. With 5 announced and 3 present, three anchors are
                // added and num is still 5.
                for (std::uint32_t i = 0; i < listed; ++i) {
                    const auto uin = cursor.u32();
                    if (!uin) {
                        break;
                    }
                    UserInfo anchor;
                    anchor.uin = *uin;
                    // Merging instead of replacing lets pages add up, and an anchor known already
                    // keeps the status from an earlier online query.
                    addSubcribeAnchor(anchor);
                }
            }
            // Listeners get the whole merged list, not just this page. After a non-zero result it
            // is the list as it stood, with both numbers 0.
            delegates().dispatchEvent(
                [&](AnchorDelegate& listener) { listener.OnQueryMyAnchors(m_anchors, count, num); });
            break;
        }
        default:
            break;
    }
    return true;
}

bool AnchorService::onAnchorProfile(const Message& message) {
    if (message.subcmd != 1) {
        return false;
    }
    Cursor cursor(message.payload);
    const auto result = cursor.u32();
    // A missing or non-zero result ends here without an event, so a caller waiting for a profile
    // is not told of the failure.
    if (!result || *result != 0) {
        return true;
    }
    (void)cursor.u32();
    const std::uint8_t count = cursor.u8().value_or(0);
    // The one-byte counter cannot wrap: count is at most 255, and the loop ends when i reaches it.
    for (std::uint8_t i = 0; i < count; ++i) {
        const auto id = cursor.u8();
        // Only id 2 carries a value: any other id leaves the rest unreadable.
        if (!id || *id != 2) {
            break;
        }
        const auto text = payload::utf8(cursor.wBlock());
        if (!text) {
            break;
        }
        // Raised once for each value read, so one reply can cause several events. The event
        // carries the text without the anchor's uin.
        delegates().dispatchEvent([&](AnchorDelegate& listener) { listener.onQueryAnchorProfile(*text); });
    }
    return true;
}

bool AnchorService::onReceviceVideoAnchorOnlineStatus(const Message& message) {
    if (message.subcmd != 1) {
        return false;
    }
    proto_videotrackmaster::GetOnlineAnchorRsp reply;
    // Stays 1 unless the reply both parses and reports result 0. In the failing case the statuses
    // already held are left alone.
    int outcome = 1;
    if (pb::parseFrom(reply, message.payload) && reply.result() == 0) {
        // The reply names the anchors that are online, so all are set to 0 first and the named
        // ones raised to 1. With 10 and 20 held and only 20 named, 10 ends at 0 and 20 at 1.
        for (auto& anchor : m_anchors) {
            anchor.status = 0;
        }
        for (const auto& entry : reply.anchorlist()) {
            // Uins that are not held are skipped, not added. The pointer stays valid here because
            // the loop neither adds nor removes anchors.
            if (UserInfo* anchor = getAnchorsByUin(entry.uin())) {
                anchor->status = 1;
                anchor->roomId = entry.mainroomid();
                anchor->subRoomId = entry.subroomid();
            }
        }
        outcome = 0;
    }
    delegates().dispatchEvent([&](AnchorDelegate& listener) { listener.onQueryAnchorOnlineStatus(outcome); });
    return true;
}

// --- Tickets

TicketService::TicketService(ProxyServer& proxyServer, Account& account)
    : m_proxyServer(proxyServer), m_account(account) {}

// The owner detaches the service before dropping it (the channel may be gone by then).
TicketService::~TicketService() = default;

// Must be paired with unattachServer before the object goes away, since the destructor does not
// unregister it.
void TicketService::attachServer() {
    m_proxyServer.registDelegate(this);
    m_attached = true;
}

void TicketService::unattachServer() {
    if (m_attached) {
        m_proxyServer.unregistDelegate(this);
        m_attached = false;
    }
}

bool TicketService::send(const std::vector<std::uint8_t>& payload, std::uint8_t subcmd) {
    return m_proxyServer.sendData(payload, kTicketCommand, subcmd);
}

// The answer comes back under the same subcommand, 2, and is the one onReceviceData reads to
// update the account.
bool TicketService::queryTicket() {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU8(body, 0);
    return send(body, 2);
}

// An answer under subcommand 6 is not read by onReceviceData, so the account's ticket value
// changes only with a later answer to queryTicket.
bool TicketService::changeTicket() {
    Bytes body;
    putU32(body, m_account.accountInfo().uin);
    putU8(body, 0);
    return send(body, 6);
}

bool TicketService::interested(std::uint32_t command) {
    return command == kTicketCommand;
}

bool TicketService::onReceviceData(Message& message) {
    if (message.subcmd != 2) {
        return true;
    }
    Cursor cursor(message.payload);
    // The result is a single byte here, unlike the 32-bit one in the anchor replies.
    const int result = cursor.u8().value_or(0);
    std::uint32_t uin = 0;
    int num = 0;
    if (result == 0) {
        uin = cursor.u32().value_or(0);
        num = static_cast<int>(cursor.u32().value_or(0));
    }
    // After a failed query uin is still 0, which does not match a logged-in account, so the stored
    // value survives. The account is updated before the event, so listeners already see the new
    // number there.
    if (uin == m_account.accountInfo().uin) {
        m_account.accountInfo().ticket = num;
    }
    delegates().dispatchEvent([&](TicketDelegate& listener) { listener.onQueryTicket(result, uin, num); });
    return true;
}

// --- Factory

std::unique_ptr<AnchorService> DirectorySessionFactory::makeAnchorService(ProxyServer& proxy,
                                                                          Account& account) {
    // The service is handed over unattached; the caller has to call attachServer before it can
    // receive anything.
    return std::make_unique<AnchorService>(proxy, account);
}

std::unique_ptr<TicketService> DirectorySessionFactory::makeTicketService(ProxyServer& proxy,
                                                                          Account& account) {
    return std::make_unique<TicketService>(proxy, account);
}

std::unique_ptr<IRoomList> DirectorySessionFactory::makeRoomList(InterfaceManager& manager) {
    return std::make_unique<RoomList>(manager);
}

}  // namespace core
