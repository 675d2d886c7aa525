// The room screen's ports over the client's real services, against the local servers in this
// process: what each port answers while its service does not exist, and the room screen's whole
// join, resume and exit through them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "HeadlessAudio.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/AnchorService.h"
#include "core/DatabaseHelper.h"
#include "core/InterfaceManager.h"
#include "core/Settings.h"
#include "hall/lists/ListPorts.h"
#include "hall/login/LoginPorts.h"
#include "hall/login/LoginService.h"
#include "hall/pending/RoomPendingController.h"
#include "hall/personal/AnchorFollows.h"
#include "kit/ImageCaches.h"
#include "kit/PngCodec.h"
#include "platform/Files.h"
#include "platform/ManualLoop.h"
#include "platform/Png.h"
#include "ports/SessionListeners.h"
#include "room/NetDataStatic.h"
#include "room/Room.h"
#include "roomui/common/RoomPorts.h"
#include "roomui/common/SpeakPorts.h"
#include "roomui/room/RoomPendingPorts.h"
#include "roomui/room/RoomViewController.h"
#include "roomui/video/VideoPorts.h"
#include "roomuitest/FakeRoomScreen.h"
#include "servers/Suite.h"
#include "servers/SuiteLog.h"
#include "servers/World.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kFreeRoom = 30001;

class LoginAnswer final : public core::RvloginDelegate {
public:
    void onLoginResult(int code, const std::optional<std::string>& /*errInfo*/) override { result = code; }
    void onLoginNeedPicture(const core::Bytes& /*picture*/) override { result = -1; }
    std::optional<int> result;
};

class AwayEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return 0; }
    void setPendingTimestamp(std::uint32_t /*seconds*/) override {}
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string& /*eventId*/) override {}
    room::NetDataStatic counters;
};

// The servers, the client's services on the virtual sound device under a home of their own, and
// the ports over them.
struct SessionRig {
    testsupport::TempDir dir;
    std::ostringstream logText;
    servers::SuiteLog log{logText};
    std::unique_ptr<servers::Suite> suite;
    platform::ManualLoop loop;
    std::shared_ptr<app::HeadlessAudio> audio;
    std::optional<client::ClientServices> services;
    std::optional<core::Config> config;
    std::optional<ports::RoomPorts> ports;

    SessionRig() {
        const auto loaded = servers::loadWorld(VR_SERVERS_DEMO_JSON);
        if (!loaded.world) {
            throw std::runtime_error(loaded.error);
        }
        std::string error;
        suite = servers::Suite::start(
            *loaded.world, {{servers::kSuiteRoles.begin(), servers::kSuiteRoles.end()}, dir.path() / "run"},
            log, error);
        if (!suite) {
            throw std::runtime_error(error);
        }
        const auto settings = client::readClientSettings(suite->writeClientSettings().value());
        audio = app::HeadlessAudio::make({}).audio;
        client::ClientServicesOptions options;
        options.engines = audio->engines();
        options.root = platform::DataRoot::at(dir.path() / "home");
        services.emplace(loop, settings.settings.value(), std::move(options));
        config.emplace(services->root().documents());
        ports.emplace(*services, *config);
    }
    ~SessionRig() {
        ports.reset();
        services.reset();
    }
    bool login(const char* uin = "10001", const char* password = "demo-pass-1") {
        ports::LoginPorts chain(services->manager().loginHelper());
        LoginAnswer answer;
        if (chain.login(uin, password, &answer) != 0) {
            return false;
        }
        const bool signedIn =
            loop.runUntil([&] { return answer.result.has_value() && ports->roomList() != nullptr; },
                          15000ms) &&
            answer.result == 0;
        // As the login screen does when it goes: a later proxy login (after a failed session
        // check) reports to nobody.
        chain.releaseDelegate(&answer);
        return signedIn;
    }
};

TEST(RoomPortsSession, EachPortIsNoneWhileItsServiceDoesNotExist) {
    SessionRig rig;
    EXPECT_EQ(rig.ports->room(), nullptr);
    EXPECT_EQ(rig.ports->voiceManager(), nullptr);
    EXPECT_EQ(rig.ports->videoManager(), nullptr);
    ASSERT_NE(rig.ports->account(), nullptr);
    EXPECT_EQ(rig.ports->account()->sessionState(), 0);
    ASSERT_TRUE(rig.login());
    EXPECT_NE(rig.ports->roomList(), nullptr);
    EXPECT_NE(rig.ports->database(), nullptr);
    EXPECT_EQ(rig.ports->room(), nullptr);
    EXPECT_EQ(rig.ports->account()->uin(), 10001u);
}

// What the speaking panels hear of the profile queries they send.
class ProfileAnswers final : public roomui::ProfileListener {
public:
    void onBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override {
        answered.insert(answered.end(), users.begin(), users.end());
    }
    std::vector<core::UserInfo> answered;
};

// The ports live as long as the window, across accounts: a panel of the account signed in after a
// logout still hears the answer to its query of a talker, which brings the talker's head.
TEST(RoomPortsSession, ProfileAnswersReachThePanelsOfTheNextAccount) {
    SessionRig rig;
    kit::UserHeadCacheManager heads{kit::ImageCacheSetup{nullptr, rig.dir.path() / "heads", {}}};
    ports::SpeakPorts speak(*rig.services, heads, nullptr);
    constexpr std::uint32_t kTalker = 20001;
    const auto askTalker = [&](const char* account) {
        auto panel = std::make_shared<ProfileAnswers>();
        speak.profiles().addListener(panel);
        speak.profiles().batchQueryOtherUserInfo({kTalker});
        EXPECT_TRUE(rig.loop.runUntil([&] { return !panel->answered.empty(); }, 15000ms))
            << "no answer to the panel of " << account;
        speak.profiles().removeListener(panel.get());
        return panel->answered.empty() ? core::UserInfo{} : panel->answered.front();
    };
    ASSERT_TRUE(rig.login());
    EXPECT_EQ(askTalker("10001").uin, kTalker);
    ASSERT_TRUE(rig.services->manager().account().logout());
    ASSERT_TRUE(rig.login("10004", "demo-pass-4"));
    const core::UserInfo talker = askTalker("10004");
    EXPECT_EQ(talker.uin, kTalker);
    EXPECT_TRUE(talker.headlogo.has_value() && !talker.headlogo->empty());
}

// What the ports' listeners hear of the session's services.
class SessionAnswers final : public core::RoomListListener,
                             public core::AnchorDelegate,
                             public core::TicketDelegate,
                             public roomui::ProfileListener {
public:
    void onBatchQueryOnlines(const std::vector<core::TransferData>& /*counts*/) override { ++heard; }
    void onQueryAnchorSubscribers(int /*result*/, std::uint32_t /*uin*/, int /*count*/,
                                  int /*sub*/) override {
        ++heard;
    }
    void onQueryTicket(int /*result*/, std::uint32_t /*uin*/, int /*num*/) override { ++heard; }
    void onBatchQueryRoomMemberInfo(std::uint32_t /*roomId*/,
                                    const std::vector<core::RoomMemberInfo>& /*members*/) override {
        ++heard;
    }
    int heard = 0;
};

// A failed session check drops the session's room list and its anchor and ticket services, and the
// fresh proxy login after it makes them anew: whatever a port listened to, it listens to again on
// the new services, as it did on the old.
TEST(RoomPortsSession, EveryPortListensToTheServicesASessionMakesAnew) {
    // A port listening, held as long as the row runs, and what asks the services for an answer.
    struct Listening {
        std::shared_ptr<void> port;
        std::function<bool()> ask;
    };
    struct Row {
        const char* name;
        std::function<Listening(SessionRig&, const std::shared_ptr<SessionAnswers>&)> listen;
    };
    const auto onlineCount = [](SessionRig& rig) {
        return [&rig] {
            return rig.services->manager().roomList()->getProfile()->batchQueryRoomOnlineCount({kFreeRoom});
        };
    };
    const Row rows[] = {
        {"the room screens' room-list listener",
         [&](SessionRig& rig, const std::shared_ptr<SessionAnswers>& answers) {
             rig.ports->roomList()->addListener(answers);
             return Listening{nullptr, onlineCount(rig)};
         }},
        {"the hall lists' room-list listener",
         [&](SessionRig& rig, const std::shared_ptr<SessionAnswers>& answers) {
             auto lists =
                 std::make_shared<ports::ListPorts>(rig.services->manager(), rig.services->roomSession());
             lists->listen(answers);
             return Listening{lists, onlineCount(rig)};
         }},
        {"the speaking panels' member answers",
         [](SessionRig& rig, const std::shared_ptr<SessionAnswers>& answers) {
             struct Held {
                 explicit Held(SessionRig& rig)
                     : heads{kit::ImageCacheSetup{nullptr, rig.dir.path() / "heads", {}}},
                       speak(*rig.services, heads, nullptr) {}
                 kit::UserHeadCacheManager heads;
                 ports::SpeakPorts speak;
             };
             auto held = std::make_shared<Held>(rig);
             held->speak.profiles().addListener(answers);
             return Listening{held, [held = held.get()] {
                                  held->speak.profiles().batchQueryOtherUserInfoInRoom(kFreeRoom, {20001});
                                  return true;
                              }};
         }},
        {"the video room's anchor listener",
         [](SessionRig& rig, const std::shared_ptr<SessionAnswers>& answers) {
             struct Held {
                 explicit Held(SessionRig& rig) : follows(rig.loop), video(*rig.services, follows) {}
                 hall::AnchorFollows follows;
                 ports::VideoPorts video;
             };
             auto held = std::make_shared<Held>(rig);
             held->video.anchors()->addDelegate(answers);
             return Listening{
                 held, [&rig] {
                     return rig.services->manager().account().anchorService()->queryAnchorSubscriber(20002,
                                                                                                     30030);
                 }};
         }},
        {"a ticket listener",
         [](SessionRig& rig, const std::shared_ptr<SessionAnswers>& answers) {
             auto listeners = std::make_shared<ports::SessionListeners>(rig.services->manager());
             listeners->keepTickets(answers);
             return Listening{listeners, [&rig] {
                                  return rig.services->manager().account().ticketService()->queryTicket();
                              }};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        ASSERT_TRUE(rig.login());
        auto answers = std::make_shared<SessionAnswers>();
        const Listening listening = row.listen(rig, answers);
        const auto askAndHear = [&](const char* when) {
            answers->heard = 0;
            ASSERT_TRUE(listening.ask()) << when;
            EXPECT_TRUE(rig.loop.runUntil([&] { return answers->heard > 0; }, 15000ms))
                << "no answer " << when;
        };
        askAndHear("before the failed check");
        core::InterfaceManager& manager = rig.services->manager();
        manager.account().onReconnectProxyFail();
        ASSERT_EQ(manager.roomList(), nullptr) << "the session's services went with the check";
        ASSERT_TRUE(rig.loop.runUntil([&] { return manager.roomList() != nullptr; }, 15000ms))
            << "no session made anew";
        askAndHear("on the session made anew");
    }
}

// The mic-order panel's downloaded heads through the ports: a head with alpha reads opaque, and its
// cache file is rewritten so; a file that is no PNG, or a key that would leave the cache's folder,
// reads nothing and changes no file.
TEST(RoomPortsSession, ADownloadedHeadReadsOpaqueAndItsFileIsKeptSo) {
    SessionRig rig;
    kit::UserHeadCacheManager heads{kit::ImageCacheSetup{nullptr, rig.dir.path() / "heads", {}}};
    const kit::PngImageCodec codec;
    ports::SpeakPorts speak(*rig.services, heads, &codec);
    std::filesystem::create_directories(heads.cachePath());
    platform::Image face = platform::Image::rgba(2, 1);
    face.pixels = {10, 20, 30, 0, 50, 60, 70, 128};
    ASSERT_TRUE(platform::writePngFile(heads.getImageLocalUrl("head21"), face).ok());

    const kit::PictureHandle picture = speak.heads().opaqueHead("head21");
    const auto* png = dynamic_cast<const kit::PngPicture*>(picture.get());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->image().layout, platform::PixelLayout::rgb);
    EXPECT_EQ(png->image().pixels, (std::vector<std::uint8_t>{10, 20, 30, 50, 60, 70}));
    const auto kept = platform::readPngFile(heads.getImageLocalUrl("head21"));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value().layout, platform::PixelLayout::rgb) << "the file rewritten without alpha";

    const std::string notPng = "\xFF\xD8\xFF\xE0 a photo";
    ASSERT_TRUE(platform::writeFileAtomically(heads.getImageLocalUrl("head22"),
                                              std::vector<std::uint8_t>(notPng.begin(), notPng.end()))
                    .ok());
    EXPECT_EQ(speak.heads().opaqueHead("head22"), nullptr);
    EXPECT_EQ(speak.heads().opaqueHead("../head21"), nullptr);
    EXPECT_EQ(speak.heads().opaqueHead("missing"), nullptr);
    ports::SpeakPorts withoutCodec(*rig.services, heads, nullptr);
    EXPECT_EQ(withoutCodec.heads().opaqueHead("head21"), nullptr);
}

TEST(RoomPortsSession, TheRoomScreenJoinsResumesAndLeavesThroughThem) {
    SessionRig rig;
    ASSERT_TRUE(rig.login());
    roomuitest::FakeRoomDisplay display;
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    roomuitest::FakeRoomSets children(rig.loop, *rig.ports);
    platform::ManualWallClock wall(std::chrono::seconds(1'700'000'000));
    auto screen = roomui::RoomViewController::create({rig.loop, *rig.ports, navigator, dialogs, display,
                                                      children.sets(), wall, &rig.services->notifications()});
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kFreeRoom);
    screen->setBundle(bundle);
    screen->viewDidLoad();

    client::RoomSession& session = rig.services->roomSession();
    ASSERT_TRUE(rig.loop.runUntil(
        [&] {
            auto* room = rig.ports->room();
            return screen->state() == roomui::RoomViewController::State::Shown && room != nullptr &&
                   !room->mainRoomName().empty() && room->subRoomInfo().lastAccessTime != 0 &&
                   session.voice() != nullptr && session.voice()->joined();
        },
        15000ms))
        << "state " << static_cast<int>(screen->state());
    auto* room = rig.ports->room();
    EXPECT_EQ(room->mainRoomName(), "晚间音乐厅");
    EXPECT_EQ(display.title, "晚间音乐厅");
    // The visit, in the user's real database.
    const auto visits = rig.services->manager().datebase()->selectLastVisitSubRooms(kFreeRoom);
    ASSERT_TRUE(visits.has_value());
    ASSERT_EQ(visits->size(), 1u);
    EXPECT_EQ((*visits)[0].roomId, kFreeRoom);
    EXPECT_EQ((*visits)[0].lastAccessTime, 1'700'000'000u);

    // The resume joins the voice twice (before showing the room, and again when the shown room
    // starts its audio): the second finds the channel running and leaves it alone.
    room::VoiceManager* voice = session.voice();
    AwayEnvironment away;
    hall::RoomPendingController panel(rig.loop, wall, away);
    room->sessionInfo().isPending = true;
    screen->onClickCancel(panel);
    EXPECT_FALSE(room->sessionInfo().isPending);
    EXPECT_EQ(session.voice(), voice);
    EXPECT_TRUE(voice->joined());
    EXPECT_TRUE(voice->audioRunning());
    EXPECT_EQ(screen->state(), roomui::RoomViewController::State::Shown);

    screen->clickLeftButton();
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.ports->room() == nullptr; }, 15000ms));
    EXPECT_EQ(rig.ports->voiceManager(), nullptr);
    EXPECT_TRUE(std::any_of(navigator.calls.begin(), navigator.calls.end(),
                            [](const auto& call) { return call.what == "pop"; }));
}

struct JoinAnswer final : core::JoinDelegate {
    void onJoinRoom(int code, const std::optional<std::string>& /*cause*/) override { result = code; }
    std::optional<int> result;
};

// The gift board's answers as the room hands them on, each with the bytes counted by then.
class GiftBoardCounts final : public room::RoomSessionDelegate {
public:
    explicit GiftBoardCounts(std::function<std::uint32_t()> counted) : m_counted(std::move(counted)) {}
    void onQueryLumoBanlance(std::uint32_t /*balance*/) override {}
    void onUpdateGiftList(std::int32_t /*result*/, const std::vector<room::GiftInfo>& /*gifts*/) override {
        counts.push_back(m_counted());
    }
    std::vector<std::uint32_t> counts;

private:
    std::function<std::uint32_t()> m_counted;
};

// The away panel over the real ports counts the proxy's frames from the start of its away period:
// the frames the room sends and the answers that come. Each count is read at a fixed point of the
// exchange, never where the loop happens to fall idle: a busy machine may run the request, its
// answer and what follows them in one pass.
TEST(RoomPortsSession, TheAwayPanelCountsTheProxysFramesAfterAJoin) {
    SessionRig rig;
    ASSERT_TRUE(rig.login());
    auto join = std::make_shared<JoinAnswer>();
    ASSERT_TRUE(rig.services->manager().roomList()->joinMainRoom(kFreeRoom, join));
    ASSERT_TRUE(rig.loop.runUntil([&] { return join->result.has_value(); }, 15000ms));
    ASSERT_EQ(join->result, 0);
    room::Room* room = rig.services->roomSession().room();
    ASSERT_NE(room, nullptr);

    ports::RoomPendingPorts pending(*rig.ports, rig.services->manager());
    platform::ManualWallClock wall(std::chrono::seconds(1'700'000'000));
    hall::RoomPendingController panel(rig.loop, wall, pending);
    panel.startTimingWithDelegate({});
    EXPECT_EQ(pending.netStatic().getDataStatic(), 0u) << "a new away period starts from 0";
    const auto counted = [&] { return pending.netStatic().getDataStatic(); };
    GiftBoardCounts board(counted);
    room->setDelegate(&board);
    ASSERT_TRUE(room->queryRoomGiftsId(kFreeRoom));
    // The request leaves by a task the query queued: this one runs after it, and before any answer
    // to it can have been read.
    std::optional<std::uint32_t> sent;
    rig.loop.post([&] { sent = counted(); });
    // The room's list of gifts, then their descriptions, which it asks for once it has the list.
    EXPECT_TRUE(rig.loop.runUntil([&] { return board.counts.size() >= 2; }, 15000ms))
        << "the gift board's two answers";
    room->setDelegate(nullptr);
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(board.counts.size(), 2u);
    EXPECT_GT(*sent, 0u) << "the request counted as it leaves";
    EXPECT_GT(board.counts[0], *sent) << "its answer counted as it comes";
    EXPECT_GT(board.counts[1], board.counts[0]) << "the second request and its answer counted after it";
    wall.advance(std::chrono::seconds(1));
    panel.onTimer();
    EXPECT_NE(panel.flowText(), hall::pendingFlowText(0));
    EXPECT_EQ(panel.flowText(), hall::pendingFlowText(pending.netStatic().getDataStatic()));
    panel.stopTiming();
}

}  // namespace
