#pragma once
// What the personal centre asks of the account, room-list, anchor, ticket and push services. Main
// loop only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/RoomModels.h"
#include "core/UserInfo.h"

namespace hall {

// Answers come back through the screen's on... methods.
class PersonalServices {
public:
    virtual ~PersonalServices() = default;
    // The signed-in user's record; the screen writes the nickname of a created account into it.
    [[nodiscard]] virtual core::UserInfo& ownUser() = 0;
    [[nodiscard]] virtual std::int32_t sessionState() const = 0;
    virtual void queryAccount(std::uint32_t uin) = 0;
    virtual void createAccount(std::int32_t sex, const std::string& name, std::uint32_t logoTimeStamp) = 0;
    virtual void queryPushMsg(std::int64_t msgid) = 0;
    virtual void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) = 0;

    virtual void queryUserRoomInfo(std::uint32_t start, std::uint32_t uin,
                                   const std::vector<std::uint32_t>& properties) = 0;
    virtual void batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) = 0;
    virtual void clearBelongRooms() = 0;
    [[nodiscard]] virtual const std::vector<core::RoomInfo>& userBelongRooms() const = 0;
    virtual void exitMainRoom() = 0;
    // Makes the screen the current room's kick-out delegate; false when there is no room.
    virtual bool attachKickOut() = 0;

    virtual void querySubscribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) = 0;
    virtual void queryMyAnchorsOnlineStatus() = 0;
    [[nodiscard]] virtual std::vector<core::UserInfo>& anchorsList() = 0;

    virtual void changeTicket() = 0;
    virtual void queryTicket() = 0;

    [[nodiscard]] virtual bool isHaveNew() const = 0;
    virtual void setIsHaveNew(bool haveNew) = 0;
    [[nodiscard]] virtual bool isNeedPush() const = 0;
    [[nodiscard]] virtual std::int64_t pushMsgid() const = 0;
};

}  // namespace hall
