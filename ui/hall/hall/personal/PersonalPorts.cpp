/*
 * Puts the client's services behind the three interfaces the personal centre calls, and carries
 * their answers back to it. A request looks its service up at the moment of the call, so where the
 * service is absent it does nothing or returns an empty list. Answers come in at one listener
 * object, which passes them to the bound personal controller and drops them while none is bound.
 * bind() sets that controller and also enters the listener on the services or withdraws it. The
 * account's statistics record is held here between calls, from the start of a query through a
 * creation that may follow it.
 */
#include "hall/personal/PersonalPorts.h"

#include <algorithm>

#include "room/Room.h"

namespace ports {

// Hands every answer the personal centre waits for to its controllers, while they are bound.
class PersonalPorts::Listener final : public core::AccountDelegate,
                                      public core::AnchorDelegate,
                                      public core::TicketDelegate,
                                      public core::RoomListListener,
                                      public room::RoomSessionExDelegate {
public:
    // Not owned. The answers below test the pointer for null and nothing more, so bind() has to
    // empty it before the controller is destroyed.
    hall::PersonalControllers controllers;

    void OnQueryAccount(int result, const core::UserInfo& own) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onQueryAccount(result, own);
        }
    }
    // The names that come with the answer are dropped here; the controller gets the result alone.
    void onCreateAccount(int result, const std::vector<std::string>& /*names*/) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onCreateAccount(result);
        }
    }
    void OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onBatchOtherInfoResult(users);
        }
    }
    void onQueryPushStatus(int result, std::uint32_t anchorUin, std::uint32_t msgid) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onQueryPushStatus(result, anchorUin, msgid);
        }
    }
    void OnQueryMyAnchors(const std::vector<core::UserInfo>& anchors, int /*count*/, int /*num*/) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onQueryMyAnchors(anchors);
        }
    }
    // The outcome is not passed on, so a failed query reaches the controller in the same way as a
    // good one.
    void onQueryAnchorOnlineStatus(int /*outcome*/) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onQueryAnchorOnlineStatus();
        }
    }
    void onQueryTicket(int result, std::uint32_t uin, int num) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onQueryTicket(result, uin, num);
        }
    }
    void onGetUserBelongRoom(std::uint32_t nextStart) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onGetUserBelongRoom(nextStart);
        }
    }
    // The counts themselves are not handed over: the controller learns that they have arrived and
    // has to read them elsewhere.
    void onBatchQueryOnlines(const std::vector<core::TransferData>& /*counts*/) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onBatchQueryOnlines();
        }
    }
    // Reaches the screen only after attachKickOut() has put this listener on the current room.
    void onKickOut(std::uint8_t reason, const std::string& message) override {
        if (controllers.personal != nullptr) {
            controllers.personal->onKickOut(reason, message);
        }
    }
};

// The listener starts without controllers and is not entered on any service here; the first bind()
// does that.
PersonalPorts::PersonalPorts(core::InterfaceManager& manager, client::RoomSession& rooms,
                             stats::JoinEventReport* joinEvents, core::PushManager* push)
    : m_manager(manager),
      m_rooms(rooms),
      m_joinEvents(joinEvents),
      m_push(push),
      m_listener(std::make_shared<Listener>()),
      m_session(manager) {}

void PersonalPorts::setIsHaveNew(bool haveNew) {
    if (m_push != nullptr) {
        m_push->setIsHaveNew(haveNew);
    }
}

// The room was given the listener's bare address and the account a plain reference, so both have
// to be withdrawn while m_listener is still alive.
PersonalPorts::~PersonalPorts() {
    bind({});
}

// Called with the controllers when a screen is made and with none when it goes. Whether a screen
// is there is judged by the personal controller alone: a grid controller without it counts as
// none.
void PersonalPorts::bind(hall::PersonalControllers controllers) {
    // Gives the kick-out slot back on every bind, so a new screen has to call attachKickOut()
    // again. A delegate that someone else has set since is left in place.
    if (room::Room* current = m_rooms.room();
        current != nullptr && current->sessionDelegate() == m_listener.get()) {
        current->setRoomSessionExDelegate(nullptr);
    }
    m_listener->controllers = controllers;
    if (controllers.personal == nullptr) {
        m_session.dropAccount(m_listener.get());
        m_session.dropRoomList(m_listener.get());
        m_session.dropAnchors(m_listener.get());
        m_session.dropTickets(m_listener.get());
        // The record of the account's query belongs to the screen, which a later account's does not
        // continue.
        m_accountStat.reset();
        return;
    }
    // A second screen's bind keeps the listener in its one place on each service.
    m_session.keepAccount(*m_listener);
    m_session.keepRoomList(m_listener);
    m_session.keepAnchors(m_listener);
    m_session.keepTickets(m_listener);
}

std::int32_t PersonalPorts::sessionState() const {
    return m_manager.account().getSessionState();
}

void PersonalPorts::createAccount(std::int32_t sex, const std::string& name, std::uint32_t logoTimeStamp) {
    (void)m_manager.account().createAccount(static_cast<std::uint32_t>(sex), name, logoTimeStamp);
}

// The id is narrowed to 32 bits, so it arrives unchanged only up to 2147483647.
void PersonalPorts::queryPushMsg(std::int64_t msgid) {
    (void)m_manager.account().queryPushMsg(static_cast<std::int32_t>(msgid));
}

void PersonalPorts::batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) {
    (void)m_manager.account().batchQueryOtherUserInfo(uins);
}

void PersonalPorts::queryUserRoomInfo(std::uint32_t start, std::uint32_t uin,
                                      const std::vector<std::uint32_t>& properties) {
    if (core::IRoomList* list = m_manager.roomList()) {
        // The room list takes property ids as bytes. The range constructor converts them one by
        // one, so ids have to lie between 0 and 255: 300 would arrive as 44.
        const std::vector<std::uint8_t> ids(properties.begin(), properties.end());
        (void)list->queryUserRoomInfo(start, uin, ids);
    }
}

// The profile is reached through the room list, so the query is dropped when either is missing.
void PersonalPorts::batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) {
    core::IRoomList* list = m_manager.roomList();
    if (core::IProfile* profile = list != nullptr ? list->getProfile() : nullptr) {
        (void)profile->batchQueryRoomOnlineCount(roomIds);
    }
}

void PersonalPorts::clearBelongRooms() {
    if (core::IRoomList* list = m_manager.roomList()) {
        list->clearBelongRooms();
    }
}

// A reference is returned, so the fallback has to be a member: a local empty list would be gone
// before the caller reads it.
const std::vector<core::RoomInfo>& PersonalPorts::userBelongRooms() const {
    const core::IRoomList* list = m_manager.roomList();
    return list != nullptr ? list->userBelongRooms() : m_noRooms;
}

void PersonalPorts::exitMainRoom() {
    if (core::IRoomList* list = m_manager.roomList()) {
        list->exitMainRoom();
    }
}

// Takes over the delegate slot of the room that is current now, replacing what stood there. A room
// entered later needs another call; with no room nothing changes and the caller gets false.
bool PersonalPorts::attachKickOut() {
    room::Room* current = m_rooms.room();
    if (current == nullptr) {
        return false;
    }
    current->setRoomSessionExDelegate(m_listener.get());
    return true;
}

void PersonalPorts::querySubscribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) {
    if (core::AnchorService* service = anchors()) {
        (void)service->querySubcribedAnchorsBegin(begin, count);
    }
}

void PersonalPorts::queryMyAnchorsOnlineStatus() {
    if (core::AnchorService* service = anchors()) {
        service->queryMyAnchorsOnlineStatus();
    }
}

std::vector<core::UserInfo>& PersonalPorts::anchorsList() {
    core::AnchorService* service = anchors();
    return service != nullptr ? service->anchorsList() : m_noAnchors;
}

void PersonalPorts::changeTicket() {
    if (core::TicketService* service = tickets()) {
        (void)service->changeTicket();
    }
}

void PersonalPorts::queryTicket() {
    if (core::TicketService* service = tickets()) {
        (void)service->queryTicket();
    }
}

// Replaces a record that is still there; the old one is destroyed without fail() being called on
// it here.
void PersonalPorts::beginAccount(std::uint32_t uin) {
    m_accountStat =
        std::make_unique<stats::AccountStatInfo>(m_manager.environment().statsContext, m_manager.dva());
    m_accountStat->uin = uin;
    m_accountStat->begin();
}

// A creation normally carries on the record its query began. Where there is none, for instance
// after a bind without controllers, beginAccount() makes one for the own user, and begin() then
// runs twice: once in there and once below, with the creation's fields set.
void PersonalPorts::beginCreation(const std::string& name) {
    if (!m_accountStat) {
        beginAccount(ownUser().uin);
    }
    m_accountStat->created = true;
    m_accountStat->createName = name;
    m_accountStat->begin();
}

// The record stays in place after closing, so a beginCreation() that follows carries it on.
// Without a record the call does nothing.
void PersonalPorts::closeAccount(std::int32_t code, const std::string& cause) {
    if (m_accountStat) {
        m_accountStat->fail(code, cause);
    }
}

void PersonalPorts::event(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& properties) {
    // An event without keys goes out without a key-value set, not with an empty one.
    std::optional<stats::IDva::Properties> set;
    if (!properties.empty()) {
        set.emplace(properties.begin(), properties.end());
    }
    m_manager.dva().trackCustomKeyValueEvent(name, set);
}

void PersonalPorts::joinCounter(std::int32_t counter) {
    if (m_joinEvents != nullptr) {
        m_joinEvents->reportEvent(counter);
    }
}

// No handle is kept between the two calls: the name is all that links an end to its begin, so both
// have to pass the same one.
void PersonalPorts::timedEvent(const std::string& name, bool begin) {
    if (begin) {
        m_manager.dva().trackCustomKeyValueEventBegin(name, std::nullopt);
    } else {
        m_manager.dva().trackCustomKeyValueEventEnd(name, std::nullopt);
    }
}

// Returned by value: the caller holds a snapshot that later changes in the service do not touch.
std::vector<core::UserInfo> PersonalPorts::onlineAnchors() const {
    const core::AnchorService* service = anchors();
    return service != nullptr ? service->getOnlineAnchorList() : std::vector<core::UserInfo>{};
}

std::vector<core::UserInfo> PersonalPorts::offlineAnchors() const {
    const core::AnchorService* service = anchors();
    return service != nullptr ? service->getOfflineAnchorList() : std::vector<core::UserInfo>{};
}

void PersonalPorts::unSubscribeAnchor(std::uint32_t uin) {
    if (core::AnchorService* service = anchors()) {
        (void)service->unSubcribeAnchor(uin);
    }
}

// The service takes a whole user record here, where unSubscribeAnchor() passes the bare number;
// uin is the one field filled in.
void PersonalPorts::removeSubscribeAnchor(std::uint32_t uin) {
    if (core::AnchorService* service = anchors()) {
        core::UserInfo anchor;
        anchor.uin = uin;
        service->removeSubcribeAnchor(anchor);
    }
}

// Looked up on each call and not stored, because a later login may make another service. Null
// while no login has made one, so callers have to check.
core::AnchorService* PersonalPorts::anchors() const {
    return m_manager.account().anchorService();
}

core::TicketService* PersonalPorts::tickets() const {
    return m_manager.account().ticketService();
}

}  // namespace ports
