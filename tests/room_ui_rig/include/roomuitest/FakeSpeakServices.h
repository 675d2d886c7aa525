/*
 * Test doubles for the ports of the speaking screens, gathered in one bundle that hands them out
 * by pointer or reference. Commands become text lines in a single log, so a test can check the
 * order of calls across ports, while plain queries answer from public fields and leave no line.
 * Nothing calls back by itself: a test fires the answers through fanOut, tell or the kept weak
 * pointers. The log is held by reference and must outlive the fakes.
 */
#pragma once
// Recording fakes of the speaking screens' services: they write their calls to the shared call log
// of FakeServices and keep the listeners they were handed, so a test fires the callbacks the real
// objects would.

#include <algorithm>
#include <any>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "roomui/common/SpeakServices.h"
#include "roomui/talk/VoiceController.h"
#include "roomuitest/FakeRoomServices.h"

namespace roomuitest {

// The comma goes in front of each number except the first, told by the text still being empty: 5
// and 6 give "5,6". An empty list gives an empty text, so a log line built from it ends in a
// space.
inline std::string joinUins(const std::vector<std::uint32_t>& uins) {
    std::string text;
    for (auto uin : uins) {
        text += (text.empty() ? "" : ",") + std::to_string(uin);
    }
    return text;
}

// The voice engine's calls of the log, in order.
inline std::vector<std::string> voiceCalls(const CallLog& log) {
    std::vector<std::string> calls;
    for (const auto& line : log) {
        // Searching backwards from position 0 can match at the very start or not at all, which
        // makes this a prefix test.
        if (line.rfind("voice.", 0) == 0) {
            calls.push_back(line);
        }
    }
    return calls;
}

// Its lines share the "voice." prefix that voiceCalls filters on, so a new method here needs the
// same prefix to be picked up.
class FakeSpeakVoice final : public roomui::SpeakVoicePort {
public:
    explicit FakeSpeakVoice(CallLog& log) : m_log(log) {}
    void startSpeak() override { m_log.push_back("voice.startSpeak"); }
    void stopSpeak() override { m_log.push_back("voice.stopSpeak"); }
    void enableSpeakMode(bool on) override {
        m_log.push_back(std::string("voice.enableSpeakMode ") + (on ? "1" : "0"));
    }
    void enableVAD(bool on) override { m_log.push_back(std::string("voice.enableVAD ") + (on ? "1" : "0")); }
    // Reading the level leaves no line, so polling it does not disturb an expected list of calls.
    std::int32_t getMicLevel() const override { return level; }
    std::int32_t level = 0;

private:
    CallLog& m_log;
};

// Room double whose state is set through the public fields. Registering a delegate or listener is
// not logged; a test looks at the kept pointers instead.
class FakeSpeakRoom final : public roomui::SpeakRoomPort {
public:
    explicit FakeSpeakRoom(CallLog& log) : m_log(log) {}
    std::int32_t checkAudioState() const override { return audioState; }
    std::uint32_t mineUserType() const override { return userType; }
    // Compares with ownUin, which starts at the same 10001 as the user in FakeProfiles. A test
    // that changes one has to change the other for the two to keep agreeing.
    bool isSelf(std::uint32_t uin) const override { return uin == ownUin; }
    void offerHeartbeat(std::uint32_t uin, std::int32_t count) override {
        m_log.push_back("room.offerHeartbeat " + std::to_string(uin) + " " + std::to_string(count));
    }
    std::int32_t micTime() const override { return micSeconds; }
    std::uint32_t roomNum() const override { return online; }
    void joinMicOrderList() override { m_log.push_back("room.joinMicOrderList"); }
    void setChatColor(std::uint32_t color) override {
        // Eight hex digits and the closing null fill the buffer exactly, and a 32-bit colour never
        // needs more: 0xFF8000 is logged as "00FF8000".
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", color);
        m_log.push_back(std::string("room.setChatColor ") + hex);
    }
    void exitMicOrderList() override { m_log.push_back("room.exitMicOrderList"); }
    void pullMicOrderList(std::int32_t page) override {
        m_log.push_back("room.pullMicOrderList " + std::to_string(page));
    }
    void pullMicOrderState(const std::vector<std::uint8_t>& ids) override {
        m_log.push_back("room.pullMicOrderState " + joinIds(ids));
    }
    // A single slot: a later call replaces the earlier delegate, and an empty pointer clears it.
    void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override {
        sessionDelegate = std::move(delegate);
    }
    void setMicDelegate(std::weak_ptr<room::MicDelegate> delegate) override {
        micDelegate = std::move(delegate);
    }
    // Unlike the two setters above, this appends, so adding the same delegate twice leaves two
    // entries until a removal drops both.
    void addMicServiceDelegate(std::weak_ptr<room::MicDelegateEx> delegate) override {
        micServiceDelegates.push_back(std::move(delegate));
    }
    void removeMicServiceDelegate(const room::MicDelegateEx* delegate) override {
        // Entries are weak, so each is locked to compare addresses, and expired ones go in the
        // same pass. That also covers a removal made from the delegate's own destructor, when its
        // weak pointer can no longer be locked.
        std::erase_if(micServiceDelegates, [delegate](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == delegate;
        });
    }
    void addRoomEventListener(std::weak_ptr<room::RoomEventListener> listener) override {
        listeners.push_back(std::move(listener));
    }
    void removeRoomEventListener(const room::RoomEventListener* listener) override {
        std::erase_if(listeners, [listener](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == listener;
        });
    }
    // Calls fn on each listener that is still alive. The loop runs over a copy, so a callback may
    // add or remove listeners without breaking the iteration; one added meanwhile waits for the
    // next call, and one removed meanwhile is still called if it lives. The locked pointer keeps
    // the listener alive while fn runs.
    template <class Fn>
    void fanOut(Fn&& fn) {
        for (const auto& weak : std::vector(listeners)) {
            if (auto listener = weak.lock()) {
                fn(*listener);
            }
        }
    }

    std::int32_t audioState = 0;
    std::uint32_t userType = 0;
    std::uint32_t ownUin = 10001;
    std::int32_t micSeconds = 120;
    std::uint32_t online = 3;
    std::weak_ptr<room::RoomSessionDelegate> sessionDelegate;
    std::weak_ptr<room::MicDelegate> micDelegate;
    std::vector<std::weak_ptr<room::MicDelegateEx>> micServiceDelegates;
    std::vector<std::weak_ptr<room::RoomEventListener>> listeners;

private:
    CallLog& m_log;
};

// The batch queries merely log what was asked. A test supplies the reply by calling tell with the
// listener method to fire.
class FakeProfiles final : public roomui::ProfilePort {
public:
    explicit FakeProfiles(CallLog& log) : m_log(log) {}
    core::UserInfo ownUser() const override { return own; }
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override {
        m_log.push_back("account.batchQueryOtherUserInfo " + joinUins(uins));
    }
    void batchQueryOtherUserInfoInRoom(std::uint32_t mainRoomId,
                                       const std::vector<std::uint32_t>& uins) override {
        // For main room 1000 and users 5 and 6 the line ends in "1000 5,6". The prefix differs
        // from that of the query without a room, so a test can tell which route was taken.
        m_log.push_back("roomList.batchQueryOtherUserInfoInRoom " + std::to_string(mainRoomId) + " " +
                        joinUins(uins));
    }
    void addListener(std::weak_ptr<roomui::ProfileListener> listener) override {
        listeners.push_back(std::move(listener));
    }
    void removeListener(const roomui::ProfileListener* listener) override {
        std::erase_if(listeners, [listener](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == listener;
        });
    }
    template <class Fn>
    void tell(Fn&& fn) {
        for (const auto& weak : std::vector(listeners)) {
            if (auto listener = weak.lock()) {
                fn(*listener);
            }
        }
    }

    // The lambda is called on the spot to fill a default user; the fields it does not set keep the
    // defaults of UserInfo.
    core::UserInfo own = [] {
        core::UserInfo user;
        user.uin = 10001;
        user.nickname = "我自己";
        user.headlogo = "own-head";
        user.headtimestamp = 7;
        return user;
    }();
    std::vector<std::weak_ptr<roomui::ProfileListener>> listeners;

private:
    CallLog& m_log;
};

// A picture of a given name, so a test can tell which head a view shows.
class NamedPicture final : public kit::Picture {
public:
    explicit NamedPicture(std::string name) : name(std::move(name)) {}
    int width() const override { return 64; }
    int height() const override { return 64; }
    std::string name;
};

// The cast yields null both for an empty handle and for a picture of another type, so either gives
// an empty name.
inline std::string pictureName(const kit::PictureHandle& picture) {
    const auto* named = dynamic_cast<const NamedPicture*>(picture.get());
    return named != nullptr ? named->name : "";
}

class FakeHeads final : public roomui::HeadImagePort {
public:
    explicit FakeHeads(CallLog& log) : m_log(log) {}
    // The unnamed flag is neither used nor logged. Callback and tag are overwritten by each call,
    // even when the picture is answered from the cache, so a test with several loads can reach
    // just the last one.
    kit::PictureHandle loadImage(std::string_view key, std::uint32_t stamp, bool,
                                 std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) override {
        m_log.push_back("heads.loadImage " + std::string(key) + " " + std::to_string(stamp));
        lastCallback = std::move(callback);
        lastTag = std::move(tag);
        const auto found = cached.find(std::string(key));
        // A miss returns null, after which a test can deliver the head through lastCallback. A hit
        // builds a new picture each time, so compare pictures by name rather than by pointer.
        return found != cached.end() ? std::make_shared<NamedPicture>(found->second) : nullptr;
    }
    // Logs the value before the key and stores nothing: a later loadImage for that key still
    // misses unless the test fills the cached map.
    void addValue(std::string_view value, std::string_view key) override {
        m_log.push_back("heads.addValue " + std::string(value) + " " + std::string(key));
    }
    kit::PictureHandle opaqueHead(std::string_view key) override {
        m_log.push_back("heads.opaqueHead " + std::string(key));
        const auto found = opaque.find(std::string(key));
        return found != opaque.end() ? std::make_shared<NamedPicture>(found->second) : nullptr;
    }
    // Heads answered at once, by key.
    std::map<std::string, std::string> cached;
    // Cache files that read without alpha, by key: the picture they give.
    std::map<std::string, std::string> opaque;
    // Weak, so it has to be locked before use and comes back empty once the requester is gone.
    std::weak_ptr<kit::AsyncImageCallback> lastCallback;
    std::any lastTag;

private:
    CallLog& m_log;
};

class FakeSpeakServices final : public roomui::SpeakServices {
public:
    explicit FakeSpeakServices(CallLog& log)
        : voiceFake(log), roomFake(log), profileFake(log), headsFake(log) {}
    // Clearing the flag makes the port null for the screens, while the fake itself stays reachable
    // to the test with its listeners and settings intact.
    roomui::SpeakRoomPort* speakRoom() override { return hasRoom ? &roomFake : nullptr; }
    roomui::SpeakVoicePort* voice() override { return hasVoice ? &voiceFake : nullptr; }
    roomui::ProfilePort& profiles() override { return profileFake; }
    roomui::HeadImagePort& heads() override { return headsFake; }

    FakeSpeakVoice voiceFake;
    FakeSpeakRoom roomFake;
    FakeProfiles profileFake;
    FakeHeads headsFake;
    bool hasRoom = true;
    bool hasVoice = true;
};

// Records the talk panels shown and closed.
class FakeVoiceHost final : public roomui::VoicePanelHost {
public:
    explicit FakeVoiceHost(CallLog& log) : m_log(log) {}
    void presentVoicePanel(const std::shared_ptr<roomui::VoiceController>& panel) override {
        m_log.push_back("host.present");
        // A strong reference: the host keeps the panel alive until it is dismissed or another one
        // is presented.
        shown = panel;
    }
    void dismissVoicePanel(const roomui::VoiceController& panel) override {
        m_log.push_back("host.dismiss");
        // Each dismissal is logged, but the slot is emptied just for the panel it holds. If A is
        // dismissed after B was presented, B stays shown.
        if (shown.get() == &panel) {
            shown.reset();
        }
    }
    std::shared_ptr<roomui::VoiceController> shown;

private:
    CallLog& m_log;
};

}  // namespace roomuitest
