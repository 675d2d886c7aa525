#pragma once
// What the room details, the sub-room tree and the member list need beyond the room screen's
// services, behind one narrow interface (an adapter forwards to the real objects, the tests' fake
// records), and the one function that applies a sub-room's properties to the room. Main loop only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "core/RoomDirectory.h"
#include "core/TransferData.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "roomui/common/RoomServices.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/password/AskPasswordController.h"

namespace roomui {

// The properties a sub-room query asks, in the order the server expects them.
inline constexpr std::array<std::uint8_t, 14> kSubRoomPropertyIds{30, 10, 109, 60, 13, 36, 108,
                                                                  37, 38, 43,  32, 33, 34, 143};
// The server's text for a refused password; matched whole, nothing else means a wrong password.
inline constexpr std::string_view kWrongPasswordCause = "进入房间失败，您输入的密码错误";
inline constexpr std::string_view kJoinTimeoutCause = "进房超时";
inline constexpr std::string_view kJoinFailedCause = "进房失败";
inline constexpr std::int32_t kJoinTimeoutResult = 111;
inline constexpr platform::Millis kSubRoomJoinTimeout{5000};
inline constexpr std::int32_t kToastSeconds = 2;

class SubRoomServices {
public:
    virtual ~SubRoomServices() = default;
    // The password goes as typed; the directory digests it for the wire.
    virtual void joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                             std::weak_ptr<core::JoinDelegate> delegate) = 0;
    virtual void queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                               std::uint32_t seq) = 0;
    virtual void queryAdminRightsInRoom(std::uint32_t mainRoomId) = 0;
    [[nodiscard]] virtual std::size_t favorRoomCount() const = 0;
    virtual void setRoomFavor(std::uint32_t roomId, bool favor) = 0;
    // The visited sub-rooms of the main room, newest first, at most five.
    [[nodiscard]] virtual std::vector<core::RoomInfo> lastVisitSubRooms(std::uint32_t mainRoomId) = 0;
    // Counts one join along an entry path of the join statistics.
    virtual void reportJoinPath(std::int32_t path) = 0;
    // The room's event fan-out (property, count and member broadcasts).
    virtual void addRoomEventListener(const std::shared_ptr<room::RoomEventListener>& listener) = 0;
    virtual void removeRoomEventListener(const room::RoomEventListener* listener) = 0;

    // The member list's sources.
    virtual void pullRoomUserList(std::uint32_t uin, std::int32_t pageId, std::int32_t sequence) = 0;
    [[nodiscard]] virtual std::optional<core::RoomMemberInfo> ownMember() const = 0;
    // The own head as the account knows it.
    [[nodiscard]] virtual std::optional<std::string> ownHeadUrl() const = 0;
    [[nodiscard]] virtual std::uint32_t ownHeadTimestamp() const = 0;
    virtual void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) = 0;
    virtual void addAccountListener(const std::shared_ptr<core::AccountDelegate>& listener) = 0;
    virtual void removeAccountListener(const core::AccountDelegate* listener) = 0;
    // The room's single session slot; none clears it.
    virtual void setRoomSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) = 0;
};

// Applies a sub-room's property reply to the room and its state record ("Interval" 0 is the
// default 300 seconds), stamps the sub-room record's visit time and stores the visit. The room
// screen, the details and the tree all use it, so the three agree on every key.
void applySubRoomProperties(RoomPort& room, const core::TransferData& info, std::uint32_t nowSeconds,
                            DatabasePort* database);

// The reply of one property in a TransferData of the property query, when present.
[[nodiscard]] const core::TLV* roomProperty(const core::TransferData& info, std::string_view key);

// What the details and the tree are made with; everything outlives them.
struct SubRoomScreenEnvironment {
    platform::Loop& loop;
    InterfaceManagerPort& services;
    SubRoomServices& subRooms;
    kit::Navigator& navigator;
    kit::Dialogs& dialogs;
    const platform::WallClock& wallClock;
};

// A finished move: the room screen rebuilds its panels the next time it shows, and the screen that
// moved the user closes.
void completeSubRoomMove(const std::weak_ptr<RoomScreen>& roomScreen, kit::Navigator& navigator);

// The password dialog over the window, answering the delegate when confirmed.
inline void presentAskPassword(kit::Navigator& navigator,
                               const std::shared_ptr<AskPasswordDelegate>& delegate) {
    navigator.present(AskPasswordRoute{delegate});
}

}  // namespace roomui
