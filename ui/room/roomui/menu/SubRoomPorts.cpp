/*
 * Forwards the screens' requests to the client's services, looking up the room, room list,
 * database or video at each call because they may be absent; a request is then dropped, or a query
 * answers with an empty value. Listeners go the other way through relays: the account and the room
 * hold plain pointers to relay objects owned here, and each relay passes events on to a screen. A
 * relay must therefore be unregistered before it is destroyed.
 */
#include "roomui/menu/SubRoomPorts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "ports/Relays.h"
#include "room/Room.h"
#include "stats/JoinEventReport.h"

namespace ports {

struct SubRoomPorts::Parts {
    explicit Parts(client::ClientServices& services) : services(services) {}
    // Runs before the members are destroyed, so the relays still exist while the account and the
    // room let go of them. The room's delegate is cleared only if it is still this relay, since
    // another object may have taken the slot.
    ~Parts() {
        auto& account = services.manager().account();
        for (auto& relay : accountRelays) {
            account.removeDelegate(relay.get());
        }
        if (sessionPointed) {
            room::Room* room = services.roomSession().room();
            if (room != nullptr && room->delegate() == sessionRelay.get()) {
                room->setDelegate(nullptr);
            }
        }
    }
    core::IRoomList* roomList() { return services.manager().roomList(); }
    room::Room* room() { return services.roomSession().room(); }

    client::ClientServices& services;
    std::vector<std::unique_ptr<AccountRelay>> accountRelays;
    // Lives as long as the ports, so a room that outlives a screen still points at something.
    std::unique_ptr<RoomSessionRelay> sessionRelay = std::make_unique<RoomSessionRelay>();
    // Set once the relay has been handed to a room and never reset, so it tells only that the
    // destructor has a slot to check.
    bool sessionPointed = false;
};

SubRoomPorts::SubRoomPorts(client::ClientServices& services) : m_parts(std::make_unique<Parts>(services)) {}

// Defined here, where Parts is complete, because the unique_ptr needs the full type to delete it.
SubRoomPorts::~SubRoomPorts() = default;

void SubRoomPorts::joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                               std::weak_ptr<core::JoinDelegate> delegate) {
    // Without a room list no join starts, and the delegate is let go without an answer.
    if (auto* roomList = m_parts->roomList()) {
        (void)roomList->joinSubRoom(subRoomId, mainRoomId, password, std::move(delegate));
    }
}

void SubRoomPorts::queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                                 std::uint32_t seq) {
    auto* roomList = m_parts->roomList();
    // Both the room list and its profile may be missing; either way no query is sent.
    if (auto* profile = roomList != nullptr ? roomList->getProfile() : nullptr) {
        (void)profile->queryTopoInfo(mainRoomId, timestamp, next, seq);
    }
}

void SubRoomPorts::queryAdminRightsInRoom(std::uint32_t mainRoomId) {
    auto* roomList = m_parts->roomList();
    if (auto* profile = roomList != nullptr ? roomList->getProfile() : nullptr) {
        (void)profile->queryAdminRightsInRoom(mainRoomId);
    }
}

std::size_t SubRoomPorts::favorRoomCount() const {
    const auto* roomList = m_parts->roomList();
    return roomList != nullptr ? roomList->getFavorRoomNum() : 0;
}

void SubRoomPorts::setRoomFavor(std::uint32_t roomId, bool favor) {
    if (auto* roomList = m_parts->roomList()) {
        (void)roomList->setRoomFavor(roomId, favor);
    }
}

std::vector<core::RoomInfo> SubRoomPorts::lastVisitSubRooms(std::uint32_t mainRoomId) {
    auto* database = m_parts->services.manager().getDatabaseHelper();
    if (database == nullptr) {
        return {};
    }
    // A query without a result reads the same as no rows: the caller gets an empty list.
    return database->selectLastVisitSubRooms(mainRoomId).value_or(std::vector<core::RoomInfo>{});
}

void SubRoomPorts::reportJoinPath(std::int32_t path) {
    if (auto* events = m_parts->services.joinEvents()) {
        events->reportEvent(path);
    }
}

// Acts on the room the session has at the time of the call, as the removal does; without a room
// the listener is not kept for later.
void SubRoomPorts::addRoomEventListener(const std::shared_ptr<room::RoomEventListener>& listener) {
    if (auto* room = m_parts->room()) {
        room->getDelegateProxy().addDelegate(listener);
    }
}

void SubRoomPorts::removeRoomEventListener(const room::RoomEventListener* listener) {
    if (auto* room = m_parts->room()) {
        room->getDelegateProxy().removeDelegate(listener);
    }
}

void SubRoomPorts::pullRoomUserList(std::uint32_t uin, std::int32_t pageId, std::int32_t sequence) {
    // The page must fit in 16 signed bits, and a negative sequence turns into a large unsigned
    // one: -1 is sent as 4294967295.
    if (auto* room = m_parts->room()) {
        (void)room->pullRoomUserList(uin, static_cast<std::int16_t>(pageId),
                                     static_cast<std::uint32_t>(sequence));
    }
}

std::optional<core::RoomMemberInfo> SubRoomPorts::ownMember() const {
    const auto* room = m_parts->room();
    const auto* mine = room != nullptr ? room->mine() : nullptr;
    // Hands out a copy, so the caller's value does not depend on the room staying alive.
    return mine != nullptr ? std::optional<core::RoomMemberInfo>(*mine) : std::nullopt;
}

std::optional<std::string> SubRoomPorts::ownHeadUrl() const {
    return m_parts->services.manager().account().getUserInfo().headlogo;
}

std::uint32_t SubRoomPorts::ownHeadTimestamp() const {
    return m_parts->services.manager().account().getUserInfo().headtimestamp;
}

void SubRoomPorts::batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) {
    (void)m_parts->services.manager().account().batchQueryOtherUserInfo(uins);
}

// Gives each added listener a relay of its own, so one added twice is called through two relays
// until removeAccountListener drops both.
void SubRoomPorts::addAccountListener(const std::shared_ptr<core::AccountDelegate>& listener) {
    auto& relays = m_parts->accountRelays;
    auto& account = m_parts->services.manager().account();
    // Relays of screens that are gone are dropped as the next one comes.
    std::erase_if(relays, [&](const std::unique_ptr<AccountRelay>& relay) {
        if (relay->hasTarget()) {
            return false;
        }
        // The account must forget the relay before the erase frees it. The predicate runs exactly
        // once for each relay, so it can do this on the way.
        account.removeDelegate(relay.get());
        return true;
    });
    relays.push_back(std::make_unique<AccountRelay>());
    relays.back()->setTarget(listener);
    account.addDelegate(relays.back().get());
}

void SubRoomPorts::removeAccountListener(const core::AccountDelegate* listener) {
    auto& account = m_parts->services.manager().account();
    std::erase_if(m_parts->accountRelays, [&](const std::unique_ptr<AccountRelay>& relay) {
        // Keeps only relays whose target is alive and is another listener. With A alive, B gone
        // and C being removed, the relays of B and C go and A's stays.
        if (relay->hasTarget() && !relay->serves(listener)) {
            return false;
        }
        account.removeDelegate(relay.get());
        return true;
    });
}

// There is one session relay, so a new delegate replaces the previous one. An empty or expired
// delegate means release. Without a room nothing changes, not even the relay's target.
void SubRoomPorts::setRoomSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) {
    auto* room = m_parts->room();
    if (room == nullptr) {
        return;
    }
    m_parts->sessionRelay->setTarget(std::move(delegate));
    if (m_parts->sessionRelay->hasTarget()) {
        m_parts->sessionPointed = true;
        room->setDelegate(m_parts->sessionRelay.get());
    } else if (room->delegate() == m_parts->sessionRelay.get()) {
        // Cleared only while it is ours: a panel may have taken the slot back already.
        room->setDelegate(nullptr);
    }
}

void SubRoomPorts::setVoiceMuteFlag(bool muted) {
    m_parts->services.manager().account().setVOiceMuteFlag(muted);
}

void SubRoomPorts::stopSync() {
    // Rooms without video have nothing to sync, so the call does nothing there.
    if (auto* video = m_parts->services.roomSession().video()) {
        video->stopSync();
    }
}

void SubRoomPorts::startSync() {
    if (auto* video = m_parts->services.roomSession().video()) {
        video->startSync();
    }
}

void SubRoomPorts::exitVoiceServer() {
    m_parts->services.manager().exitVoiceServer();
}

void SubRoomPorts::reportIllContent() {
    (void)m_parts->services.manager().account().reportIllContent();
}

}  // namespace ports
