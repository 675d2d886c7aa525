/*
 * Exercises the account session against a scripted proxy: reconnection, logout, the end of an
 * account, requests and replies, and the voice mute setting. A SessionRig supplies the account,
 * the proxy peer, recording screens and a loop whose clock the tests move. Where network traffic
 * is involved, a test scripts the peer, triggers an event, pumps until the expected frame or
 * callback shows up, and then checks what was recorded. Timing tests step the clock with advance,
 * often to 1 ms before a limit and then onto it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "SessionRig.h"
#include "core/Settings.h"
#include "pb/account.pb.h"
#include "pb/pushsvr.pb.h"

using namespace sessiontest;
using namespace std::chrono_literals;
using testsupport::normalisedHex;

namespace {

// Keeps what the account reports so that a test can compare it after pumping. A batch is stored as
// one entry, so the outer size counts callbacks and the inner size counts users.
struct AccountListener final : core::AccountDelegate {
    std::vector<std::vector<core::UserInfo>> profiles;
    std::vector<int> kicks;
    std::vector<int> queried;
    void OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override {
        profiles.push_back(users);
    }
    void onKickByProxy(int code) override { kicks.push_back(code); }
    std::vector<std::vector<core::UserInfo>> accounts;
    void OnQueryAccount(int result, const core::UserInfo&) override { queried.push_back(result); }
    void OnBatchQueryAccountResult(const std::vector<core::UserInfo>& users) override {
        accounts.push_back(users);
    }
};

// --- Reconnection

struct Reconnect : ::testing::Test {
    SessionRig rig;
    void SetUp() override {
        rig.sdk->lastUser = "10001";
        rig.loginFully();
        // Both frames must have arrived before a test starts. Otherwise the first hello could come
        // in after a test has noted its count and be taken for one caused by the reconnect.
        ASSERT_TRUE(rig.proxyFrames(2));  // the login and the first hello
    }
    std::size_t hellos() const { return rig.proxyFramesOf(12545, 4).size(); }
    void drop() { rig.proxyPeer.tcp().closeConnection(); }
    // Sets how the proxy answers a verify request: with the given payload, or with silence for
    // nullopt. In the tests below "00" accepts the session and "01" refuses it. Call it before the
    // link breaks, so that the answer is ready when the verify arrives.
    void scriptVerify(std::optional<Bytes> payload) {
        if (payload) {
            rig.proxyPeer.script(
                378, 2, {ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, *payload, true)});
        } else {
            rig.proxyPeer.script(378, 2, {ChannelPeer::Action::Silence, {}});
        }
    }
    bool verifySent() {
        return rig.pump([&] { return !rig.proxyFramesOf(378, 2).empty(); });
    }
};

TEST_F(Reconnect, DroppedLinkIsVerifiedAndRestored) {
    scriptVerify(fromHex("00"));
    const auto before = hellos();
    drop();
    ASSERT_TRUE(verifySent());
    const auto verify = rig.proxyFramesOf(378, 2).at(0);
    // The payload starts with the uin: 0x2711 is 10001. Five zero bytes follow.
    EXPECT_EQ(toHex(verify.payload), normalisedHex("00 00 27 11 00 00 00 00 00"));
    EXPECT_EQ(toHex(verify.extra), "04 AA BB CC DD");
    // One connection from the login and one made after the drop.
    EXPECT_EQ(rig.proxyPeer.tcp().connections(), 2u);

    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores == 1; }));
    ASSERT_TRUE(rig.pump([&] { return hellos() == before + 1; })) << "a hello at once";
    rig.loop.advance(30s);
    ASSERT_TRUE(rig.pump([&] { return hellos() == before + 2; })) << "and every 30 s";
    // Goes past the five seconds after which an unanswered verify is reported as a break-down, so
    // a timer left running would show here.
    rig.loop.advance(10s);
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty()) << "the verify time-out was cancelled";
}

// A frame head that announces more than any frame of the protocol holds: the stream is broken at
// once, and the link is made again and the session verified as after any break, without waiting for
// the bytes or for the heartbeat to time out.
TEST_F(Reconnect, AHeadPastTheLongestFrameBreaksTheLinkAtOnce) {
    scriptVerify(fromHex("00"));
    // The test does not call drop(): these bytes alone must make the account give up the link.
    ASSERT_TRUE(rig.proxyPeer.send(fromHex("FF F0 04 1F 46 31 01 00 00 00 00 27 11")));
    ASSERT_TRUE(verifySent());
    EXPECT_EQ(rig.proxyPeer.tcp().connections(), 2u);
    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores == 1; }));
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
}

// A proxy that refuses: the first attempt goes at once, the next ones after pauses that double up to
// two seconds; a connection that stands starts the count again.
TEST_F(Reconnect, RefusedConnectsPauseAndBackOff) {
    scriptVerify(fromHex("00"));
    rig.refuseProxy = true;
    const int before = rig.proxyConnectAttempts;
    drop();
    ASSERT_TRUE(rig.pump([&] { return rig.proxyConnectAttempts == before + 1; })) << "at once";
    // Runs the queued work first and then looks for the retry timer. The clock may move only once
    // the refused attempt has been handled and the timer is set, or the advance would pass before
    // the pause has begun.
    const auto pausing = [&] {
        rig.loop.runUntilIdle();
        return rig.loop.hasTimer(&rig.account(), "reconnectAttempt");
    };
    ASSERT_TRUE(rig.pump(pausing));
    int attempts = before + 1;
    for (const auto pause : {250ms, 500ms, 1000ms, 2000ms, 2000ms}) {
        // Stops 1 ms short of the pause to show that nothing happens early, then takes the last
        // millisecond. For 250 ms that is 249 and 1.
        rig.loop.advance(pause - 1ms);
        EXPECT_TRUE(pausing()) << "no attempt before " << pause.count() << " ms";
        EXPECT_EQ(rig.proxyConnectAttempts, attempts);
        rig.loop.advance(1ms);
        ++attempts;
        ASSERT_TRUE(rig.pump([&] { return rig.proxyConnectAttempts == attempts; })) << pause.count();
        ASSERT_TRUE(rig.pump(pausing));
    }
    rig.refuseProxy = false;
    // The loop ended with another pause already running. At the two-second limit, this advance
    // reaches its end, and the proxy now accepts.
    rig.loop.advance(2000ms);
    ASSERT_TRUE(verifySent());
    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores == 1; }));
    // The quiet time matters: the next test shows that a link dropped right after its restore has
    // to wait, while this one is made again at once.
    rig.loop.advance(10s);  // the restored session stands
    const int restored = rig.proxyConnectAttempts;
    drop();
    ASSERT_TRUE(rig.pump([&] { return rig.proxyConnectAttempts == restored + 1; })) << "at once again";
}

// A spell of links that each break as soon as their session is back: the first is made again at
// once, each next one after a pause that doubles from 1 s but never passes 5 s (less up to a
// quarter at random), so that a link that works again after the spell is back within seconds.
// Whoever shows the link hears of each break with the wait before the next try, and of each try.
TEST_F(Reconnect, ASpellOfShortLinksWaitsAtMostFiveSecondsAndSaysSoAtEachBreakAndTry) {
    // One script serves all seven verifies of the test.
    scriptVerify(fromHex("00"));
    const auto pausing = [&] {
        rig.loop.runUntilIdle();
        return rig.loop.hasTimer(&rig.account(), "reconnectAttempt");
    };
    std::vector<std::chrono::milliseconds> full;
    for (int cut = 1; cut <= 7; ++cut) {
        SCOPED_TRACE(cut);
        const int restores = rig.channelScreen.restores;
        drop();
        if (cut > 1) {
            // The longest wait expected for this cut: 1000 ms for cut 2, then 2000 and 4000, and
            // from cut 5 on the cap, since 8000 is cut to 5000.
            full.push_back(std::min(1000ms * (1 << (cut - 2)), 5000ms));
            ASSERT_TRUE(rig.pump(pausing));
            // The random part can shorten a wait by up to a quarter, so no attempt may come before
            // three quarters of it. For 1000 ms the clock moves 749 ms, the timer must still be
            // there, and the next 251 ms reach the full second, by which time any permitted wait
            // has run out.
            rig.loop.advance(full.back() * 3 / 4 - 1ms);
            EXPECT_TRUE(pausing()) << "no link before " << (full.back() * 3 / 4).count() << " ms";
            rig.loop.advance(full.back() / 4 + 1ms);
        }
        ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores == restores + 1; }));
    }
    const auto& link = rig.channelScreen.link;
    // Seven cuts with two entries each: a "down" with the wait in milliseconds, then a "retry".
    // The first wait is 0 because the first reconnect is immediate.
    ASSERT_EQ(link.size(), 14u) << testing::PrintToString(link);
    EXPECT_EQ(link[0], "down 0");
    for (std::size_t i = 0; i < link.size(); i += 2) {
        EXPECT_EQ(link[i + 1], "retry") << i;
        if (i > 0) {
            // substr(5) drops "down " and leaves the number. The entries come in pairs and the
            // first cut has no place in full, so entry 2 belongs to full[0] and entry 12 to
            // full[5].
            const auto wait = std::chrono::milliseconds(std::stoll(link[i].substr(5)));
            const auto asked = full[i / 2 - 1];
            EXPECT_TRUE(wait >= asked * 3 / 4 && wait <= asked)
                << link[i] << " for at most " << asked.count();
        }
    }
}

TEST_F(Reconnect, RefusedVerifyInARoomLeavesItAndLogsInAgainOnTheSameLink) {
    AccountListener listener;
    rig.account().addDelegate(&listener);
    rig.account().onJoinRoomSuccess(100, 101);
    int exitNotices = 0;
    auto observation = rig.notifications.observe(core::kExitRoomWithReconnectFail,
                                                 [&](const platform::Notification&) { ++exitNotices; });
    scriptVerify(fromHex("01"));
    drop();
    ASSERT_TRUE(verifySent());
    // Counted once the verify is out, so the reconnect itself is already included and a further
    // link would show up below.
    const auto links = rig.proxyPeer.tcp().connections();
    // The first of the two login frames is the one from SetUp, the second is the new login that
    // follows the refusal.
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(0x3100, 1).size() == 2; }));
    EXPECT_TRUE(rig.factory.log.has("exit room"));
    EXPECT_EQ(exitNotices, 1);
    EXPECT_EQ(rig.proxyPeer.tcp().connections(), links) << "the new login goes on the verified link";
    ASSERT_TRUE(rig.pump([&] { return rig.account().getSessionState() == core::kSessionLoggedIn; }));
    // A failed verify is no logout: the listeners, the remembered login and the own record stay.
    EXPECT_EQ(rig.account().delegateCount(), 1u);
    EXPECT_EQ(rig.account().getUserInfo().nickname, "小明");
    EXPECT_TRUE(rig.sdk->cleared.empty());
    // The listener is a local and goes before the rig does, so it is taken off the account first.
    rig.account().removeDelegate(&listener);
}

TEST_F(Reconnect, SilentVerifyBreaksDownAfterFiveSeconds) {
    scriptVerify(std::nullopt);
    drop();
    ASSERT_TRUE(verifySent());
    // The clock moves only after the verify has been seen, so the five seconds run from a request
    // that was really sent.
    rig.loop.advance(4999ms);
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.channelScreen.breakDowns, std::vector<int>{-6});
    EXPECT_EQ(rig.account().networkStatus(), 0);
}

TEST_F(Reconnect, UnreachableNetworkBreaksDownWithoutConnecting) {
    // Set before the drop, so that the account finds the host unreachable when it looks for a way
    // to reconnect.
    rig.reachability.setForHost("127.0.0.1", platform::NetworkStatus::NotReachable);
    rig.factory.log.lines.clear();
    drop();
    ASSERT_TRUE(rig.pump([&] { return !rig.channelScreen.breakDowns.empty(); }));
    EXPECT_EQ(rig.channelScreen.breakDowns, std::vector<int>{-2});
    // Ten seconds is longer than any reconnect pause in the tests above, so a retry still planned
    // would have raised the count from the single login connection.
    rig.loop.advance(10s);
    EXPECT_EQ(rig.proxyPeer.tcp().connections(), 1u);
}

TEST_F(Reconnect, RestoreInARoomRejoinsVoiceAndVideoOrAsks) {
    rig.account().onJoinRoomSuccess(100, 101);
    auto* room = rig.factory.lastRoom;
    ASSERT_NE(room, nullptr);
    // A row sets what the fake room answers for voice and video and lists what must follow. Answer
    // 1 leads to an immediate rejoin, answer 2 to a question for the user. A pending room gets
    // neither, even with answer 1.
    struct Row {
        const char* name;
        bool pending;
        int voice;
        int video;
        std::vector<std::string> expected;
        int waiting;
    };
    const std::vector<Row> rows = {
        {"both rejoin", false, 1, 1, {"join voice", "pull video"}, 0},
        {"away: nothing", true, 1, 1, {}, 0},
        {"both ask", false, 2, 2, {}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        room->pending = row.pending;
        room->voiceAnswer = row.voice;
        room->videoAnswer = row.video;
        rig.factory.log.lines.clear();
        const int restores = rig.channelScreen.restores;
        // Called directly, without breaking the link, so that only the handling of a restore is
        // under test. The screen hears of the restore in every row, whatever the room answers.
        rig.account().onChannelRestore();
        EXPECT_EQ(rig.factory.log.lines, row.expected);
        EXPECT_EQ(rig.account().waitingChannels(), row.waiting);
        EXPECT_EQ(rig.channelScreen.restores, restores + 1);
    }
    // The questions reach the screen through the loop, so they are counted only after it has run:
    // one for voice and one for video, both from the last row.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.channelScreen.asks, 2);
    rig.factory.log.lines.clear();
    // Agreeing once settles both waiting channels: the room rejoins voice and video, and
    // waitingChannels goes from 3 back to 0.
    rig.account().onContinue();
    EXPECT_EQ(rig.factory.log.lines, (std::vector<std::string>{"join voice", "pull video"}));
    EXPECT_EQ(rig.account().waitingChannels(), 0);
}

// --- Logout

TEST(Logout, SendsTheNoticeAndClosesHalfASecondLater) {
    SessionRig rig;
    rig.sdk->lastUser = "10001";
    rig.loginFully();
    EXPECT_TRUE(rig.account().logout());
    EXPECT_FALSE(rig.account().logout()) << "a second logout in between";
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 2).size() == 1; }));
    // Protobuf field 1 holding the uin as a varint: 0x91 gives the low seven bits, 17, and 0x4E
    // gives 78, so 78 * 128 + 17 = 10001.
    EXPECT_EQ(toHex(rig.proxyFramesOf(12545, 2)[0].payload), "08 91 4E");
    EXPECT_EQ(rig.sdk->cleared, std::vector<std::string>{"10001"}) << "the library forgets the login once";
    EXPECT_EQ(rig.account().delegateCount(), 0u);
    // The room list goes with the logout itself, while the proxy channel stays open for the delay
    // checked next.
    EXPECT_EQ(rig.manager->roomList(), nullptr);
    // The channel has to be there at 499 ms and gone at 500 ms.
    rig.loop.advance(499ms);
    EXPECT_NE(rig.chain().proxyServer(), nullptr);
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.chain().proxyServer(), nullptr);
    EXPECT_EQ(rig.manager->proxyServer(), nullptr);
    EXPECT_EQ(rig.proxyFramesOf(12545, 2).size(), 1u);
}

// The next account signs in before the logout's channel has closed: its login must not wait on the
// old channel, and the old channel's close must not shut the new session.
TEST(Logout, ALoginWithinTheCloseDelayComesUpOnItsOwnChannel) {
    SessionRig rig;
    rig.sdk->lastUser = "10001";
    rig.loginFully();
    ASSERT_TRUE(rig.proxyFrames(2));
    EXPECT_TRUE(rig.account().logout());
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 2).size() == 1; }))
        << "the logout notice goes out on the old channel";
    // Leaves 400 ms of the close delay, so the new login starts while the old channel still
    // exists.
    rig.loop.advance(100ms);
    ASSERT_NE(rig.chain().proxyServer(), nullptr) << "the old channel is still open";

    const auto hellos = rig.proxyFramesOf(12545, 4).size();
    // Drops the result of the first login, so that waitForResult and front() below deal with the
    // second one.
    rig.screen.results.clear();
    rig.libraryLogin();
    ASSERT_TRUE(rig.waitForResult());
    EXPECT_EQ(rig.screen.results.front().first, 0);
    EXPECT_EQ(rig.proxyFramesOf(0x3100, 1).size(), 2u);
    EXPECT_EQ(rig.proxyPeer.tcp().connections(), 2u) << "the new session has a link of its own";

    // Now 600 ms have passed on the clock since the logout, which is beyond the old channel's
    // close at 500 ms. The checks after this show that the close did not touch the new session.
    rig.loop.advance(500ms);
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn);
    ASSERT_NE(rig.chain().proxyServer(), nullptr);
    EXPECT_EQ(rig.manager->proxyServer(), rig.chain().proxyServer());
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 4).size() == hellos + 1; }));
    rig.loop.advance(30s);
    EXPECT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 4).size() == hellos + 2; }))
        << "the new session's hellos go on";
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
}

// What the session learnt of its user ends with it: the next account to sign in in this process
// starts from an empty record, not from this one's signature, ticket count or head.
TEST(Logout, ForgetsTheOwnRecordAndSignature) {
    SessionRig rig;
    rig.loginFully();
    core::UserInfo& own = rig.account().getUserInfo();
    // These checks and assignments make sure there is something to forget. Without them the empty
    // fields after the logout would prove nothing.
    ASSERT_EQ(own.nickname, "小明");
    ASSERT_EQ(own.headlogo, "logo-key");
    own.signature = "周末一起唱歌";
    own.ticket = 3;
    ASSERT_TRUE(rig.account().getStSig());
    EXPECT_TRUE(rig.account().logout());
    const core::UserInfo& after = rig.account().getUserInfo();
    EXPECT_EQ(after.uin, 0u);
    EXPECT_FALSE(after.nickname);
    EXPECT_FALSE(after.signature);
    EXPECT_FALSE(after.headlogo);
    EXPECT_EQ(after.headtimestamp, 0u);
    EXPECT_EQ(after.score, 0);
    EXPECT_EQ(after.sex, 0);
    EXPECT_EQ(after.ticket, 0);
    EXPECT_FALSE(rig.account().getStSig());
    EXPECT_EQ(rig.chain().uin(), 0u) << "nor does the login chain keep the account";
}

TEST(Logout, InARoomLeavesTheRoomFirst) {
    SessionRig rig;
    rig.loginFully();
    rig.account().onJoinRoomSuccess(100, 101);
    EXPECT_TRUE(rig.account().logout());
    const auto& lines = rig.factory.log.lines;
    const auto exit = std::find(lines.begin(), lines.end(), "exit room");
    const auto logout = std::find(lines.begin(), lines.end(), "roomlist logout");
    ASSERT_NE(exit, lines.end());
    // Both iterators point into the same vector, so the smaller one is the earlier log line.
    EXPECT_LT(exit, logout);
    EXPECT_EQ(rig.manager->room(), nullptr);
}

// --- End

struct RecordingLogin final : core::LoginDelegate {
    int proxyLogins = 0;
    // Counts the call and returns true in one step, as the count is above 0 after the increment.
    bool login2proxy() override { return ++proxyLogins > 0; }
    bool verifyProxyConnection() override { return true; }
    void closeProxy() override {}
    void onLogout() override {}
    void reConnectProxy() override {}
    void loginAgain() override {}
    bool proxyLoginWaiting() const override { return false; }
    void proxyLoginLost() override {}
};

// An account goes while a connection event or a question it re-posted to the main loop is still
// queued there: the main loop lives on and must not run them against the gone account.
TEST(AccountEnd, EventsQueuedOnTheMainLoopWhenTheAccountGoesDoNotRun) {
    struct Case {
        const char* name;
        std::function<void(core::Account&)> event;
    };
    const Case cases[] = {
        {"connected", [](core::Account& a) { a.didConnectToHost("127.0.0.1", 1); }},
        {"mobile network question", [](core::Account& a) { a.askSupportWWAN(core::kChannelTypeVoice); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        RecordingLogin login;
        ChannelScreen screen;
        // An account of its own, apart from the rig's, so that the test can destroy it while the
        // rig's loop lives on. The two delegates are declared before it and therefore outlive it.
        auto account = std::make_unique<core::Account>(*rig.manager);
        account->setLoginDelegate(&login);
        account->setChannelDelegate(&screen);
        c.event(*account);
        rig.loop.runUntilIdle();
        // The connection event shows up as a proxy login and the question as an ask on the screen.
        // Adding the two lets both cases share one check.
        const int reached = login.proxyLogins + screen.asks;
        ASSERT_EQ(reached, 1) << "while the account lives, the event reaches its delegate";

        // The event is queued but the loop has not run it when the account goes. Running the loop
        // afterwards must leave the count where the first event put it.
        c.event(*account);
        account.reset();
        rig.loop.runUntilIdle();
        EXPECT_EQ(login.proxyLogins + screen.asks, reached);
    }
}

// --- Requests and replies

TEST(AccountRequests, BodiesOnTheWire) {
    SessionRig rig;
    rig.loginFully();
    ASSERT_TRUE(rig.proxyFrames(2));
    auto& account = rig.account();

    EXPECT_TRUE(account.batchQueryOtherUserInfo({10001}));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(379, 4).size() == 1; }));
    EXPECT_EQ(toHex(rig.proxyFramesOf(379, 4)[0].payload),
              normalisedHex("00 00 00 00 01 00 00 27 11 04 09 C8 01 04 00"));

    // The user count is a single byte, so 300 uins cannot go into one request. They are split into
    // 255 and 45, and with the earlier single-user request that makes three frames.
    std::vector<std::uint32_t> many(300);
    for (std::uint32_t i = 0; i < many.size(); ++i) {
        many[i] = i + 1;
    }
    EXPECT_TRUE(account.batchQueryOtherUserInfo(many));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(379, 4).size() == 3; }));
    const auto batches = rig.proxyFramesOf(379, 4);
    EXPECT_EQ(batches[1].payload.at(4), 255);
    // Five bytes up to and including the count, four for each uin and six behind them: 5 + 1020 +
    // 6 = 1031.
    EXPECT_EQ(batches[1].payload.size(), 5u + 255 * 4 + 6);
    EXPECT_EQ(batches[2].payload.at(4), 45);
    EXPECT_EQ(toHex(std::span(batches[2].payload).subspan(5, 4)), "00 00 01 00")
        << "uin 256 opens the second";

    std::vector<std::uint8_t> token(32);
    for (std::uint8_t i = 0; i < 32; ++i) {
        token[i] = i;
    }
    // The token must have all 32 bytes. It travels as 64 lowercase hex digits, not as raw bytes.
    EXPECT_FALSE(account.updateToken(std::span(token).first(31))) << "a short token is not sent";
    EXPECT_TRUE(account.updateToken(token));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 7).size() == 1; }));
    phonesvr_protos::STokenReq sent;
    ASSERT_TRUE(pb::parseFrom(sent, rig.proxyFramesOf(12545, 7)[0].payload));
    EXPECT_EQ(sent.token(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    EXPECT_TRUE(account.queryPushMsg(1));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12803, 3).size() == 1; }));
    // Three protobuf varint fields: field 1 is the uin 10001, field 2 is 2 and field 3 is 1.
    EXPECT_EQ(toHex(rig.proxyFramesOf(12803, 3)[0].payload), normalisedHex("08 91 4E 10 02 18 01"));
}

TEST(AccountRequests, RepliesReachTheListeners) {
    SessionRig rig;
    rig.loginFully();
    AccountListener listener;
    rig.account().addDelegate(&listener);
    // Adding the same listener again has no effect, so the replies below are not recorded twice.
    rig.account().addDelegate(&listener);
    EXPECT_EQ(rig.account().delegateCount(), 1u);

    // One user: nickname, sex 2, an unknown attribute 7 of three bytes, head time stamp 1234.
    const Bytes profile = fromHex(
        "00 00 00 00 00 01 00 00 27 11 04"
        " 01 00 06 E5 B0 8F E6 98 8E"
        " 04 00 01 02"
        " 07 00 03 AA BB CC"
        " 09 00 04 00 00 04 D2");
    // In the reply above, the two bytes before the uin are the user count and the 04 after it is
    // the attribute count. An attribute is a one-byte id, a two-byte length and the value, so the
    // unknown id 7 can be skipped by its length of 3 and the time stamp behind it is still found:
    // 0x04D2 is 1234.
    ASSERT_TRUE(rig.proxyPeer.send(rig.proxyPeer.proxyReply(379, 4, profile, true)));
    ASSERT_TRUE(rig.pump([&] { return listener.profiles.size() == 1; }));
    ASSERT_EQ(listener.profiles[0].size(), 1u);
    const auto& user = listener.profiles[0][0];
    EXPECT_EQ(user.uin, kUin);
    EXPECT_EQ(user.nickname, "小明");
    EXPECT_EQ(user.sex, 2);
    EXPECT_EQ(user.headtimestamp, 1234u);

    // A kick-off for another uin reaches nobody; for the own one, every listener.
    phonesvr_protos::SLoginKickOffInform other;
    other.set_uin(10002);
    phonesvr_protos::SLoginKickOffInform own;
    own.set_uin(kUin);
    Bytes otherBytes;
    Bytes ownBytes;
    ASSERT_EQ(pb::serialize(other, otherBytes), pb::SerializeStatus::Ok);
    ASSERT_EQ(pb::serialize(own, ownBytes), pb::SerializeStatus::Ok);
    ASSERT_TRUE(rig.proxyPeer.send(rig.proxyPeer.proxyReply(12546, 1, otherBytes, true)));
    ASSERT_TRUE(rig.proxyPeer.send(rig.proxyPeer.proxyReply(12546, 1, ownBytes, true)));
    ASSERT_TRUE(rig.pump([&] { return listener.kicks.size() == 1; }));
    EXPECT_EQ(listener.kicks, std::vector<int>{0});
    rig.account().removeDelegate(&listener);
}

// The own account's name and signature are text up to their first zero byte; the names of a pull
// are taken whole. Bytes that are not UTF-8 leave no text, an earlier one included.
TEST(AccountRequests, AccountNamesAreUtf8TextUpToTheirFirstZeroByte) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string sent;
        std::optional<std::string> own;     // after a query of the own account
        std::optional<std::string> pulled;  // in a pull of accounts
    };
    // The s suffix keeps the zero bytes: "nick\0pad"s has eight characters, where a plain literal
    // turned into a string would stop after "nick". In the last row the own name is cut at the
    // zero byte before the UTF-8 check and leaves "ab", while the pulled name is checked whole and
    // leaves no text.
    const std::vector<Row> rows = {
        {"zero byte inside", "nick\0pad"s, "nick", "nick\0pad"s},
        {"zero padding", "小明\0\0\0\0"s, "小明", "小明\0\0\0\0"s},
        {"no zero byte", "小明"s, "小明", "小明"},
        {"not UTF-8", "ab\xFF\xFE"s, std::nullopt, std::nullopt},
        {"not UTF-8 after the zero byte", "ab\0\xFF"s, "ab", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        rig.loginFully();
        AccountListener listener;
        rig.account().addDelegate(&listener);
        // Old values are put in first, so that a row expecting nullopt shows the text being
        // removed and not merely never set.
        rig.account().accountInfo().nickname = "earlier";
        rig.account().accountInfo().signature = "earlier";

        rvim::account::AccountProto query;
        query.set_subcmd(2);
        query.set_result(0);
        query.mutable_query_account_res()->set_uin(kUin);
        query.mutable_query_account_res()->mutable_id_account()->set_rvname(row.sent);
        query.mutable_query_account_res()->mutable_id_account()->set_signature(row.sent);
        rvim::account::AccountProto pull;
        pull.set_subcmd(5);
        pull.set_result(0);
        auto* info = pull.mutable_pull_accountinfo_res()->add_info_list();
        info->set_uin(10002);
        info->set_rvname(row.sent);
        info->set_signature(row.sent);
        // Both replies use the same command and differ in their inner subcmd: 2 ends in
        // OnQueryAccount and 5 in OnBatchQueryAccountResult.
        for (const auto* reply : {&query, &pull}) {
            Bytes bytes;
            ASSERT_EQ(pb::serialize(*reply, bytes), pb::SerializeStatus::Ok);
            ASSERT_TRUE(
                rig.proxyPeer.send(rig.proxyPeer.proxyReply(core::kAccountServiceCommand, 1, bytes, true)));
        }
        ASSERT_TRUE(rig.pump([&] { return listener.queried.size() == 1 && listener.accounts.size() == 1; }));
        EXPECT_EQ(rig.account().getUserInfo().nickname, row.own);
        EXPECT_EQ(rig.account().getUserInfo().signature, row.own);
        ASSERT_EQ(listener.accounts[0].size(), 1u);
        EXPECT_EQ(listener.accounts[0][0].nickname, row.pulled);
        EXPECT_EQ(listener.accounts[0][0].signature, row.pulled);
        rig.account().removeDelegate(&listener);
    }
}

TEST(AccountRequests, ProfileRepliesCutShortOrRefused) {
    struct Row {
        const char* name;
        const char* hex;
        // nullopt means that the whole reply is refused, 0 that it is accepted but holds no usable
        // user.
        std::optional<std::size_t> users;
    };
    // A user read completely is kept even if the count promises more: the fourth row announces two
    // and yields one. A user with an attribute longer than the remaining bytes is dropped, as in
    // the fifth row, where the length is 0xFFFF and one byte is left.
    const std::vector<Row> rows = {
        {"refused", "01 00 00 00 00 00", std::nullopt},
        {"head cut short", "00 00 00", std::nullopt},
        {"no users", "00 00 00 00 00 00", 0},
        {"count beyond the users", "00 00 00 00 00 02 00 00 27 11 00", 1},
        {"attribute length beyond the end", "00 00 00 00 00 01 00 00 27 11 01 07 FF FF AA", 0},
        {"nickname length beyond the end", "00 00 00 00 00 01 00 00 27 11 01 01 00 09 41", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto users = core::parseProfileReply(fromHex(row.hex));
        // Compared first, so that *row.users below is read only when the row has a number.
        ASSERT_EQ(users.has_value(), row.users.has_value());
        if (users) {
            EXPECT_EQ(users->size(), *row.users);
        }
    }
}

TEST(AccountRequests, DescriptionsOfAccountResults) {
    // -1 and 17 share one general text, while 0 is no error and has no text.
    const std::vector<std::pair<int, std::optional<std::string>>> rows = {
        {-1, "设置失败，请稍后重试"},
        {17, "设置失败，请稍后重试"},
        {0, std::nullopt},
        {3, "该RV名已经存在，请更换后重试"},
        {10, "网络连接异常，请稍后重试"},
        {16, "RV名中有特殊字符，请更换后重试"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(core::Account::getDescriptionForIMCode(code), text) << code;
    }
}

// --- Voice mute flag

TEST(VoiceMute, FollowsTheAccountSettingsAndWritesThem) {
    const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
        {std::nullopt, false}, {"no", false}, {"yes", true}};
    for (const auto& [stored, muted] : rows) {
        SCOPED_TRACE(stored.value_or("none"));
        SessionRig rig;
        if (stored) {
            // The setting has to be on disk before loginFully, because the account is expected to
            // show the stored flag after the login. The folder is named after the uin, 10001.
            core::UserConfig config(rig.dir.path() / "Documents", "10001");
            config.setValue(platform::PlistValue{*stored}, "voice_mute_flag");
        }
        rig.loginFully();
        EXPECT_EQ(rig.account().voice_mute_flag(), muted);
    }
    SessionRig rig;
    rig.loginFully();
    rig.account().setVOiceMuteFlag(true);
    // Python's plistlib reads the file back, so the check does not depend on the program's own
    // plist code. print adds the line break that the expected "yes\n" contains.
    const auto written =
        testsupport::runPython(rig.dir.path(),
                               "import plistlib,sys\n"
                               "print(plistlib.load(open(sys.argv[1],'rb'))['voice_mute_flag'])\n",
                               {(rig.dir.path() / "Documents" / "10001" / "config.plist").string()});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, "yes\n");
}

}  // namespace
