#pragma once
// What the room screens call on the session's services, each behind a narrow interface: adapters
// forward to the real objects, the tests' recording fakes fire the callbacks. Every delegate is
// handed over weakly, so a screen that is gone is never called. Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RoomDirectory.h"
#include "core/RoomModels.h"
#include "core/TransferData.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "room/VoiceManager.h"

namespace roomui {

using Bytes = std::vector<std::uint8_t>;

// The room session of the joined sub-room.
class RoomPort {
public:
    virtual ~RoomPort() = default;
    [[nodiscard]] virtual core::RoomInfo mainRoomInfo() const = 0;
    virtual void setMainRoomInfo(const core::RoomInfo& info) = 0;
    [[nodiscard]] virtual core::RoomInfo subRoomInfo() const = 0;
    virtual void setSubRoomInfo(const core::RoomInfo& info) = 0;
    [[nodiscard]] virtual room::RoomStateInfo& stateInfo() = 0;
    [[nodiscard]] virtual room::RoomSessionInfo& sessionInfo() = 0;
    [[nodiscard]] virtual std::int32_t mode() const = 0;
    [[nodiscard]] virtual std::int32_t micMode() const = 0;
    virtual void setMicMode(std::int32_t micMode) = 0;
    virtual void setMicTime(std::int32_t seconds) = 0;
    virtual void setCodecAbility(std::int32_t codecAbility) = 0;
    [[nodiscard]] virtual bool hasAudioConfig() const = 0;
    virtual void queryRoomState(std::uint32_t subRoomId, std::weak_ptr<room::SpeakModeDelegate> delegate) = 0;
    virtual void joinVoiceServer() = 0;
    // The own member state flag on the server (387/13).
    virtual void setUserState(std::uint32_t subRoomId, std::uint32_t flag) = 0;
    // Asks the online numbers of the main room's sub-rooms (the current one comes to onPullMyRoomNum).
    virtual void querySubRoomsOnlineCount() = 0;
    virtual void setMemberDelegate(std::weak_ptr<room::MemberDelegate> delegate) = 0;
    virtual void setRoomChangeDelegate(std::weak_ptr<room::RoomChangeDelegate> delegate) = 0;
    virtual void setRoomSessionExDelegate(std::weak_ptr<room::RoomSessionExDelegate> delegate) = 0;

    [[nodiscard]] std::uint32_t mainRoomId() const { return mainRoomInfo().roomId; }
    [[nodiscard]] std::uint32_t subRoomId() const { return subRoomInfo().roomId; }
    // The main room's short number; 0 when it has none.
    [[nodiscard]] std::int32_t roomShortId() const {
        return static_cast<std::int32_t>(mainRoomInfo().roomShortId);
    }
    [[nodiscard]] std::string mainRoomName() const { return mainRoomInfo().name.value_or(""); }
    [[nodiscard]] bool isPending() { return sessionInfo().isPending; }
};

// The room directory: joins, leaving, the property and address queries, the away state.
class RoomListPort {
public:
    virtual ~RoomListPort() = default;
    virtual void joinMainRoom(std::uint32_t mainRoomId, std::weak_ptr<core::JoinDelegate> delegate) = 0;
    virtual void joinMainRoomUseShortId(const std::string& shortId,
                                        std::weak_ptr<core::JoinDelegate> delegate) = 0;
    virtual void joinDstRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId,
                             std::weak_ptr<core::JoinDelegate> delegate) = 0;
    // Entry type 2 is a transfer: the signature travels as the password bytes.
    virtual void joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, std::uint32_t entryType,
                             const Bytes& password, std::weak_ptr<core::JoinDelegate> delegate) = 0;
    virtual void setJoinDelegate(std::weak_ptr<core::JoinDelegate> delegate) = 0;
    virtual void exitMainRoom() = 0;
    virtual void enterRoomResult(std::int32_t code, const std::string& cause, std::int32_t mode) = 0;
    virtual void queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& propertyIds) = 0;
    virtual void updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                                const std::optional<std::string>& name, std::uint32_t logoTimestamp) = 0;
    virtual void queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) = 0;
    virtual void pullVideoUrlNew(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
    virtual void pendingProxy(bool away) = 0;
    [[nodiscard]] virtual bool isRoomKeeped(std::uint32_t roomId) const = 0;
    virtual void addListener(const std::shared_ptr<core::RoomListListener>& listener) = 0;
    virtual void removeListener(const core::RoomListListener* listener) = 0;
};

class AccountPort {
public:
    virtual ~AccountPort() = default;
    static constexpr std::int32_t kInRoom = 2;
    // 0 logged out, 1 on the proxy, 2 in a room.
    [[nodiscard]] virtual std::int32_t sessionState() const = 0;
    [[nodiscard]] virtual std::uint32_t uin() const = 0;
    [[nodiscard]] virtual bool voiceMuteFlag() const = 0;
};

class VoiceManagerPort {
public:
    virtual ~VoiceManagerPort() = default;
    virtual void onChangeModeOrCodec() = 0;
    // Where the speaking events go; none clears it.
    virtual void setDelegate(std::weak_ptr<room::VoiceDelegate> delegate) = 0;
};

class VideoManagerPort {
public:
    virtual ~VideoManagerPort() = default;
    virtual void stop() = 0;
};

class ConfigPort {
public:
    virtual ~ConfigPort() = default;
    // 3: the mobile network may be used without asking.
    [[nodiscard]] virtual std::int32_t videoNetworkMode() const = 0;
    [[nodiscard]] virtual std::int32_t audioNetworkMode() const = 0;
};

class DatabasePort {
public:
    virtual ~DatabasePort() = default;
    virtual void insertVisitRoom(const core::RoomInfo& room) = 0;
};

class QuickHistoryPort {
public:
    virtual ~QuickHistoryPort() = default;
    virtual void setRecordWithShortId(std::uint64_t shortId, std::uint64_t roomId,
                                      const std::string& name) = 0;
};

class DvaPort {
public:
    virtual ~DvaPort() = default;
    virtual void notifyRoomTypeBegin(std::int32_t micMode) = 0;
    virtual void trackCustomKeyValueEvent(
        const std::string& event,
        const std::optional<std::vector<std::pair<std::string, std::string>>>& properties) = 0;
};

// The hall's reachability watcher: 0 not reachable, 1 mobile network, 2 Wi-Fi.
class ReachabilityPort {
public:
    virtual ~ReachabilityPort() = default;
    [[nodiscard]] virtual std::int32_t currentReachabilityStatus() const = 0;
};

// The process-wide mobile-data answer: 0 never asked, 1 declined, 2 allowed.
class WwanAnswerPort {
public:
    virtual ~WwanAnswerPort() = default;
    [[nodiscard]] virtual std::int32_t value() const = 0;
    virtual void set(std::int32_t answer) = 0;
};

// The service locator as the room screens see it: each getter answers none while the service does
// not exist (no room outside a room, no voice manager without a voice session, no room list before
// login), so every caller copes with none.
class InterfaceManagerPort {
public:
    virtual ~InterfaceManagerPort() = default;
    [[nodiscard]] virtual RoomPort* room() = 0;
    [[nodiscard]] virtual RoomListPort* roomList() = 0;
    [[nodiscard]] virtual AccountPort* account() = 0;
    [[nodiscard]] virtual VoiceManagerPort* voiceManager() = 0;
    [[nodiscard]] virtual VideoManagerPort* videoManager() = 0;
    [[nodiscard]] virtual DatabasePort* database() = 0;
    [[nodiscard]] virtual DvaPort* dva() = 0;
    // The hall's reachability through its channel delegate; none without a channel delegate.
    [[nodiscard]] virtual ReachabilityPort* channelReachability() = 0;
    [[nodiscard]] virtual ConfigPort& config() = 0;
    [[nodiscard]] virtual QuickHistoryPort& quickHistory() = 0;
    [[nodiscard]] virtual WwanAnswerPort& wwanAnswer() = 0;
};

}  // namespace roomui
