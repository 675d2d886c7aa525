#pragma once
// What the speaking screens (the free and mic-order panels, their action bars and the talk panel)
// call beyond the room screen's services: the voice engine's microphone, the room's mic order and
// hearts, profiles and user heads. Each getter answers none while its service does not exist.
// Listeners are handed over weakly. Main loop only.

#include <any>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/RoomDirectory.h"
#include "core/UserInfo.h"
#include "kit/AsyncImageLoader.h"
#include "room/RoomDelegates.h"

namespace roomui {

// The voice engine's microphone as the talk panel drives it.
class SpeakVoicePort {
public:
    virtual ~SpeakVoicePort() = default;
    virtual void startSpeak() = 0;
    virtual void stopSpeak() = 0;
    // Talk or listen audio session.
    virtual void enableSpeakMode(bool on) = 0;
    virtual void enableVAD(bool on) = 0;
    // 0 to 65535; 0 without an engine.
    [[nodiscard]] virtual std::int32_t getMicLevel() const = 0;
};

// The room's mic order, hearts and the user's rights in it.
class SpeakRoomPort {
public:
    virtual ~SpeakRoomPort() = default;
    // 0: the user may talk; other values name the rule that forbids it.
    [[nodiscard]] virtual std::int32_t checkAudioState() const = 0;
    // The user's type in the room (above 5: an administrator).
    [[nodiscard]] virtual std::uint32_t mineUserType() const = 0;
    [[nodiscard]] virtual bool isSelf(std::uint32_t uin) const = 0;
    virtual void offerHeartbeat(std::uint32_t uin, std::int32_t count) = 0;
    // Seconds of one turn on the mic.
    [[nodiscard]] virtual std::int32_t micTime() const = 0;
    [[nodiscard]] virtual std::uint32_t roomNum() const = 0;
    virtual void joinMicOrderList() = 0;
    virtual void exitMicOrderList() = 0;
    virtual void pullMicOrderList(std::int32_t page) = 0;
    virtual void pullMicOrderState(const std::vector<std::uint8_t>& stateIds) = 0;
    virtual void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) = 0;
    virtual void setMicDelegate(std::weak_ptr<room::MicDelegate> delegate) = 0;
    virtual void addMicServiceDelegate(std::weak_ptr<room::MicDelegateEx> delegate) = 0;
    virtual void removeMicServiceDelegate(const room::MicDelegateEx* delegate) = 0;
    // The room's fan-out (member state, member info, heart results).
    virtual void addRoomEventListener(std::weak_ptr<room::RoomEventListener> listener) = 0;
    virtual void removeRoomEventListener(const room::RoomEventListener* listener) = 0;
    // The text colour (0xAARRGGBB) of the lines the user says from now on.
    virtual void setChatColor(std::uint32_t color) = 0;
};

// Answers of the profile queries.
class ProfileListener {
public:
    virtual ~ProfileListener() = default;
    virtual void onBatchOtherInfoResult(const std::vector<core::UserInfo>& /*users*/) {}
    virtual void onBatchQueryRoomMemberInfo(std::uint32_t /*roomId*/,
                                            const std::vector<core::RoomMemberInfo>& /*members*/) {}
};

class ProfilePort {
public:
    virtual ~ProfilePort() = default;
    [[nodiscard]] virtual core::UserInfo ownUser() const = 0;
    // The account's profile query; answers go to every listener.
    virtual void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) = 0;
    // The room list's member query of the main room.
    virtual void batchQueryOtherUserInfoInRoom(std::uint32_t mainRoomId,
                                               const std::vector<std::uint32_t>& uins) = 0;
    virtual void addListener(std::weak_ptr<ProfileListener> listener) = 0;
    virtual void removeListener(const ProfileListener* listener) = 0;
};

// The user-head cache.
class HeadImagePort {
public:
    virtual ~HeadImagePort() = default;
    // The cached head when it is current; else a download to the callback, and meanwhile the old
    // file's picture when local files are allowed. A head at hand may be answered at once; the
    // file cache answers none and hands its pictures to the callback's onCachedImage.
    virtual kit::PictureHandle loadImage(std::string_view key, std::uint32_t stamp, bool needLocalFile,
                                         std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) = 0;
    virtual void addValue(std::string_view value, std::string_view key) = 0;
    // The head downloaded for the key, read from its cache file without its alpha; the file is
    // rewritten opaque. None when the file is no picture that reads so (not a PNG, say).
    virtual kit::PictureHandle opaqueHead(std::string_view key) = 0;
};

class SpeakServices {
public:
    virtual ~SpeakServices() = default;
    [[nodiscard]] virtual SpeakRoomPort* speakRoom() = 0;
    [[nodiscard]] virtual SpeakVoicePort* voice() = 0;
    [[nodiscard]] virtual ProfilePort& profiles() = 0;
    [[nodiscard]] virtual HeadImagePort& heads() = 0;
};

}  // namespace roomui
