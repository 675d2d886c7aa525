#pragma once
// The personal centre's view of the client's services: the account, the room list, the anchor
// and ticket services of the login, the current room's kick-out slot and the statistics; and the
// listener that hands the services' answers to the screen's controllers while it is there, on the
// services of whichever login made them last. Main loop only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/AnchorService.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/SectionGridController.h"
#include "ports/SessionListeners.h"
#include "room/RoomDelegates.h"
#include "stats/JoinEventReport.h"
#include "stats/StatInfo.h"

namespace ports {

class PersonalPorts final : public hall::PersonalServices,
                            public hall::PersonalStats,
                            public hall::AnchorGridService {
public:
    // push: the application's push state; none: nothing is ever unread or waiting.
    PersonalPorts(core::InterfaceManager& manager, client::RoomSession& rooms,
                  stats::JoinEventReport* joinEvents, core::PushManager* push);
    ~PersonalPorts() override;
    PersonalPorts(const PersonalPorts&) = delete;
    PersonalPorts& operator=(const PersonalPorts&) = delete;

    // The screen's controllers, or none when it goes: the services' answers reach them meanwhile.
    void bind(hall::PersonalControllers controllers);

    // PersonalServices
    [[nodiscard]] core::UserInfo& ownUser() override { return m_manager.account().getUserInfo(); }
    [[nodiscard]] std::int32_t sessionState() const override;
    void queryAccount(std::uint32_t uin) override { (void)m_manager.account().queryAccount(uin); }
    void createAccount(std::int32_t sex, const std::string& name, std::uint32_t logoTimeStamp) override;
    void queryPushMsg(std::int64_t msgid) override;
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override;
    void queryUserRoomInfo(std::uint32_t start, std::uint32_t uin,
                           const std::vector<std::uint32_t>& properties) override;
    void batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) override;
    void clearBelongRooms() override;
    [[nodiscard]] const std::vector<core::RoomInfo>& userBelongRooms() const override;
    void exitMainRoom() override;
    bool attachKickOut() override;
    void querySubscribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) override;
    void queryMyAnchorsOnlineStatus() override;
    [[nodiscard]] std::vector<core::UserInfo>& anchorsList() override;
    void changeTicket() override;
    void queryTicket() override;
    [[nodiscard]] bool isHaveNew() const override { return m_push != nullptr && m_push->isHaveNew(); }
    void setIsHaveNew(bool haveNew) override;
    [[nodiscard]] bool isNeedPush() const override { return m_push != nullptr && m_push->isNeedPush(); }
    [[nodiscard]] std::int64_t pushMsgid() const override { return m_push != nullptr ? m_push->msgid() : 0; }

    // PersonalStats
    void beginAccount(std::uint32_t uin) override;
    void beginCreation(const std::string& name) override;
    void closeAccount(std::int32_t code, const std::string& cause) override;
    void event(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& properties) override;
    void joinCounter(std::int32_t counter) override;
    void timedEvent(const std::string& name, bool begin) override;

    // AnchorGridService
    [[nodiscard]] std::vector<core::UserInfo> onlineAnchors() const override;
    [[nodiscard]] std::vector<core::UserInfo> offlineAnchors() const override;
    void unSubscribeAnchor(std::uint32_t uin) override;
    void removeSubscribeAnchor(std::uint32_t uin) override;

private:
    class Listener;

    [[nodiscard]] core::AnchorService* anchors() const;
    [[nodiscard]] core::TicketService* tickets() const;

    core::InterfaceManager& m_manager;
    client::RoomSession& m_rooms;
    stats::JoinEventReport* m_joinEvents;
    core::PushManager* m_push;
    std::unique_ptr<stats::AccountStatInfo> m_accountStat;
    std::shared_ptr<Listener> m_listener;
    SessionListeners m_session;
    // Stands in for the anchor list while no login has made the anchor service.
    std::vector<core::UserInfo> m_noAnchors;
    std::vector<core::RoomInfo> m_noRooms;
};

}  // namespace ports
