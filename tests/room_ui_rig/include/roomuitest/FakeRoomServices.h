/*
 * Stands in for the service locator and the services behind it, so a screen can run with no real
 * room, list or voice engine. FakeServices owns one log and hands it by reference to the room,
 * room list, voice and video fakes; the other services keep plain values or their own lists and do
 * not appear in that log. No fake answers a request by itself: it stores the weak delegate, and
 * the test locks it and calls it back. Plain fields such as state, mainInfo or hasRoom are set by
 * the test to shape what the screen sees.
 */
#pragma once
// Recording fakes of the services the room screens call. Every fake writes its calls, in order, to
// one shared log of text lines ("roomList.joinMainRoom 1000"), so a test can check the order across
// services; each keeps the delegates it was handed, so a test can fire the callbacks the real
// object would.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "roomui/common/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomuitest {

using CallLog = std::vector<std::string>;

// Ids separated by commas: {1, 2, 10} gives "1,2,10" and an empty list gives an empty string.
inline std::string joinIds(const std::vector<std::uint8_t>& ids) {
    std::string text;
    for (auto id : ids) {
        // The comma is added only when something is already there, so none leads the text.
        // std::to_string writes the byte as a number, not as a character.
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return text;
}

// Requests to the server side are logged, while plain setters only store their value. A test
// checks those through the fields, not through the log.
class FakeRoom final : public roomui::RoomPort {
public:
    explicit FakeRoom(CallLog& log) : m_log(log) {}
    // Returned by value: a change to the result reaches the fake only through setMainRoomInfo.
    core::RoomInfo mainRoomInfo() const override { return mainInfo; }
    void setMainRoomInfo(const core::RoomInfo& info) override { mainInfo = info; }
    core::RoomInfo subRoomInfo() const override { return subInfo; }
    void setSubRoomInfo(const core::RoomInfo& info) override { subInfo = info; }
    // Returned by reference, unlike the room infos, so what the screen writes shows up in state at
    // once.
    room::RoomStateInfo& stateInfo() override { return state; }
    room::RoomSessionInfo& sessionInfo() override { return session; }
    std::int32_t mode() const override { return roomMode; }
    // Reads the same field that setMicMode writes. The value of mode() is separate and has no
    // setter here, so a test assigns roomMode directly.
    std::int32_t micMode() const override { return speakMode; }
    void setMicMode(std::int32_t value) override { speakMode = value; }
    void setMicTime(std::int32_t seconds) override { micTime = seconds; }
    void setCodecAbility(std::int32_t value) override { codecAbility = value; }
    bool hasAudioConfig() const override { return audioConfig; }
    void setUserState(std::uint32_t roomId, std::uint32_t flag) override {
        m_log.push_back("room.setUserState " + std::to_string(roomId) + " " + std::to_string(flag));
    }
    void queryRoomState(std::uint32_t roomId, std::weak_ptr<room::SpeakModeDelegate> delegate) override {
        m_log.push_back("room.queryRoomState " + std::to_string(roomId));
        // Nothing is answered here; the test calls the stored delegate when it wants the reply to
        // arrive.
        stateDelegate = std::move(delegate);
    }
    void joinVoiceServer() override { m_log.push_back("room.joinVoiceServer"); }
    void querySubRoomsOnlineCount() override { m_log.push_back("room.querySubRoomsOnlineCount"); }
    void setMemberDelegate(std::weak_ptr<room::MemberDelegate> delegate) override {
        memberDelegate = std::move(delegate);
    }
    void setRoomChangeDelegate(std::weak_ptr<room::RoomChangeDelegate> delegate) override {
        changeDelegate = std::move(delegate);
    }
    void setRoomSessionExDelegate(std::weak_ptr<room::RoomSessionExDelegate> delegate) override {
        sessionDelegate = std::move(delegate);
    }

    // Fills in the id and the name only; the other fields of the record keep their defaults.
    static core::RoomInfo record(std::uint32_t id, const char* name) {
        core::RoomInfo info;
        info.roomId = id;
        info.name = name;
        return info;
    }
    core::RoomInfo mainInfo = record(1000, "room");
    core::RoomInfo subInfo = record(2000, "sub-room");
    room::RoomStateInfo state;
    room::RoomSessionInfo session;
    std::int32_t roomMode = 0;
    std::int32_t speakMode = 0;
    std::int32_t micTime = 0;
    std::int32_t codecAbility = 0;
    bool audioConfig = false;
    std::weak_ptr<room::SpeakModeDelegate> stateDelegate;
    std::weak_ptr<room::RoomChangeDelegate> changeDelegate;
    std::weak_ptr<room::MemberDelegate> memberDelegate;
    std::weak_ptr<room::RoomSessionExDelegate> sessionDelegate;

private:
    CallLog& m_log;
};

// The four join calls and setJoinDelegate share one joinDelegate field, so the latest call decides
// who gets the join callbacks.
class FakeRoomList final : public roomui::RoomListPort {
public:
    explicit FakeRoomList(CallLog& log) : m_log(log) {}
    void joinMainRoom(std::uint32_t id, std::weak_ptr<core::JoinDelegate> delegate) override {
        m_log.push_back("roomList.joinMainRoom " + std::to_string(id));
        joinDelegate = std::move(delegate);
    }
    void joinMainRoomUseShortId(const std::string& shortId,
                                std::weak_ptr<core::JoinDelegate> delegate) override {
        m_log.push_back("roomList.joinMainRoomUseShortId " + shortId);
        joinDelegate = std::move(delegate);
    }
    void joinDstRoom(std::uint32_t mainId, std::uint32_t subId,
                     std::weak_ptr<core::JoinDelegate> delegate) override {
        m_log.push_back("roomList.joinDstRoom " + std::to_string(mainId) + " " + std::to_string(subId));
        joinDelegate = std::move(delegate);
    }
    void joinSubRoom(std::uint32_t subId, std::uint32_t mainId, std::uint32_t entryType,
                     const roomui::Bytes& password, std::weak_ptr<core::JoinDelegate> delegate) override {
        // The sub-room comes first here, the other way round from joinDstRoom: sub-room 2000 of
        // room 1000 is logged as "roomList.joinSubRoom 2000 1000", followed by the entry type and
        // the password bytes as text.
        m_log.push_back("roomList.joinSubRoom " + std::to_string(subId) + " " + std::to_string(mainId) + " " +
                        std::to_string(entryType) + " " + std::string(password.begin(), password.end()));
        joinDelegate = std::move(delegate);
    }
    void setJoinDelegate(std::weak_ptr<core::JoinDelegate> delegate) override {
        // Checked before the move below, which leaves the parameter empty and would make expired()
        // true. An empty pointer and one whose object is gone are both logged as "none".
        m_log.push_back(delegate.expired() ? "roomList.setJoinDelegate none" : "roomList.setJoinDelegate");
        joinDelegate = std::move(delegate);
    }
    void exitMainRoom() override { m_log.push_back("roomList.exitMainRoom"); }
    void enterRoomResult(std::int32_t code, const std::string& cause, std::int32_t mode) override {
        m_log.push_back("roomList.enterRoomResult " + std::to_string(code) + " " + cause + " " +
                        std::to_string(mode));
    }
    void queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& ids) override {
        // With no ids the line ends in the space after the room id, and an exact comparison must
        // include it.
        m_log.push_back("roomList.queryRoomInfo " + std::to_string(roomId) + " " + joinIds(ids));
    }
    void updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                        const std::optional<std::string>& name, std::uint32_t logo) override {
        // An absent short id or name is written as "-", which sets it apart from an empty one.
        m_log.push_back("roomList.updateRoomInfo " + std::to_string(roomId) + " " + shortId.value_or("-") +
                        " " + name.value_or("-") + " " + std::to_string(logo));
    }
    void queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) override {
        m_log.push_back("roomList.queryRoomAudioConfig " + std::to_string(version) + " " +
                        std::to_string(roomId) + " " + std::to_string(third));
    }
    void pullVideoUrlNew(std::uint32_t mainId, std::uint32_t subId) override {
        m_log.push_back("roomList.pullVideoUrlNew " + std::to_string(mainId) + " " + std::to_string(subId));
    }
    void pendingProxy(bool away) override {
        m_log.push_back(std::string("roomList.pendingProxy ") + (away ? "1" : "0"));
    }
    // Answers from the set the test fills; nothing in this fake adds to it.
    bool isRoomKeeped(std::uint32_t roomId) const override { return keeped.contains(roomId); }
    void addListener(const std::shared_ptr<core::RoomListListener>& listener) override {
        m_log.push_back("roomList.addListener");
        // Adding the same listener twice stores it twice, and one removeListener call takes both
        // entries out.
        listeners.push_back(listener);
    }
    void removeListener(const core::RoomListListener* listener) override {
        m_log.push_back("roomList.removeListener");
        std::erase_if(listeners, [listener](const auto& weak) {
            auto strong = weak.lock();
            // Entries whose object is gone are dropped as well. This also covers a listener that
            // removes itself in its destructor, when lock() already returns null and the pointers
            // could no longer be compared.
            return !strong || strong.get() == listener;
        });
    }

    // The pinned main rooms.
    std::set<std::uint32_t> keeped;
    std::weak_ptr<core::JoinDelegate> joinDelegate;
    std::vector<std::weak_ptr<core::RoomListListener>> listeners;

private:
    CallLog& m_log;
};

// Answers from fields the test may change at any time; the default uin is 10001.
class FakeAccount final : public roomui::AccountPort {
public:
    std::int32_t sessionState() const override { return state; }
    std::uint32_t uin() const override { return ownUin; }
    bool voiceMuteFlag() const override { return muted; }
    std::int32_t state = 1;
    std::uint32_t ownUin = 10001;
    bool muted = false;
};

class FakeVoiceManager final : public roomui::VoiceManagerPort {
public:
    explicit FakeVoiceManager(CallLog& log) : m_log(log) {}
    void onChangeModeOrCodec() override { m_log.push_back("voice.onChangeModeOrCodec"); }
    void setDelegate(std::weak_ptr<room::VoiceDelegate> delegate) override {
        // The expiry is read before the move empties the parameter, so "none" in the log means the
        // screen passed no live delegate.
        m_log.push_back(delegate.expired() ? "voice.setDelegate none" : "voice.setDelegate");
        voiceDelegate = std::move(delegate);
    }
    std::weak_ptr<room::VoiceDelegate> voiceDelegate;

private:
    CallLog& m_log;
};

class FakeVideoManager final : public roomui::VideoManagerPort {
public:
    explicit FakeVideoManager(CallLog& log) : m_log(log) {}
    void stop() override { m_log.push_back("video.stop"); }

private:
    CallLog& m_log;
};

class FakeConfig final : public roomui::ConfigPort {
public:
    std::int32_t videoNetworkMode() const override { return video; }
    std::int32_t audioNetworkMode() const override { return audio; }
    std::int32_t video = 0;
    std::int32_t audio = 0;
};

class FakeDatabase final : public roomui::DatabasePort {
public:
    // Keeps whole records in order of arrival. They are not written to the shared log, so their
    // order relative to other services cannot be read from it.
    void insertVisitRoom(const core::RoomInfo& room) override { visits.push_back(room); }
    std::vector<core::RoomInfo> visits;
};

class FakeQuickHistory final : public roomui::QuickHistoryPort {
public:
    void setRecordWithShortId(std::uint64_t shortId, std::uint64_t roomId, const std::string& name) override {
        // One line per record, short id first: "123 1000 room".
        records.push_back(std::to_string(shortId) + " " + std::to_string(roomId) + " " + name);
    }
    std::vector<std::string> records;
};

class FakeDva final : public roomui::DvaPort {
public:
    void notifyRoomTypeBegin(std::int32_t micMode) override { roomTypes.push_back(micMode); }
    std::vector<std::int32_t> roomTypes;
    void trackCustomKeyValueEvent(
        const std::string& event,
        const std::optional<std::vector<std::pair<std::string, std::string>>>& properties) override {
        // The optional is stored as given, so an event sent without properties differs from one
        // sent with an empty list.
        events.push_back({event, properties});
    }
    std::vector<std::pair<std::string, std::optional<std::vector<std::pair<std::string, std::string>>>>>
        events;
};

class FakeReachability final : public roomui::ReachabilityPort {
public:
    std::int32_t currentReachabilityStatus() const override { return status; }
    std::int32_t status = 2;
};

class FakeWwanAnswer final : public roomui::WwanAnswerPort {
public:
    std::int32_t value() const override { return answer; }
    // Changes what value() returns from then on, so the screen reads back its own answer, and a
    // test can preset one through answer.
    void set(std::int32_t value) override { answer = value; }
    std::int32_t answer = 0;
};

// The locator: each service can be taken away to show that a screen copes without it.
class FakeServices final : public roomui::InterfaceManagerPort {
public:
    // Passing the log on works because it is declared ahead of the fakes: it is built before they
    // bind to it and destroyed after them.
    FakeServices() : roomFake(log), roomListFake(log), voiceFake(log), videoFake(log) {}
    // The flag is read on each call, so a test can take the service away halfway through. The fake
    // itself stays, and its log and fields can still be read.
    roomui::RoomPort* room() override { return hasRoom ? &roomFake : nullptr; }
    roomui::RoomListPort* roomList() override { return hasRoomList ? &roomListFake : nullptr; }
    // No flag for this one, nor for the database and dva: they are there in every test.
    roomui::AccountPort* account() override { return &accountFake; }
    roomui::VoiceManagerPort* voiceManager() override { return hasVoice ? &voiceFake : nullptr; }
    // Null unless the test sets hasVideo, as that flag starts out false while the other four start
    // out true.
    roomui::VideoManagerPort* videoManager() override { return hasVideo ? &videoFake : nullptr; }
    roomui::DatabasePort* database() override { return &databaseFake; }
    roomui::DvaPort* dva() override { return &dvaFake; }
    roomui::ReachabilityPort* channelReachability() override {
        // hasChannelDelegate decides whether reachability can be asked at all, which is a
        // different case from a status that reports no network.
        return hasChannelDelegate ? &reachability : nullptr;
    }
    // Config, quick history and the wwan answer are returned by reference, so a screen may use
    // them without a null check.
    roomui::ConfigPort& config() override { return configFake; }
    roomui::QuickHistoryPort& quickHistory() override { return history; }
    roomui::WwanAnswerPort& wwanAnswer() override { return wwan; }

    CallLog log;
    FakeRoom roomFake;
    FakeRoomList roomListFake;
    FakeAccount accountFake;
    FakeVoiceManager voiceFake;
    FakeVideoManager videoFake;
    FakeDatabase databaseFake;
    FakeDva dvaFake;
    FakeReachability reachability;
    FakeConfig configFake;
    FakeQuickHistory history;
    FakeWwanAnswer wwan;
    bool hasRoom = true;
    bool hasRoomList = true;
    bool hasVoice = true;
    bool hasVideo = false;
    bool hasChannelDelegate = true;
};

}  // namespace roomuitest
