/*
 * Plays whole logins against a SessionRig, whose login library, directory peer and proxy peer
 * answer as each test scripts them. A login passes through the library, then the directory's
 * verify (378) and address query (12804), then the proxy login (0x3100/1), after which the session
 * sends hellos (12545/4). The result is read from rig.screen and the statistics record from
 * rig.dva. Scripts have to be set before the step that needs them, and time-outs pass only when a
 * test advances the loop's clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "SessionRig.h"
#include "testsupport/LogCapture.h"

using namespace sessiontest;
using namespace std::chrono_literals;
using testsupport::normalisedHex;

namespace {

TEST(LoginChain, SuccessRunsTheDirectoryAndTheProxyAndStartsTheSession) {
    SessionRig rig;
    // The verify reply 01 00 is subcommand 1 with result 0, and the address reply leads to the
    // rig's own proxy peer. In the proxy's reply 0 is the result and 30 the hello interval in
    // seconds, checked below through hellotime().
    rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
    rig.scriptProxyLogin(SessionRig::loginReply(0, 30));

    ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
    EXPECT_EQ(rig.hostVersion, "1.0.0.0");
    EXPECT_EQ(rig.sdk->logLevel, 5);
    ASSERT_EQ(rig.sdk->logins.size(), 1u);
    EXPECT_EQ(rig.sdk->logins[0].appid, 0x1000B01u);
    EXPECT_EQ(rig.sdk->logins[0].bitmap, 0x2000u);
    EXPECT_EQ(rig.sdk->logins[0].flag, 1);
    EXPECT_EQ(rig.sdk->logins[0].password, "secret");
    // The 0 returned by login() only means that the library took the request. The directory and
    // proxy steps start from this success callback.
    rig.sdk->succeed();
    ASSERT_TRUE(rig.waitForResult());

    EXPECT_EQ(rig.screen.results, (decltype(rig.screen.results){{0, std::nullopt}}));
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn);

    const auto dirFrames = rig.dirPeer.frames();
    ASSERT_EQ(dirFrames.size(), 2u);
    EXPECT_EQ(dirFrames[0].command, 378);
    EXPECT_EQ(toHex(dirFrames[0].payload), "01 00");
    EXPECT_EQ(dirFrames[1].command, 12804);
    EXPECT_EQ(toHex(dirFrames[1].payload), normalisedHex("08 01 1A 06 08 03 10 00 18 02"));

    const auto login = rig.proxyFramesOf(0x3100, 1);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(toHex(login[0].reserved), "AA BB CC DD");
    std::string machineCode;
    for (int i = 0; i < 32; ++i) {
        machineCode += " 00";
    }
    // 91 4E is the account as a varint: 0x11 + 0x4E * 128 = 17 + 9984 = 10001. 20 is the length 32
    // of the zero bytes built above.
    EXPECT_EQ(toHex(login[0].payload), normalisedHex("08 91 4E 12 20" + machineCode));

    const auto& own = rig.account().getUserInfo();
    EXPECT_EQ(own.uin, kUin);
    EXPECT_EQ(own.nickname, "小明");
    EXPECT_EQ(own.sex, 2);
    EXPECT_EQ(own.headlogo, "logo-key");
    EXPECT_EQ(rig.account().hellotime(), 30);

    // Hellos at once and every 30 s.
    ASSERT_TRUE(rig.proxyFrames(2));
    // The first frame at the proxy is the login and the second this hello, sent without moving the
    // clock. One interval of 30 s then brings exactly one more, the third frame.
    EXPECT_EQ(rig.proxyFramesOf(12545, 4).size(), 1u);
    rig.loop.advance(30s);
    ASSERT_TRUE(rig.proxyFrames(3));
    EXPECT_EQ(rig.proxyFramesOf(12545, 4).size(), 2u);

    // One statistics record, every step passed.
    const auto records = rig.dva->logins();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("NNResult"), "sucess");
    EXPECT_EQ(records[0].at("DirResult"), "sucess");
    EXPECT_EQ(records[0].at("ProxyResult"), "sucess");
    EXPECT_EQ(records[0].at("ProxyNode"), "127.0.0.1:" + std::to_string(rig.proxyPeer.port()));

    // The per-login objects, the database and the saved proxy address.
    EXPECT_NE(rig.account().anchorService(), nullptr);
    EXPECT_NE(rig.account().ticketService(), nullptr);
    ASSERT_NE(rig.manager->roomList(), nullptr);
    EXPECT_EQ(rig.dva->nn, std::vector<std::uint32_t>{kUin});
    EXPECT_EQ(rig.lifecycle.registeredTypes, std::vector<int>{7});
    const auto db = rig.dir.path() / "Documents" / "10001" / "data.db";
    // Nothing in the test opens the database, so the tables must come from the login itself. The
    // filter leaves out sqlite_sequence, which SQLite adds for autoincrement columns.
    const auto tables =
        testsupport::runPython(rig.dir.path(),
                               "import sqlite3,sys\n"
                               "c=sqlite3.connect(sys.argv[1])\n"
                               "print(','.join(sorted(r[0] for r in c.execute(\"select name from "
                               "sqlite_master where type='table' and name not like 'sqlite_%'\"))))\n",
                               {db.string()});
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(*tables, "favor,myroom,recent,visit\n");
    // Read from the file on disk, so the address must have been saved and not only set in memory.
    // A later login falls back on these two keys when the directory stays silent.
    const auto saved = testsupport::runPython(rig.dir.path(),
                                              "import plistlib,sys\n"
                                              "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                              "print(d['proxy_host'], d['proxy_port'])\n",
                                              {(rig.dir.path() / "defaults.plist").string()});
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, "127.0.0.1 " + std::to_string(rig.proxyPeer.port()) + "\n");

    // Nothing more at 20 s.
    rig.loop.advance(20s);
    EXPECT_EQ(rig.screen.results.size(), 1u);
    EXPECT_EQ(rig.dva->logins().size(), 1u);
}

// run starts a login and brings it to its failure. The code on the screen and the one in the
// record may differ: a proxy refusal with 9 shows 257 on the screen and "9" in the record.
struct FailureRow {
    const char* name;
    std::function<void(SessionRig&)> run;
    int result;
    std::string text;
    std::string node;  // the step that failed
    std::string code;  // its code in the record
};

// Each failure reaches the screen once and closes one record; nothing follows at 20 s.
TEST(LoginChain, EveryFailureIsReportedOnceAndRecordedOnce) {
    // Lets the directory succeed so that only the proxy's answer decides. The payload is captured
    // by value because the returned function runs later, from the table.
    const auto proxyAnswers = [](const Bytes& payload) {
        return [payload](SessionRig& rig) {
            rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
            rig.scriptProxyLogin(payload);
            rig.libraryLogin();
        };
    };
    // An absent value leaves that request unanswered. When verify is refused the address query has
    // no reply scripted, as the login ends before it.
    const auto directoryAnswers = [](std::optional<Bytes> verify, std::optional<Bytes> query) {
        return [verify, query](SessionRig& rig) {
            rig.scriptDirectory(verify, query);
            rig.libraryLogin();
        };
    };
    const std::vector<FailureRow> rows = {
        {"library failure with its text",
         [](SessionRig& rig) {
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             rig.sdk->fail(5, "密码错误");
         },
         5, "密码错误", "NN", "5"},
        {"an answer that could not be read names the key as a likely cause",
         [](SessionRig& rig) {
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             // The last argument decides the text: with kPloginReplyUnreadable a hint about the
             // login server's key is added in brackets, while the 1 in the next row leaves the
             // library's text as it is.
             rig.sdk->fail(1, "回包错误", core::kPloginReplyUnreadable);
         },
         1, "回包错误(登录服务器的公钥可能与设置不符)", "NN", "1"},
        {"a broken link keeps the library's text",
         [](SessionRig& rig) {
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             rig.sdk->fail(1, "网络错误", 1);
         },
         1, "网络错误", "NN", "1"},
        {"a network failure without text",
         [](SessionRig& rig) {
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             rig.sdk->fail(1, std::nullopt, 1);
         },
         1, "服务器异常", "NN", "1"},
        {"library failure without text",
         [](SessionRig& rig) {
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             rig.sdk->fail(5, std::nullopt);
         },
         5, "服务器异常", "NN", "5"},
        {"verify refused", directoryAnswers(fromHex("01 01"), std::nullopt), 258, "服务器验证失败(1)", "Dir",
         "258"},
        {"address reply unreadable", directoryAnswers(fromHex("01 00"), fromHex("FF FF FF")), 258,
         "服务器异常(2)", "Dir", "258"},
        {"address reply of another sub-command", directoryAnswers(fromHex("01 00"), fromHex("08 02")), 258,
         "服务器异常(2)", "Dir", "258"},
        {"address reply refused", directoryAnswers(fromHex("01 00"), SessionRig::addressReply({}, 1)), 258,
         "查询IP列表失败(1)", "Dir", "258"},
        {"proxy refusal keeps the server's code", proxyAnswers(SessionRig::loginReply(9)), 257,
         "服务器异常(3)", "Proxy", "9"},
        {"proxy reply unreadable", proxyAnswers(fromHex("FF FF")), 257, "服务器异常(4)", "Proxy", "257"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        // Starts the login too, so the assertions inside the row's function run before anything is
        // waited for.
        row.run(rig);
        ASSERT_TRUE(rig.waitForResult());
        // Goes past the 20 s time-out of the whole login, so a time-out left running after the
        // failure would show as a second result or record.
        rig.loop.advance(25s);
        rig.loop.runUntilIdle();
        ASSERT_EQ(rig.screen.results.size(), 1u);
        EXPECT_EQ(rig.screen.results[0].first, row.result);
        EXPECT_EQ(rig.screen.results[0].second, row.text);
        const auto records = rig.dva->logins();
        ASSERT_EQ(records.size(), 1u);
        // The step's name is the start of its keys, so "Dir" reads DirResult and DirCode.
        EXPECT_EQ(records[0].at(row.node + "Result"), "fail");
        EXPECT_EQ(records[0].at(row.node + "Code"), row.code);
        // A login that ended must have let its directory channel go, whichever step failed.
        EXPECT_FALSE(rig.chain().hasDirServer());
        EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedOut);
    }
}

TEST(LoginChain, SilentProxyEndsTheLoginAtTwentySeconds) {
    SessionRig rig;
    rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
    // The proxy takes the login request and never answers it, so the link stands and only the
    // overall time-out can end the login.
    rig.proxyPeer.script(0x3100, 1, {ChannelPeer::Action::Silence, {}});
    rig.libraryLogin();
    ASSERT_TRUE(rig.loop.runUntil([&] {
        auto* proxy = rig.chain().proxyServer();
        return proxy != nullptr && proxy->isConnected();
    }));
    ASSERT_TRUE(rig.proxyFrames(1));
    EXPECT_EQ(rig.proxyFramesOf(0x3100, 1).size(), 1u);
    // 19 s and then 1 s pin the time-out to 20 s: nothing may be reported before, and the result
    // must be there right after.
    rig.loop.advance(19s);
    EXPECT_TRUE(rig.screen.results.empty());
    rig.loop.advance(1s);
    ASSERT_EQ(rig.screen.results.size(), 1u);
    EXPECT_EQ(rig.screen.results[0], std::make_pair(258, std::optional<std::string>("登录超时")));
    const auto records = rig.dva->logins();
    ASSERT_EQ(records.size(), 1u);
    // The screen gets 258 while the record marks the proxy step with -2, the same code a silent
    // directory gets in its own step.
    EXPECT_EQ(records[0].at("ProxyCode"), "-2");
    EXPECT_EQ(records[0].at("ProxyCause"), "登录超时");
}

// A link that breaks while the proxy login waits is a break like any other: the link is made again
// at once and the login asked on it, so the login ends well within the reconnect's bounds, not at
// the overall time-out; without a network the login fails at once; a proxy that cuts every login
// gets links at the pauses of a link that keeps breaking, and none after the time-out ended the
// login. A cut just after the reply is a break of the session, met by its check.
TEST(LoginChain, ALinkThatBreaksWhileTheProxyLoginWaitsIsMadeAgainAndTheLoginAskedOnIt) {
    using Close = ChannelPeer::Action;
    struct Row {
        const char* name;
        std::function<void(SessionRig&)> script;
        bool network;
        int result;
        std::optional<std::string> text;
        // Zero means that the login has to end without the clock moving at all, so no pause may
        // come before the new link.
        std::chrono::milliseconds within;  // of the loop's time
        // Proxy logins the proxy saw, and links made: a proxy that cuts every one sees them at the
        // pauses of a link that keeps breaking (at once, then 1, 2, 4 and 5 s, less up to a quarter).
        std::size_t fewestLogins;
        std::size_t mostLinks;
    };
    const auto cutOnce = [](bool afterTheReply) {
        return [afterTheReply](SessionRig& rig) {
            // The first proxy login ends with the link closed, after the reply or without one. The
            // trailing 1 limits this to one request, so the next login on a new link gets the
            // normal reply set below.
            rig.proxyPeer.script(0x3100, 1,
                                 {Close::Close, afterTheReply ? rig.proxyPeer.proxyReply(
                                                                    0x3100, 1, SessionRig::loginReply(), true)
                                                              : ChannelPeer::Bytes{}},
                                 1);
            rig.scriptProxyLogin(SessionRig::loginReply());
            // Answers the session check 378/2 with result 0. The case cut after the reply needs
            // it: the user is logged in by then, so the new link carries the check and not a
            // second login.
            rig.proxyPeer.script(378, 2, {Close::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
        };
    };
    const std::vector<Row> rows = {
        {"cut after the login request", cutOnce(false), true, 0, std::nullopt, 0ms, 2, 2},
        {"cut after its reply", cutOnce(true), true, 0, std::nullopt, 0ms, 1, 2},
        {"cut after the login request with no network", cutOnce(false), false, 258, "连接代理服务器失败(1)",
         0ms, 1, 1},
        {"every login cut",
         [](SessionRig& rig) {
             // The pauses listed above add up to 12 s, so the first link and five more fit into
             // the 20 s, which covers the lower bound of 5 logins.
             rig.proxyPeer.script(0x3100, 1, {Close::Close, {}});
         },
         true, 258, "登录超时", 20s, 5, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
        row.script(rig);
        if (!row.network) {
            // Set before the login starts, so the break already finds no network and the login
            // fails after a single link.
            rig.reachability.set(platform::NetworkStatus::NotReachable);
        }
        const auto start = rig.loop.clock().now();
        rig.libraryLogin();
        const auto done = [&] { return !rig.screen.results.empty(); };
        if (row.within == 0ms) {
            (void)rig.pump(done);
        } else {
            // Takes turns between the sockets and the clock: the loop gets up to 100 ms for real
            // traffic, then its clock moves by 500 ms so that the reconnect pauses can pass.
            // Reaching 20 s takes about 40 rounds.
            while (!done() && rig.loop.clock().now() - start < row.within) {
                (void)rig.loop.runUntil(done, 100ms);
                if (!done()) {
                    rig.loop.advance(500ms);
                }
            }
        }
        ASSERT_EQ(rig.screen.results.size(), 1u);
        EXPECT_EQ(rig.screen.results[0], std::make_pair(row.result, row.text));
        EXPECT_LE(rig.loop.clock().now() - start, row.within);
        if (row.result == 0) {
            EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn);
            // The session stands on the link made after the cut.
            ASSERT_TRUE(rig.pump([&] {
                // Two connections at the proxy are the one that was cut and the one made after it;
                // being connected now means standing on the second.
                auto* proxy = rig.chain().proxyServer();
                return proxy != nullptr && proxy->isConnected() && rig.proxyPeer.tcp().connections() == 2;
            }));
        }
        // Noted before the clock moves on. After a failed login 30 more seconds must not add a
        // link, which shows that no reconnect is still pending.
        const auto links = rig.proxyPeer.tcp().connections();
        rig.loop.advance(30s);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.screen.results.size(), 1u) << "one result";
        EXPECT_GE(rig.proxyFramesOf(0x3100, 1).size(), row.fewestLogins);
        // At most one login for each link. Where one login is expected it must stay at one, even
        // in the case cut after the reply, whose second link serves the session check.
        EXPECT_LE(rig.proxyFramesOf(0x3100, 1).size(), row.fewestLogins == 1 ? 1u : links);
        EXPECT_LE(links, row.mostLinks);
        if (row.result != 0) {
            EXPECT_EQ(rig.proxyPeer.tcp().connections(), links) << "no link after the login ended";
        }
    }
}

// A proxy connect that completes only after its login ended: at the time-out, after a cancelled
// picture step; and a logout whose notice found the link down, which must not have it made again.
// The link being made goes with the login: nothing is sent on it when it completes, the session
// stays logged out, and the next login makes its own link and succeeds.
TEST(LoginChain, AProxyConnectCompletingAfterItsLoginEndedSendsNothing) {
    struct Row {
        const char* name;
        // Starts a login (or a session) and ends it while a connect to the proxy is held.
        std::function<void(SessionRig&)> endWhileConnecting;
        std::size_t proxyLoginsBefore;  // the proxy logins sent before the held connect
    };
    const auto waitForTheHeldConnect = [](SessionRig& rig) {
        // One held connect means that the client is in the middle of connecting, which is the
        // moment each row wants to end the login in.
        ASSERT_TRUE(rig.pump([&] { return rig.heldConnects.load() == 1; }));
    };
    const std::vector<Row> rows = {
        {"after the time-out",
         [&](SessionRig& rig) {
             rig.holdProxyConnects();
             rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             // The time-out counts from login() and not from the library's answer: these 15 s and
             // the 5 s below make the 20 s.
             rig.loop.advance(15s);  // the login server was slow
             rig.sdk->succeed();
             waitForTheHeldConnect(rig);
             rig.loop.advance(5s);
             ASSERT_EQ(rig.screen.results.size(), 1u);
             EXPECT_EQ(rig.screen.results[0], std::make_pair(258, std::optional<std::string>("登录超时")));
         },
         0},
        {"after a cancelled picture step",
         [&](SessionRig& rig) {
             rig.holdProxyConnects();
             rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
             ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
             // Puts the chain into its picture step; checkPictureAndLogin then goes on with the
             // same login, which reaches the proxy connect as usual.
             rig.sdk->callDelegate->showPicture_v2("10001", fromHex("89 50"), std::nullopt);
             ASSERT_EQ(rig.chain().checkPictureAndLogin("abcd", &rig.screen), 0);
             rig.sdk->succeed();
             waitForTheHeldConnect(rig);
             // Cancels the login without a result: the screen is gone, so nothing may be reported
             // to it, yet the connect in progress has to be dropped.
             rig.chain().clearDelegate();  // the picture screen closed
             EXPECT_TRUE(rig.screen.results.empty());
         },
         0},
        {"after a logout on a link that had stopped answering",
         [&](SessionRig& rig) {
             rig.loginFully();
             // The first hello answered, then three hello intervals without an answer: the link
             // counts as down.
             ASSERT_TRUE(rig.pump([&] { return rig.chain().proxyServer()->waitingHelloCount() == 0; }));
             // Takes away the scripted hello answer only after the first hello was answered, so
             // the link starts healthy and then goes quiet without being closed.
             rig.proxyPeer.unscript(12545, 4);
             rig.loop.advance(100s);
             ASSERT_FALSE(rig.chain().proxyServer()->isConnected());
             // Held before the logout, so that a connect started by the notice would be caught and
             // counted.
             rig.holdProxyConnects();
             // Its notice cannot go, which would have the link made again.
             ASSERT_TRUE(rig.account().logout());
             rig.loop.advance(500ms);  // the notice had its moment
         },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        // Scripted from the start, so a login sent on the late link would be answered and would
        // show in the session state checked below.
        rig.scriptProxyLogin(SessionRig::loginReply());
        row.endWhileConnecting(rig);
        rig.loop.runUntilIdle();
        // The proxy channel must be gone before the held connect is released; otherwise its
        // completion would still find an owner ready to send the login.
        EXPECT_EQ(rig.chain().proxyServer(), nullptr) << "the link being made went with the login";

        // A connect held completes at the proxy now, and the client lets go of the link at once.
        const auto links = rig.proxyPeer.tcp().connections();
        rig.letProxyConnectsGo();
        // A logout that starts no new connect leaves nothing held, and then there is no link whose
        // end could be waited for.
        if (rig.heldConnects.load() > 0) {
            ASSERT_TRUE(rig.proxyPeer.tcp().waitForConnections(links + 1));
            EXPECT_TRUE(rig.proxyPeer.tcp().waitForPeerClose());
        }
        rig.loop.runUntilIdle();
        // Counts the proxy logins since the rig was made: none when the login ended while
        // connecting, one when a full session came first.
        EXPECT_EQ(rig.proxyFramesOf(0x3100, 1).size(), row.proxyLoginsBefore) << "no proxy login on it";
        EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedOut);

        // Removes the result of the login that ended, so the next login is judged by its own.
        rig.screen.results.clear();
        rig.loginFully();
        EXPECT_EQ(rig.proxyFramesOf(0x3100, 1).size(), row.proxyLoginsBefore + 1);
    }
}

// A proxy that never completes a connect: the connect ends at its bound, inside the login's
// time-out, which then ends the login.
TEST(LoginChain, AProxyConnectEndsAtItsBound) {
    SessionRig rig;
    rig.holdProxyConnects();
    rig.scriptDirectory(fromHex("01 00"), rig.loopbackReply());
    rig.libraryLogin();
    ASSERT_TRUE(rig.pump([&] { return rig.heldConnects.load() == 1; }));
    ASSERT_NE(rig.chain().proxyServer(), nullptr);
    // The driver is started while the connect is in progress, which makes the stopped state after
    // the bound meaningful.
    EXPECT_TRUE(rig.chain().proxyServer()->driver().isStarted());
    // Both waits come from the manager's settings, so the test follows them when they change,
    // provided the connect bound stays shorter than the login time-out.
    rig.loop.advance(rig.manager->settings().proxyConnectTimeout);
    ASSERT_NE(rig.chain().proxyServer(), nullptr);
    EXPECT_FALSE(rig.chain().proxyServer()->driver().isStarted()) << "the connect ended";
    EXPECT_TRUE(rig.screen.results.empty()) << "inside the login's time-out";
    // More than what is left of the login's time, as the connect bound has already used part of
    // it. The login must end with 258 even though its connect ended earlier without a report.
    rig.loop.advance(rig.manager->settings().loginTimeout);
    ASSERT_EQ(rig.screen.results.size(), 1u);
    EXPECT_EQ(rig.screen.results[0].first, 258);
}

TEST(LoginChain, LibraryBusyIsResetAndTriedAgain) {
    {
        SCOPED_TRACE("at once: one reset and one more call, then the code");
        SessionRig rig;
        // The codes returned by successive login calls of the library: both calls answer 6 here.
        // With a single 6, as in the next block, the second call is accepted.
        rig.sdk->immediate = {6, 6};
        EXPECT_EQ(rig.chain().login("10001", "secret", &rig.screen), 6);
        EXPECT_EQ(rig.sdk->logins.size(), 2u);
        EXPECT_EQ(rig.sdk->resets, 2) << "before the second call, and after the refusal";
        // A login refused through its return value has told the caller already, so neither a
        // callback nor the time-out may report it again.
        rig.loop.advance(30s);
        EXPECT_TRUE(rig.screen.results.empty());
    }
    {
        SCOPED_TRACE("at once, then accepted");
        SessionRig rig;
        rig.sdk->immediate = {6};
        EXPECT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
        EXPECT_EQ(rig.sdk->logins.size(), 2u);
        EXPECT_EQ(rig.sdk->resets, 1);
    }
    {
        SCOPED_TRACE("through the callback: three retries, the fourth failure reported");
        SessionRig rig;
        ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
        for (int i = 0; i < 3; ++i) {
            rig.sdk->fail(6, "忙");
            EXPECT_TRUE(rig.screen.results.empty());
        }
        // The first call and three retries make four. The chain has to keep the password for them,
        // since the screen is not asked again.
        EXPECT_EQ(rig.sdk->logins.size(), 4u);
        EXPECT_EQ(rig.sdk->logins.back().password, "secret");
        rig.sdk->fail(6, "忙");
        ASSERT_EQ(rig.screen.results.size(), 1u);
        EXPECT_EQ(rig.screen.results[0].first, 6);
        EXPECT_EQ(rig.sdk->resets, 4) << "the bridge resets the library on every 6";
    }
    {
        SCOPED_TRACE("after a picture step: reported, not retried");
        SessionRig rig;
        ASSERT_EQ(rig.chain().login("10001", "secret", &rig.screen), 0);
        rig.sdk->callDelegate->showPicture_v2("10001", fromHex("89 50"), std::nullopt);
        EXPECT_EQ(rig.screen.pictures, 1);
        rig.sdk->fail(6, std::nullopt);
        EXPECT_EQ(rig.sdk->logins.size(), 1u);
        ASSERT_EQ(rig.screen.results.size(), 1u);
        EXPECT_EQ(rig.screen.results[0].first, 6);
    }
}

// A typed password is always a password: typing the text the start screen once passed for a
// remembered account must not log in with that account's saved signature.
TEST(LoginChain, OnlyTheSavedSignatureLoginUsesTheRememberedSignature) {
    struct Row {
        const char* name;
        std::optional<std::string> typed;  // none: loginWithSavedSignature
        bool remembered;
        int answer;
        // What the library is told about the credential: 1 goes with a typed password, 7 with the
        // saved signature.
        int flag;
        // The password handed to the library; with the saved signature none is passed, not even an
        // empty one.
        std::optional<std::string> sent;
    };
    const std::vector<Row> rows = {
        {"typed old placeholder, remembered", "80716", true, 0, 1, "80716"},
        {"typed password, remembered", "secret", true, 0, 1, "secret"},
        {"saved signature, remembered", std::nullopt, true, 0, 7, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        if (row.remembered) {
            rig.sdk->remembered.insert("10001");
        }
        const int answer = row.typed ? rig.chain().login("10001", *row.typed, &rig.screen)
                                     : rig.chain().loginWithSavedSignature("10001", &rig.screen);
        ASSERT_EQ(answer, row.answer);
        ASSERT_EQ(rig.sdk->logins.size(), 1u);
        EXPECT_EQ(rig.sdk->logins[0].flag, row.flag);
        EXPECT_EQ(rig.sdk->logins[0].password, row.sent);
    }
    {
        SCOPED_TRACE("saved signature, nothing remembered: refused at once, nothing sent");
        SessionRig rig;
        // The refusal comes as the return value, so the screen's result list stays empty.
        EXPECT_EQ(rig.chain().loginWithSavedSignature("10001", &rig.screen), 16);
        EXPECT_TRUE(rig.sdk->logins.empty());
        EXPECT_TRUE(rig.screen.results.empty());
    }
    {
        SCOPED_TRACE("saved signature, busy: the retry keeps the signature");
        SessionRig rig;
        rig.sdk->remembered.insert("10001");
        ASSERT_EQ(rig.chain().loginWithSavedSignature("10001", &rig.screen), 0);
        rig.sdk->fail(6, "忙");
        ASSERT_EQ(rig.sdk->logins.size(), 2u);
        EXPECT_EQ(rig.sdk->logins[1].flag, 7);
        EXPECT_EQ(rig.sdk->logins[1].password, std::nullopt);
    }
}

TEST(LoginChain, AutoLoginNeedsALastUserWithARememberedSignature) {
    SessionRig rig;
    EXPECT_FALSE(rig.chain().canAutoLogin());
    rig.sdk->lastUser = "10001";
    // A last user is not enough; without a signature remembered for that same account the answer
    // stays no.
    EXPECT_FALSE(rig.chain().canAutoLogin());
    rig.sdk->remembered.insert("10001");
    EXPECT_TRUE(rig.chain().canAutoLogin());
    // After the yes the login statistics are marked as automatic too.
    EXPECT_TRUE(rig.chain().loginStat().autoLogin);
    EXPECT_EQ(rig.chain().getLastLoginUser(), "10001");
}

// Where the proxy connect goes, from the address reply.
TEST(LoginChain, AddressReplyChoosesTheProxy) {
    // The addresses are numbers with the first part in the lowest byte: 0x0100007F holds 7F, 00,
    // 00, 01 from low to high, which is 127.0.0.1.
    const std::uint32_t ip1 = 0x0100007F;  // 127.0.0.1
    const std::uint32_t ip2 = 0x0200007F;  // 127.0.0.2
    const std::uint32_t ip3 = 0x0300007F;  // 127.0.0.3
    {
        SCOPED_TRACE("two results: three addresses, a seeded port, two fall-backs");
        SessionRig rig;
        // Each result has its own addresses and ports. The chain joins them into one list of each
        // kind, in the order of the reply, so the second result without ports adds only its
        // address.
        rig.scriptDirectory(fromHex("01 00"),
                            SessionRig::addressReply({{{ip1, ip2}, {8000, 8001}}, {{ip3}, {}}}));
        rig.libraryLogin();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.chain().proxyServer() != nullptr; }));
        EXPECT_EQ(rig.chain().ipList(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
        EXPECT_EQ(rig.chain().portList(), (std::vector<std::uint32_t>{8000, 8001}));
        // Must have the same seed as the rig's generator. The chain's first draw modulo the 2
        // ports is the index, giving 8000 or 8001, so an extra draw made before this choice would
        // upset the expectation.
        platform::SeededRandom same{7};
        const std::uint32_t port = 8000 + same.next32() % 2;
        EXPECT_EQ(rig.chain().proxyServer()->proxyHost(), "127.0.0.1");
        EXPECT_EQ(rig.chain().proxyServer()->proxyPort(), port);
        EXPECT_EQ(rig.chain().loginStat().proxyNode().extra, "127.0.0.1:" + std::to_string(port));
    }
    {
        SCOPED_TRACE("no ports: the first address on 8000");
        SessionRig rig;
        rig.scriptDirectory(fromHex("01 00"), SessionRig::addressReply({{{ip1}, {}}}));
        rig.libraryLogin();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.chain().proxyServer() != nullptr; }));
        // The node text in the statistics is host and port, so it shows the target without a
        // connection having to succeed.
        EXPECT_EQ(rig.chain().loginStat().proxyNode().extra, "127.0.0.1:8000");
    }
    {
        SCOPED_TRACE("no servers: the last-resort address");
        SessionRig rig;
        rig.scriptDirectory(fromHex("01 00"), SessionRig::addressReply({}));
        rig.scriptProxyLogin(SessionRig::loginReply());
        rig.libraryLogin();
        ASSERT_TRUE(rig.waitForResult());
        EXPECT_EQ(rig.screen.results[0].first, 0);
        // The login can succeed only if the last-resort address leads to the rig's proxy peer; the
        // port confirms that it was used.
        EXPECT_EQ(rig.chain().proxyServer()->proxyPort(), rig.proxyPeer.port());
    }
}

TEST(LoginChain, DirectoryTimeOutFallsBackToTheSavedProxy) {
    {
        SCOPED_TRACE("a saved host leads, before an earlier reply's addresses");
        SessionRig rig;
        ASSERT_TRUE(rig.defaults.set("proxy_host", platform::PlistValue{"127.0.0.1"}).ok());
        ASSERT_TRUE(
            rig.defaults
                .set("proxy_port", platform::PlistValue{static_cast<std::int64_t>(rig.proxyPeer.port())})
                .ok());
        // The directory accepts the connection and the request but never answers, so only its
        // time-out moves the login on.
        rig.scriptDirectory(std::nullopt, std::nullopt);
        rig.scriptProxyLogin(SessionRig::loginReply());
        rig.libraryLogin();
        // The request has to be out before the clock moves, so that the 5 s pass while the
        // directory is really being waited for.
        ASSERT_TRUE(rig.dirFrames(1));
        rig.loop.advance(5s);
        ASSERT_TRUE(rig.waitForResult());
        EXPECT_EQ(rig.screen.results[0].first, 0);
        EXPECT_FALSE(rig.chain().hasDirServer());
        EXPECT_EQ(rig.dva->logins().at(0).at("DirCause"), "目录访问超时");
        // The step still counts as passed, because the saved address took over; the time-out is
        // kept only as its cause.
        EXPECT_EQ(rig.dva->logins().at(0).at("DirResult"), "sucess");
    }
    {
        SCOPED_TRACE("a saved host without its port: 8000");
        SessionRig rig;
        ASSERT_TRUE(rig.defaults.set("proxy_host", platform::PlistValue{"127.0.0.1"}).ok());
        rig.scriptDirectory(std::nullopt, std::nullopt);
        rig.libraryLogin();
        ASSERT_TRUE(rig.dirFrames(1));
        rig.loop.advance(5s);
        ASSERT_NE(rig.chain().proxyServer(), nullptr);
        EXPECT_EQ(rig.chain().proxyServer()->proxyPort(), 8000u);
    }
    {
        SCOPED_TRACE("nothing saved: the record ends, the overall time-out reports");
        SessionRig rig;
        rig.scriptDirectory(std::nullopt, std::nullopt);
        rig.libraryLogin();
        ASSERT_TRUE(rig.dirFrames(1));
        rig.loop.advance(5s);
        EXPECT_EQ(rig.dva->logins().at(0).at("DirCode"), "-2");
        // The record is closed at 5 s, but the screen hears nothing yet: without an address there
        // is no further step, and the overall time-out has to speak.
        EXPECT_TRUE(rig.screen.results.empty());
        // With the 5 s already gone this reaches the 20 s of the whole login.
        rig.loop.advance(15s);
        ASSERT_EQ(rig.screen.results.size(), 1u);
        EXPECT_EQ(rig.screen.results[0].second, "登录超时");
    }
}

TEST(LoginChain, SignatureListWithoutSTVerifiesWithAnEmptyExtra) {
    SessionRig rig;
    rig.scriptDirectory(std::nullopt, std::nullopt);
    login::MemSig other = stSig();
    // Renames the one signature in the list, so no ST entry is left to supply the extra.
    other.sigName = "A2";
    rig.libraryLogin({other});
    ASSERT_TRUE(rig.dirFrames(1));
    const auto verify = rig.dirPeer.frames().at(0);
    // The extra (a zero length) travels twice in a directory frame, before the end byte.
    ASSERT_GE(verify.raw.size(), 3u);
    EXPECT_EQ(toHex(std::span(verify.raw).last(3)), "00 00 03");
}

// Replies of the chain that no request waits for, arriving in a room on a link that never broke:
// the forged session-check refusal (378/2 with the key flag and no ciphertext, 24 bytes as they were
// injected), enciphered session-check answers, a second proxy login reply, and the directory's
// replies on the proxy. Each is dropped: the user stays in the room and the session as it was.
TEST(LoginChain, RepliesNothingWaitsForChangeNothing) {
    SessionRig rig;
    rig.loginFully();
    // Puts the session into a room, so that a reply wrongly taken for a failed check would have
    // something to leave.
    rig.account().onJoinRoomSuccess(100, 101);
    int exitNotices = 0;
    auto observation = rig.notifications.observe(core::kExitRoomWithReconnectFail,
                                                 [&](const platform::Notification&) { ++exitNotices; });
    core::ProxyServer* proxy = rig.chain().proxyServer();
    ASSERT_NE(proxy, nullptr);
    // Registered last: a frame for it arrives after everything written before it was handled.
    coretest::Service marker;
    // A command that none of the rows uses, so the marker sees only the frame sent behind each
    // row.
    marker.wants = {999};
    proxy->registDelegate(&marker);
    const std::string host = proxy->proxyHost();
    const auto ips = rig.chain().ipList();
    const auto logLines = rig.factory.log.lines;
    // Hellos are left out of the count because a timer may send them at any point; all other
    // frames must stay the same in number.
    const auto sentBefore = rig.proxyPeer.frames().size() - rig.proxyFramesOf(12545, 4).size();
    const std::uint32_t elsewhere = 0x0900007F;  // 127.0.0.9

    struct Row {
        const char* name;
        Bytes frame;
    };
    // Each row is one complete frame for the proxy link. In the first one 0018 is the length 24,
    // 017a the command 378 and 00002711 the account 10001, so it is addressed like a real reply.
    const Row rows[] = {
        {"forged_empty_session_check_refusal", fromHex("0018041f46017a0000000027110100000001020000000003")},
        {"session_check_refusal", rig.proxyPeer.proxyReply(378, 2, fromHex("01"), true)},
        {"session_check_success", rig.proxyPeer.proxyReply(378, 2, fromHex("00"), true)},
        {"proxy_login_reply", rig.proxyPeer.proxyReply(0x3100, 1, SessionRig::loginReply(), true)},
        {"directory_verify_refusal", rig.proxyPeer.proxyReply(378, 1, fromHex("01"), true)},
        {"directory_address_reply",
         rig.proxyPeer.proxyReply(12804, 1, SessionRig::addressReply({{{elsewhere}, {8001}}}), true)},
    };
    testsupport::LogCapture capture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        marker.seen.clear();
        Bytes bytes = row.frame;
        const Bytes after = rig.proxyPeer.proxyReply(999, 1, fromHex("00"), true);
        // Both frames go out as one block in this order. Once the marker has seen its own, the
        // row's frame has been handled and the checks below cannot run too early.
        bytes.insert(bytes.end(), after.begin(), after.end());
        ASSERT_TRUE(rig.proxyPeer.send(bytes));
        ASSERT_TRUE(rig.pump([&] { return marker.seen.size() == 1; }));

        EXPECT_EQ(rig.account().getSessionState(), core::kSessionInRoom);
        EXPECT_EQ(rig.factory.log.lines, logLines) << "no room left, no voice or video rejoined";
        EXPECT_EQ(exitNotices, 0);
        EXPECT_EQ(rig.channelScreen.restores, 0);
        EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
        EXPECT_EQ(rig.screen.results.size(), 1u) << "the login screen heard nothing more";
        EXPECT_EQ(rig.chain().ipList(), ips);
        EXPECT_EQ(proxy->proxyHost(), host);
    }
    // A hello now, so that anything sent before it has arrived too.
    const auto hellos = rig.proxyFramesOf(12545, 4).size();
    proxy->helloToProxy();
    // The session's own hello timer may add one more meanwhile.
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 4).size() >= hellos + 1; }));
    EXPECT_EQ(rig.proxyPeer.frames().size() - rig.proxyFramesOf(12545, 4).size(), sentBefore)
        << "nothing sent but hellos";
    // One line for the forged frame (the channel's, once per connection) and one per kind of reply.
    EXPECT_EQ(capture.matching("proxy", "without the session cipher").size(), 1u);
    EXPECT_EQ(capture.matching("login", "dropped a reply 378/2").size(), 1u);
    // The two enciphered answers to 378/2 share one line; 0x3100/1, 378/1 and 12804/1 add one
    // each, which makes four.
    EXPECT_EQ(capture.matching("login", "dropped a reply").size(), 4u);
    // The marker is declared after the rig and so destroyed before it. Without this call the proxy
    // would still hold a pointer to it.
    proxy->unregistDelegate(&marker);
}

}  // namespace
