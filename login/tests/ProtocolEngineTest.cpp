#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "login/EcdhKey.h"
#include "login/Md5.h"
#include "login/PloginTlvRecords.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/PloginLog.h"
#include "login/net/RemortServerList.h"
#include "login/protocol/PloginProtocol.h"
#include "peers/LoginPeer.h"
#include "peers/UdpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "support/FixedPlatform.h"
#include "support/LoginRig.h"
#include "support/NetFixtures.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;
using testsupport::fromHex;

// Plays the login process and the core client: records every call, answers a picture demand when
// told how.
class ProcessDouble final : public PloginSelfCallBackProcotol {
public:
    // One label for each call, in call order. For "failed N" and "error N" the number is the
    // result argument, not the wErrorCode of the record that goes into errors. networkInfo,
    // setEcdhBackSig and protocolSetPwdFlag add no label, so they do not count for waitForEvents.
    std::vector<std::string> events;
    std::vector<PloginNetworkInfo> network;
    std::vector<PloginErrInfo> errors;
    // Runs inside protocolShowPicture. When empty, nothing answers the demand and the login stops
    // at "picture", which keeps a test to a single request and reply.
    std::function<void()> onShowPicture;
    // Handed to the engine through isEcdhBack. Storing a signature does not set it, so a test that
    // wants the ECDH-back mode switches it on itself.
    bool ecdhBack = false;
    Bytes backSig;
    std::vector<std::int8_t> pwdFlags;
    std::vector<PloginMbPhoneInfo> phones;

    void protocolLoginSuccessSig() override { events.push_back("success"); }
    void protocolLoginFailed(int result, const PloginErrInfo& info) override {
        events.push_back("failed " + std::to_string(result));
        errors.push_back(info);
    }
    void protocolLoginError(int result, const PloginErrInfo& info) override {
        events.push_back("error " + std::to_string(result));
        errors.push_back(info);
    }
    void protocolShowPicture() override {
        // The label goes in before the hook runs, so "picture" precedes whatever the hook sets
        // off.
        events.push_back("picture");
        if (onShowPicture) {
            onShowPicture();
        }
    }
    void caculateChallenge() override { events.push_back("challenge"); }
    void protocolInputSmsCodeBySmsVerifyLogin() override { events.push_back("sms-verify"); }
    void protocolNegotiateSecGUID() override { events.push_back("secguid"); }
    void protocolInputSmsCode(const PloginMbPhoneInfo& phone) override {
        events.push_back("sms");
        phones.push_back(phone);
    }
    void networkInfo(const PloginNetworkInfo& info) override { network.push_back(info); }
    bool isEcdhBack() const override { return ecdhBack; }
    Bytes ecdhBackSig() const override { return backSig; }
    void setEcdhBackSig(Bytes sig) override { backSig = std::move(sig); }
    void protocolSetPwdFlag(std::int8_t flag) override { pwdFlags.push_back(flag); }
};

// The engine is given the raw address of process, so process is declared before it and outlives
// it.
struct EngineRig : testing::LoginNetRig {
    ProcessDouble process;
    std::unique_ptr<PloginProtocol> engine;

    EngineRig() : EngineRig(Options{}) {}
    explicit EngineRig(Options options) : LoginNetRig(options) {
        engine = std::make_unique<PloginProtocol>(services(), 8001, 0x01000000, 1, &process);
        engine->setSrcAppid(16, 1, testing::kDstAppid, 1);
        // The same uin that tgtgt() puts into the signature; the peer reports it back as headUin.
        engine->setPkgHeadUin(10001);
        // The core client files the picture answer from the kept 0x105, then checks it.
        process.onShowPicture = [this] {
            // A failed ASSERT returns from this lambda, so checkPic is not called and
            // checkPicResult stays -1.
            ASSERT_TRUE(testing::fileTypedPicture(*engine));
            checkPicResult = engine->checkPic();
        };
    }
    // The engine goes first, while the process double and the base rig that supplied its services
    // still exist.
    ~EngineRig() { engine.reset(); }

    // Makes a new signature on every call. Tests that log in twice without a reset between keep
    // one MemSig and call loginWithPasswd directly, because the engine sends its stored 0x144
    // device record again and that record belongs to the first signature.
    MemSig tgtgt() {
        MemSig sig;
        const auto passwordMd5 = md5_digest(asBytes("secret"));
        EXPECT_TRUE(engine->genTGTGTbyPasswd(*passwordMd5, 10001, 1, &sig, 1, 0));
        return sig;
    }
    // Returns the engine's immediate answer: 0 when the login has started, 5 when there is no
    // network. The outcome of a started login arrives later as a call on process.
    int login() { return engine->loginWithPasswd(tgtgt(), std::nullopt, 1); }
    // n counts from the creation of the rig, not from the last request: after a first login gave
    // two events, a test waits for 4 to see the end of a second one.
    bool waitForEvents(std::size_t n) {
        return loop.runUntil([&] { return process.events.size() >= n; });
    }

    // Stays -1 until the picture hook has run, so a 0 shows both that checkPic was called and that
    // it accepted the request.
    int checkPicResult = -1;
};

// Describes the answer to one request; queued plans are used in order, and with none left the peer
// answers normally. Without a code a password login gets the usual picture demand. The extra
// records follow the reply's normal ones, and underFrameKey enciphers the reply under the
// request's frame key.
LoginPeer::Plan plan(LoginPeer::Fault fault, std::optional<std::uint8_t> code = std::nullopt,
                     Bytes extra = {}, bool underFrameKey = false) {
    LoginPeer::Plan result;
    result.fault = fault;
    result.code = code;
    result.extraRecords = std::move(extra);
    result.underFrameKey = underFrameKey;
    return result;
}

// Compared as a whole with the tags the peer read, so a record that is added, dropped or moved in
// the password request fails the test.
const std::vector<std::uint16_t> kFirstLoginOrder = {0x100, 0x107, 0x116, 0x142, 0x16e, 0x147,
                                                     0x144, 0x145, 0x18,  0x141, 0x106, 0x191};

// Holds the checks that are the same over TCP and HTTP. The callers add what differs, which is the
// connection and network kind in the reports.
void expectPasswordLoginWithPicture(EngineRig& rig) {
    ASSERT_EQ(rig.login(), 0);
    // One wait covers both round trips: the picture hook sends the check from within the loop, and
    // the answer to it gives the second event.
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.process.events, (std::vector<std::string>{"picture", "success"}));
    EXPECT_EQ(rig.checkPicResult, 0);
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].problem, "");
    EXPECT_EQ(requests[0].subCmd, 9);
    EXPECT_EQ(requests[0].keyMode, 1);
    EXPECT_EQ(requests[0].headUin, 10001u);
    EXPECT_EQ(requests[0].tags, kFirstLoginOrder);
    EXPECT_EQ(requests[0].deviceTags, (std::vector<std::uint16_t>{0x128, 0x124}));
    EXPECT_EQ(requests[1].problem, "");
    EXPECT_EQ(requests[1].subCmd, 2);
    // 0x104 came with the picture demand and goes back with the check; without it checkPic refuses
    // to send.
    EXPECT_EQ(requests[1].tags, (std::vector<std::uint16_t>{0x104, 0x2, 0x116}));

    const auto* tgt = rig.engine->sigTlvDictByTag(0x10a);
    const auto* st = rig.engine->sigTlvDictByTag(0x114);
    ASSERT_NE(tgt, nullptr);
    ASSERT_NE(st, nullptr);
    // Signatures are filed first by record tag and then under a key in decimal text, so the lookup
    // takes a string, not a number.
    ASSERT_TRUE(tgt->contains("16780033"));
    ASSERT_TRUE(st->contains("16780033"));
    EXPECT_EQ(dynamic_cast<const PloginTlv_Buff&>(*st->at("16780033")).acSigBuff(), LoginPeer::stSig());
    // Containers are opened, not kept.
    EXPECT_EQ(rig.engine->basicTlvByTag(0x119), nullptr);
    // Back to 0 once the login has ended, here after a success and elsewhere after a failure.
    EXPECT_EQ(rig.engine->nowFunction(), 0);
    ASSERT_EQ(rig.process.network.size(), 2u);
    // For an exchange that got a readable reply, wRst is the server's reply code: 2 for the
    // picture demand, then 0 for success. Negative values stand for failures on the client's side,
    // such as -2001 when no connection was made and -2006 when the reply did not decode.
    EXPECT_EQ(rig.process.network[0].wRst, 2);
    EXPECT_EQ(rig.process.network[1].wRst, 0);
    EXPECT_EQ(rig.process.network[0].wSubCmd, 9);
    EXPECT_EQ(rig.process.network[0].wCmd, 0x0810);
    EXPECT_EQ(rig.process.network[0].acHostIp, "127.0.0.1");
}

TEST(LoginEngine, PasswordLoginWithPictureOverTcp) {
    EngineRig rig;
    expectPasswordLoginWithPicture(rig);
    // The connection stays for the picture check: only the first request opened one.
    EXPECT_EQ(rig.process.network[0].cConn, 1);
    EXPECT_EQ(rig.process.network[1].cConn, 0);
    EXPECT_EQ(rig.process.network[0].cNetwork, 0);
}

TEST(LoginEngine, PasswordLoginWithPictureOverHttp) {
    EngineRig::Options options;
    options.http = true;
    EngineRig rig(options);
    expectPasswordLoginWithPicture(rig);
    // cNetwork tells the two transports apart: 1 for HTTP, 0 for the binary connection.
    EXPECT_EQ(rig.process.network[0].cNetwork, 1);
    // Over HTTP the picture check opens a connection of its own, where the binary transport reuses
    // the first one.
    EXPECT_EQ(rig.process.network[1].cConn, 1);
}

TEST(LoginEngine, ARefusedFirstHostIsResentOnceByHttpToTheNextHost) {
    // Nothing listens on this port, so connecting to it is refused at once.
    const auto refused = peers::unusedPort(SOCK_STREAM);
    EngineRig::Options options;
    options.binaryPorts = {refused, refused};
    // A port of 0 stands for the peer's own port. The first HTTP host is refusing too, so the
    // login can succeed only if the resend changes both the transport and the host.
    options.httpPorts = {refused, 0};
    EngineRig rig(options);
    ASSERT_EQ(rig.login(), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.process.events, (std::vector<std::string>{"picture", "success"}));
    // The picture check adds a report of its own after these two, hence at least two.
    ASSERT_GE(rig.process.network.size(), 2u);
    EXPECT_EQ(rig.process.network[0].wTry, 0);
    EXPECT_EQ(rig.process.network[0].wRst, -2001);
    EXPECT_EQ(rig.process.network[0].acErrorStr, platform::describe(platform::NetError::Refused));
    EXPECT_EQ(rig.process.network[1].wTry, 1);
    EXPECT_EQ(rig.process.network[1].wRst, 2);
    EXPECT_EQ(rig.process.network[1].cNetwork, 1);
    EXPECT_EQ(rig.process.network[1].wPort, rig.peer.httpPort());
    // The resend carried the same signature: the server opened its A1 block.
    EXPECT_EQ(rig.peer.requests().at(0).problem, "");
}

TEST(LoginEngine, AnUnreachableHostFailsAtOnceWithoutResend) {
    EngineRig::Options options;
    // Fails each connection attempt with Unreachable whatever the endpoint. A refused connection
    // leads to a resend; this error must not.
    options.connectFault = [](const platform::Endpoint&) {
        return std::optional<platform::NetError>(platform::NetError::Unreachable);
    };
    EngineRig rig(options);
    ASSERT_EQ(rig.login(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    // Gives a wrongly scheduled resend the chance to run, so the counts below would show it.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.process.events, std::vector<std::string>{"failed 5"});
    EXPECT_EQ(rig.process.errors[0].wErrorCode, 5);
    EXPECT_EQ(rig.process.errors[0].sErrorMsg, "No network connection");
    ASSERT_EQ(rig.process.network.size(), 1u);
    // The same wRst as for a refused connection: the report alone does not tell whether a resend
    // followed.
    EXPECT_EQ(rig.process.network[0].wRst, -2001);
    EXPECT_TRUE(rig.peer.requests().empty());
    EXPECT_EQ(rig.engine->nowFunction(), 0);
}

TEST(LoginEngine, MalformedRepliesEndTheLoginWithResult6) {
    struct Row {
        const char* name;
        LoginPeer::Fault fault;
        Bytes extra;
    };
    // The last row's bytes are tag 0x0146 and length 0x0040, which is 64, followed by only two
    // bytes. The record claims more than the list holds.
    const std::vector<Row> rows = {
        {"no end byte", LoginPeer::Fault::MissingEnd, {}},
        {"a length shorter than the frame's head", LoginPeer::Fault::ShortLength, {}},
        // The normal 0x104 and 0x105 decode; the broken record after them stops the reply.
        {"a record longer than the list", LoginPeer::Fault::None, fromHex("0146 0040 0000")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A rig for each row, so neither queued plans nor records kept by an engine pass from one
        // row to the next.
        EngineRig rig;
        rig.peer.pushPlan(plan(row.fault, std::nullopt, row.extra));
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        EXPECT_EQ(rig.process.events, std::vector<std::string>{"failed 6"});
        ASSERT_EQ(rig.process.errors.size(), 1u);
        EXPECT_EQ(rig.process.errors[0].wErrorCode, 6);
        EXPECT_EQ(rig.process.errors[0].sErrorTitle, "Unable to login");
        EXPECT_EQ(rig.process.errors[0].sErrorMsg, "Pack error");
        // One report means one attempt: a reply that arrives but does not decode ends the login,
        // while a connection closed without a reply is tried again.
        ASSERT_EQ(rig.process.network.size(), 1u);
        EXPECT_EQ(rig.process.network[0].wRst, -2006);
        EXPECT_EQ(rig.process.network[0].acErrorStr, "return pkg error");
        // Nothing of a reply that did not decode is kept.
        EXPECT_EQ(rig.engine->basicTlvByTag(0x104), nullptr);
        EXPECT_EQ(rig.engine->basicTlvByTag(0x105), nullptr);
    }
}

// The library log's lines of one test, at a level that lets every line through.
class LogLines final : public PloginLogDelegate {
public:
    LogLines() {
        // m_self aliases an empty shared_ptr: it points to this object but has no owner and a use
        // count of 0, so copies of it neither delete the object nor keep it alive.
        PloginLog::shared().setLogDelegate(m_self);
        PloginLog::shared().setLogLevel(10);
    }
    // Since the handle does not keep this object alive, it has to be taken out of the shared log
    // before the members go. The log is global, so the level is put back for the tests that
    // follow.
    ~LogLines() override {
        PloginLog::shared().setLogLevel(kLogLevelAtStart);
        PloginLog::shared().setLogDelegate(nullptr);
    }
    void log(std::string_view, std::string_view, int, std::string_view msg) override {
        // Guards the lines against a reader on another thread. The text is copied because msg is
        // just a view into the caller's buffer.
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(msg);
    }
    // Matches any part of a line, so the tests need not know a line's prefix or the rest of its
    // text.
    bool saw(const std::string& text) {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::size_t count(const std::string& text) {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_lines.begin(), m_lines.end(),
                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // Joins the lines for a failure message, so a missing line can be compared with what was
    // written instead.
    std::string all() {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const auto& line : m_lines) {
            text += line + "\n";
        }
        return text;
    }

private:
    // Not owned: the log keeps a non-owning handle while the test runs.
    std::shared_ptr<PloginLogDelegate> m_self{std::shared_ptr<PloginLogDelegate>{}, this};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(LoginEngine, FailurePathsSayWhatHappenedInTheLibraryLog) {
    const auto unreachable = [](const platform::Endpoint&) {
        return std::optional<platform::NetError>(platform::NetError::Unreachable);
    };
    struct Row {
        const char* name;
        std::vector<LoginPeer::Plan> plans;
        std::vector<std::string> lines;
        // How many calls to wait for. 0 skips the wait, for a login that is turned down before
        // anything is sent.
        std::size_t events = 1;
        EngineRig::Options options{};
        // The network kind reported by the platform: 2 is WiFi, 1 is mobile data and 0 is no
        // network.
        int network = 2;
        // The expected direct return of login(): 0 for a started login, 5 in the row without a
        // network.
        int sent = 0;
    };
    // The row with two closing plans needs both: the first meets the original request and the
    // second its resend by HTTP. In the oversized record, piLen=2 is what is left in the list and
    // wTlvL=64 is the length 0x0040 that the record claims. The frame key row expects the failed
    // ECDH attempt to be logged as well as the success after it.
    const std::vector<Row> rows = {
        {"a reply without its end byte", {plan(LoginPeer::Fault::MissingEnd)}, {"can not find ETX"}},
        {"the wrong password", {plan(LoginPeer::Fault::None, 1)}, {"SERVER_RETURN_PWD_ERROR"}},
        {"a frequency limit", {plan(LoginPeer::Fault::None, 10)}, {"FREQUENCY LIMIT", "TIME OUT"}},
        {"an unnamed reply code", {plan(LoginPeer::Fault::None, 7)}, {"OTHER ERROR"}},
        {"an SMS demand without its phone", {plan(LoginPeer::Fault::None, 160)}, {"onDevLockSmsCheck ERROR"}},
        {"a record longer than the list",
         {plan(LoginPeer::Fault::None, std::nullopt, fromHex("0146 0040 0000"))},
         {"length error,piLen=2,wTlvL=64", "tlv: 0x146 decode fail"}},
        {"a reply under the frame key",
         {plan(LoginPeer::Fault::None, std::nullopt, {}, true)},
         {"ECDH decrypt ERROR, try DefaultKey", "pkg decrypt success!!!", "Rsp SubCmd = 9", "Need pic"}},
        {"a server closing twice",
         {plan(LoginPeer::Fault::CloseAfterRead), plan(LoginPeer::Fault::CloseAfterRead)},
         {"LOGIN_WITH_PASSWD  trying 1 times", "Switch to NETWORK_TYPE_HTTP",
          "PROTOCOL_NETWORK_ERROR  return"}},
        {"an unreachable network",
         {},
         {"No connect return"},
         1,
         EngineRig::Options{{0, 0}, {0, 0}, unreachable}},
        {"no network at all", {}, {"Not connect yet"}, 0, EngineRig::Options{}, 0, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the rig, so it is registered before the engine is built and still there
        // when the engine is destroyed.
        LogLines log;
        EngineRig rig(row.options);
        // The engine exists by now, so this works because the network kind is read when the login
        // starts.
        rig.info.network = row.network;
        // Stops a successful reply at the picture demand, so one event ends the row.
        rig.process.onShowPicture = nullptr;
        for (const auto& p : row.plans) {
            rig.peer.pushPlan(p);
        }
        ASSERT_EQ(rig.login(), row.sent);
        if (row.events > 0) {
            ASSERT_TRUE(rig.waitForEvents(row.events));
        }
        rig.loop.runUntilIdle();
        for (const auto& line : row.lines) {
            EXPECT_TRUE(log.saw(line)) << line << " in:\n" << log.all();
        }
    }
}

// The engine tries the ECDH key first and falls back to the frame's key when that fails. Finding
// 0x105 among the records shows that the text from the second attempt was really decoded.
TEST(LoginEngine, AReplyEncipheredUnderTheFrameKeyIsAccepted) {
    EngineRig rig;
    rig.peer.pushPlan(plan(LoginPeer::Fault::None, std::nullopt, {}, true));
    rig.process.onShowPicture = nullptr;
    ASSERT_EQ(rig.login(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.process.events, std::vector<std::string>{"picture"});
    EXPECT_NE(rig.engine->basicTlvByTag(0x105), nullptr);
}

TEST(LoginEngine, ReplyCodesBecomeOneCallWithItsRecord) {
    struct Row {
        const char* name;
        std::uint8_t code;
        Bytes extra;
        std::string event;
        // The code inside the record, which need not equal the result in the event. A wrong
        // password gives result 16 with record code 18, but record code 1 when the reply brings
        // the server's own error record.
        std::uint16_t recordCode;
        std::string message;
        int actionType;
    };
    // Codes 216 and 161 arrive through protocolLoginError and the others through
    // protocolLoginFailed. Codes 10 and 154 have the same outcome. Of these rows, just the two
    // with code 1 set an action type.
    const std::vector<Row> rows = {
        {"wrong password", 1, {}, "failed 16", 18, "Wrong account or password.", 1},
        {"wrong password with the server's texts", 1, LoginPeer::errorRecord(1, "Title", "Server says no"),
         "failed 16", 1, "Server says no", 1},
        {"frequency limit", 10, {}, "failed 1", 18, "Network timeout, please try again later", 0},
        {"time out", 154, {}, "failed 1", 18, "Network timeout, please try again later", 0},
        {"ECDH refused", 180, {}, "failed 256", 256, "Please try again later.", 0},
        {"wrong phone for an SMS-verify login",
         216,
         {},
         "error 216",
         81,
         "Wrong SMS verification code, please try again.",
         0},
        {"an unnamed code", 7, {}, "failed 19", 18, "Unable to login", 0},
        {"SMS limit", 161, {}, "error 18", 18, "Maximum SMS frequency reached, please try again later.", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.peer.pushPlan(plan(LoginPeer::Fault::None, row.code, row.extra));
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        EXPECT_EQ(rig.process.events, std::vector<std::string>{row.event});
        ASSERT_EQ(rig.process.errors.size(), 1u);
        EXPECT_EQ(rig.process.errors[0].wErrorCode, row.recordCode);
        EXPECT_EQ(rig.process.errors[0].sErrorMsg, row.message);
        // The title is the built-in one unless the reply carries an error record with its own.
        EXPECT_EQ(rig.process.errors[0].sErrorTitle, row.extra.empty() ? "Unable to login" : "Title");
        EXPECT_EQ(rig.engine->replyCodeActionType(), row.actionType);
        EXPECT_EQ(rig.engine->cReplyCode(), row.code);
        // The network report keeps the raw reply code even where the process gets a translated
        // result: code 1 is reported as 1 here but reaches the process as 16.
        EXPECT_EQ(rig.process.network.at(0).wRst, row.code);
    }
}

TEST(LoginEngine, AnEarlierReplysServerTextsDoNotDriveALaterFailure) {
    EngineRig rig;
    rig.process.onShowPicture = nullptr;
    rig.peer.pushPlan(plan(LoginPeer::Fault::None, 1, LoginPeer::errorRecord(1, "Title", "Server says no")));
    rig.peer.pushPlan(plan(LoginPeer::Fault::None, 6));
    // The same signature both times: the device record made for the first is sent again.
    const MemSig sig = rig.tgtgt();
    ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.process.events, (std::vector<std::string>{"failed 16", "failed 19"}));
    // The engine's own code and text, not the 1 and "Server says no" that the first reply brought.
    EXPECT_EQ(rig.process.errors[1].wErrorCode, 18);
    EXPECT_EQ(rig.process.errors[1].sErrorMsg, "Please try again later.");
    // Code 6 leaves the action type that code 1 set.
    EXPECT_EQ(rig.engine->replyCodeActionType(), 1);
}

TEST(LoginEngine, AServerClosingMidRequestIsResentOnceThenFails) {
    EngineRig rig;
    // Two plans, because the resend would otherwise get a normal answer and the login would go on
    // to the picture demand.
    rig.peer.pushPlan(plan(LoginPeer::Fault::CloseAfterRead));
    rig.peer.pushPlan(plan(LoginPeer::Fault::CloseAfterRead));
    ASSERT_EQ(rig.login(), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.process.events, std::vector<std::string>{"failed 1"});
    EXPECT_EQ(rig.process.errors[0].wErrorCode, 1);
    EXPECT_EQ(rig.process.errors[0].sErrorMsg, "Network error");
    ASSERT_EQ(rig.process.network.size(), 2u);
    EXPECT_EQ(rig.process.network[0].wTry, 0);
    EXPECT_EQ(rig.process.network[1].wTry, 1);
    // The counter is back at 0 once the login has ended, although the second attempt was reported
    // with wTry 1.
    EXPECT_EQ(rig.engine->retryTimes(), 0);
}

TEST(LoginEngine, RequestsWithoutTheirRecordsAreNotSent) {
    EngineRig rig;
    // No picture demand yet: no 0x104.
    EXPECT_EQ(rig.engine->checkPic(), 4);
    EXPECT_EQ(rig.engine->refreshSmsCode(), 4);
    // ECDH-back without its signature record.
    rig.process.ecdhBack = false;
    rig.engine->resetProtocol();
    // What a reset leaves in the list, in text order of the tags: "0x18" follows "0x147" because
    // the strings are compared, not the numbers. The 0x144 device record is not among them, so a
    // login after a reset builds a new one.
    const std::vector<std::string> kept = {"0x100", "0x107", "0x116", "0x142", "0x147", "0x18"};
    std::vector<std::string> present;
    for (const auto& [tag, record] : rig.engine->basicInfoTlvList()) {
        present.push_back(tag);
    }
    EXPECT_EQ(present, kept);
    // Lets anything still queued go out, so an empty request list proves that nothing was sent.
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.peer.requests().empty());
}

TEST(LoginEngine, TheDeviceRecordIsBuiltOnceAndReusedByTheResend) {
    EngineRig rig;
    const MemSig sig = rig.tgtgt();
    ASSERT_TRUE(rig.engine->genEncryptBody_0x144(sig, 9));
    // Copies the bytes out before the second call, so the comparison is with the earlier content
    // and not with the record against itself.
    const Bytes first = dynamic_cast<const PloginTlv_Buff&>(*rig.engine->basicTlvByTag(0x144)).acSigBuff();
    ASSERT_TRUE(rig.engine->genEncryptBody_0x144(sig, 9));
    EXPECT_EQ(dynamic_cast<const PloginTlv_Buff&>(*rig.engine->basicTlvByTag(0x144)).acSigBuff(), first);
    // The A1 block: 96 bytes under MD5(MD5(password) + uin), 112 enciphered.
    ASSERT_TRUE(sig.sig && sig.sigKey);
    EXPECT_EQ(sig.sig->size(), 112u);
    EXPECT_EQ(sig.sigKey->size(), 16u);
    EXPECT_EQ(sig.dwAppid, testing::kDstAppid);
    EXPECT_EQ(sig.sigName, "TGTGT");
}

TEST(LoginEngine, AnEcdhRefusalHandsOverItsSignatureAndTheNextFrameGoesInModeTwo) {
    EngineRig rig;
    rig.process.onShowPicture = nullptr;
    const Bytes backSig = {0xBE, 0xEF, 0x01};
    // 0x172 is nested in a list inside 0x161. The engine opens the outer record, passes the inner
    // one to setEcdhBackSig and does not keep the container.
    rig.peer.pushPlan(plan(LoginPeer::Fault::None, 180,
                           LoginPeer::tlv(0x161, LoginPeer::list({LoginPeer::tlv(0x172, backSig)}))));
    const MemSig sig = rig.tgtgt();
    ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.process.events, std::vector<std::string>{"failed 256"});
    EXPECT_EQ(rig.process.backSig, backSig);
    EXPECT_EQ(rig.engine->basicTlvByTag(0x161), nullptr);

    // The process is now ECDH-back: the frame carries no public key, is keyed by its own key and
    // sends the signature record.
    rig.process.ecdhBack = true;
    ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.process.events[1], "picture");
    const auto requests = rig.peer.requests();
    // With the picture hook off, the two requests are the two logins and no picture check comes
    // between them.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].problem, "");
    // An ordinary login goes out with key mode 1, as the picture tests check.
    EXPECT_EQ(requests[1].keyMode, 2);
    ASSERT_TRUE(requests[1].values.contains(0x172));
    EXPECT_EQ(requests[1].values.at(0x172), backSig);
}

// Writes the length in bytes as 16 bits and then the text without a terminator: "+86" becomes 00
// 03 2B 38 36. The text must be at most 65535 bytes, or the length would be cut.
Bytes text16(const std::string& text) {
    Bytes out;
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    put_bytes(out, asBytes(text));
    return out;
}

// Joins the parts in order with nothing between them, so it serves for the fields of a record as
// well as for a row of whole records. No parts give empty bytes.
Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(LoginReplyEffects, ServerAddressesRewriteTheSetOfTheKindInUse) {
    struct Row {
        const char* name;
        bool http;
        Bytes extra;
        const char* file;
        std::string slot0;
        // 0 means that the reply names no address, so the port in use is expected; the peer picks
        // that port at run time and the table cannot hold it.
        std::uint16_t port0;
    };
    // 0x173: version, count, then type (1 binary, 2 HTTP), host, port each.
    const Bytes r173 =
        LoginPeer::tlv(0x173, concat({fromHex("01 02"), fromHex("01"), text16("127.0.7.1"), fromHex("1B59"),
                                      fromHex("02"), text16("127.0.7.2"), fromHex("1B5A")}));
    // The port is 0x1F41, which is 8001.
    const Bytes r140 =
        LoginPeer::tlv(0x140, concat({fromHex("0000"), text16("127.0.8.1"), fromHex("1F41 0000")}));
    // In 0x173 the ports are 0x1B59 = 7001 for the binary entry and 0x1B5A = 7002 for the HTTP
    // one. Both entries are in the same reply, so the first two rows differ only in the transport,
    // which decides the entry that is used.
    const std::vector<Row> rows = {
        {"0x173 over TCP: the binary pair", false, r173, "ServerSetForWifi", "127.0.7.1", 7001},
        {"0x173 over HTTP: the HTTP pair", true, r173, "ServerSetForWifiHttp", "127.0.7.2", 7002},
        {"0x140 names the next host", false, r140, "ServerSetForWifi", "127.0.8.1", 8001},
        {"neither: the host in use", false, {}, "ServerSetForWifi", "127.0.0.1", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig::Options options;
        options.http = row.http;
        EngineRig rig(options);
        rig.process.onShowPicture = nullptr;
        rig.peer.pushPlan(plan(LoginPeer::Fault::None, std::nullopt, row.extra));
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        const auto folder = rig.dir.path() / "PfloginConf";
        EXPECT_TRUE(std::filesystem::exists(folder / row.file));
        // A login over the binary transport must not write the HTTP set.
        EXPECT_EQ(std::filesystem::exists(folder / "ServerSetForWifiHttp"), row.http);
        TryServerSet& set =
            row.http ? rig.servers->stServerSetForWifiHttp() : rig.servers->stServerSetForWifi();
        EXPECT_EQ(set.astHostList()[0].acHostName, row.slot0);
        const std::uint16_t inUse = row.http ? rig.peer.httpPort() : rig.peer.tcpPort();
        EXPECT_EQ(set.astHostList()[0].wPort, row.port0 == 0 ? inUse : row.port0);
        if (row.port0 != 0) {
            // The host in use becomes the second.
            EXPECT_EQ(set.astHostList()[1], (HostEntry{"127.0.0.1", inUse, 20}));
        }
    }
}

TEST(LoginReplyEffects, LogDaysTimeAndTips) {
    // Local days in a fixed zone; the wall clock stands at 2015-01-02 03:04:05 UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Row {
        const char* name;
        int network;
        const char* value;  // 0x150: bitmap, net
        std::vector<std::string> days;
    };
    // Bit n of the bitmap asks for the log of n days ago. 00000005 has bits 0 and 2 set, which
    // from 2015-01-02 gives 20150102 and 20141231; 80000000 is bit 31 and gives 20141202. The
    // second field limits the upload: 0 allows any network, 1 needs WiFi, and 2 uploads nothing
    // even on WiFi.
    const std::vector<Row> rows = {
        {"today and the day before yesterday", 1, "00000005 00", {"20150102", "20141231"}},
        {"the day 31 days ago", 2, "80000000 00", {"20141202"}},
        {"WiFi only, on WiFi", 2, "00000001 01", {"20150102"}},
        {"WiFi only, on mobile data", 1, "00000001 01", {}},
        {"another net value", 2, "00000001 02", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.info.network = row.network;
        // The server's clock is set 100 seconds ahead of the rig's wall clock. That clock stands
        // still, so diffTime must come out as exactly 100.
        const std::uint32_t ahead = static_cast<std::uint32_t>(rig.wall.unixSeconds() + 100);
        Bytes r17 = fromHex("0000");
        put_u32(r17, ahead);
        put_bytes(r17, fromHex("7F000001 0000 0000"));
        // The first plan answers the login and the second the picture check, so the tips arrive
        // with the success.
        rig.peer.pushPlan(
            plan(LoginPeer::Fault::None, std::nullopt,
                 concat({LoginPeer::tlv(0x150, fromHex(row.value)), LoginPeer::tlv(0x17, r17)})));
        // The success carries tips inside its secret list.
        LoginPeer::Plan success = plan(LoginPeer::Fault::None);
        success.extraSecretRecords = LoginPeer::tlv(
            0x149,
            concat({fromHex("0001"), text16("Notice"), text16("Read this"), text16("https://example.org")}));
        rig.peer.pushPlan(success);
        // Declared before the observation whose callback writes to it, so it is still there when
        // the observation is destroyed.
        std::vector<PloginTips> tips;
        auto observation = rig.notifications.observe(
            kPloginTipsNotification,
            [&](const platform::Notification& n) { tips.push_back(std::any_cast<PloginTips>(n.payload)); });
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(2));
        rig.loop.runUntilIdle();
        // The picture check's answer uploads the same days again: the record stays until the reset.
        std::vector<std::string> twice = row.days;
        twice.insert(twice.end(), row.days.begin(), row.days.end());
        EXPECT_EQ(rig.logDays.days, twice);
        EXPECT_EQ(rig.info.diffTime, 100);
        EXPECT_EQ(rig.info.clientIp, 0x7F000001u);
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_EQ(tips[0].wTipsType, 1);
        EXPECT_EQ(tips[0].sTipsTitle, "Notice");
        EXPECT_EQ(tips[0].sTipsContent, "Read this");
        EXPECT_EQ(tips[0].sOtherInfo, "https://example.org");
        // The record has a type and three texts but none for the button, so this one is the
        // engine's default.
        EXPECT_EQ(tips[0].sButtonTitle, "确定");
    }
}

TEST(LoginReplyEffects, UploadedLogsAreFiledUnderTheDestinationAppid) {
    // EngineRig is not used here because the sink has to be in the services before the engine is
    // constructed from them.
    testing::LoginNetRig rig(testing::LoginNetRig::Options{});
    ErrorLogReport sink(
        ErrorLogServices{rig.loop, rig.dir.path() / kLogFolderName, rig.wall, nullptr, nullptr});
    auto services = rig.services();
    services.logSink = &sink;
    ProcessDouble process;
    PloginProtocol engine(services, 8001, 0x01000000, 1, &process);
    engine.setSrcAppid(16, 1, testing::kDstAppid, 1);
    // No login is needed: setSrcAppid alone passes the destination appid on to the sink.
    EXPECT_EQ(sink.appid(), testing::kDstAppid);
}

TEST(LoginReplyEffects, ADeviceLockDemandFillsThePhoneRecord) {
    const Bytes r174 = LoginPeer::tlv(0x174, fromHex("AB CD"));
    // After the two texts come a 32-bit status of 1, a 16-bit message count of 5 and a 16-bit time
    // limit of 0x003C = 60.
    const Bytes r178 =
        LoginPeer::tlv(0x178, concat({text16("+86"), text16("13800000000"), fromHex("00000001 0005 003C")}));
    // A count of 3 and a limit of 0x001E = 30, which take the place of the values in 0x178 when
    // both are in the same reply.
    const Bytes r17b = LoginPeer::tlv(0x17b, fromHex("0003 001E"));
    struct Row {
        const char* name;
        std::vector<Bytes> first;   // records of a first 160 reply
        std::vector<Bytes> second;  // of a second one, when given
        std::string event;
        std::uint16_t count;
        std::uint16_t limit;
    };
    // The third row guards against a leftover 0x17b: the second reply has none, so the count and
    // limit must return to 5 and 60 instead of staying at 3 and 30. Without 0x178 there is no
    // phone to show, and the demand becomes a plain failure.
    const std::vector<Row> rows = {
        {"0x178 alone", {r174, r178}, {}, "sms", 5, 60},
        {"0x17b replaces count and limit", {r174, r178, r17b}, {}, "sms", 3, 30},
        {"0x17b of an earlier reply does not", {r174, r178, r17b}, {r174, r178}, "sms", 5, 60},
        {"no 0x178", {r174}, {}, "failed 19", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.process.onShowPicture = nullptr;
        rig.peer.pushPlan(plan(LoginPeer::Fault::None, 160, concat(row.first)));
        const MemSig sig = rig.tgtgt();
        ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        if (!row.second.empty()) {
            rig.peer.pushPlan(plan(LoginPeer::Fault::None, 160, concat(row.second)));
            ASSERT_EQ(rig.engine->loginWithPasswd(sig, std::nullopt, 1), 0);
            ASSERT_TRUE(rig.waitForEvents(2));
        }
        // The last event belongs to the second reply when the row has one.
        EXPECT_EQ(rig.process.events.back(), row.event);
        if (row.event == "sms") {
            const auto& phone = rig.process.phones.back();
            EXPECT_EQ(phone.sCountryCode, "+86");
            EXPECT_EQ(phone.sPhoneNo, "13800000000");
            EXPECT_EQ(phone.dwMbPhoneStatus, 1u);
            EXPECT_EQ(phone.wAvailMsgCnt, row.count);
            EXPECT_EQ(phone.wTimeLimit, row.limit);
        } else {
            EXPECT_EQ(rig.process.errors.back().wErrorCode, 18);
        }
    }
}

// What the reply's records did, in the library's log: the time reset, the main uin of an
// SMS-verify login, the next server, a device lock's protection text, and a secret list that
// does not decipher.
TEST(LoginEngine, ReplyEffectsSayWhatTheyDidInTheLibraryLog) {
    // Laid out like 0x17 above: two bytes, the server's time, the client address, then four bytes.
    // 1420167845 is 2015-01-02 03:04:05 UTC, the time at which the rig's wall clock stands, so the
    // difference is 100.
    Bytes r130 = fromHex("0000");
    put_u32(r130, static_cast<std::uint32_t>(1420167845 + 100));
    put_bytes(r130, fromHex("7F000001 0000 0000"));
    const Bytes r174 = LoginPeer::tlv(0x174, fromHex("AB CD"));
    const Bytes r178 =
        LoginPeer::tlv(0x178, concat({text16("+86"), text16("13800000000"), fromHex("00000001 0005 003C")}));
    // Has multi-byte UTF-8 characters, so the row also shows that the text reaches the log with
    // its bytes unchanged. 0x17e holds the bare text, without a length in front.
    const std::string protect = "\xE4\xBF\x9D\xE6\x8A\xA4 on";
    struct Row {
        const char* name;
        LoginPeer::Plan plan;
        std::string line;
    };
    // The main uin is read as one 64-bit number: 00000001 00000002 is 1 * 4294967296 + 2 =
    // 4294967298. The 16 bytes of 0x33 in 0x119 do not open under the key, which is logged. A
    // reply without 0x140 still writes the next server line, with "(null) : 0".
    const std::vector<Row> rows = {
        {"a secret list that does not decipher",
         plan(LoginPeer::Fault::None, std::nullopt, LoginPeer::tlv(0x119, Bytes(16, 0x33))),
         "0x119 Decrypt error"},
        {"a time reset", plan(LoginPeer::Fault::None, std::nullopt, LoginPeer::tlv(0x130, r130)),
         "reset dwDiffTime is 100"},
        {"the main uin of an SMS-verify login",
         plan(LoginPeer::Fault::None, std::nullopt, LoginPeer::tlv(0x183, fromHex("00000001 00000002"))),
         "Muin 4294967298"},
        {"a next server",
         plan(LoginPeer::Fault::None, std::nullopt,
              LoginPeer::tlv(0x140, concat({fromHex("0000"), text16("127.0.8.1"), fromHex("1F41 0000")}))),
         "Next Server IP 127.0.8.1 : 8001"},
        {"no next server", plan(LoginPeer::Fault::None), "Next Server IP (null) : 0"},
        {"a device lock's protection text",
         plan(LoginPeer::Fault::None, 160,
              concat({r174, r178, LoginPeer::tlv(0x17e, Bytes(protect.begin(), protect.end()))})),
         "DevLockProtectInfo:\xE4\xBF\x9D\xE6\x8A\xA4 on"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        EngineRig rig;
        rig.process.onShowPicture = nullptr;
        rig.peer.pushPlan(row.plan);
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(1));
        rig.loop.runUntilIdle();
        EXPECT_TRUE(log.saw(row.line)) << row.line << " in:\n" << log.all();
    }
}

// A reply's log days (0x150) and next addresses (0x173, 0x140) stay in the engine's records: the
// answer to the picture check, which carries none of them, acts on them again; a protocol reset
// ends that.
TEST(LoginReplyEffects, RecordsOfAnEarlierReplyActOnEveryLaterReplyUntilTheReset) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Row {
        const char* name;
        Bytes record;
        // The log line an address update writes with the record; none for the log days.
        std::string line;
    };
    // A function of the port, because the addresses must lead back to this rig's peer: the engine
    // adopts them, and later requests to any other address would not be answered. The port goes
    // out high byte first, so 8001 would be 1F 41.
    const auto rows = [](std::uint16_t port) {
        const Bytes portBytes = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
        const std::string at = "127.0.0.1:" + std::to_string(port);
        return std::vector<Row>{
            {"log days", LoginPeer::tlv(0x150, fromHex("00000001 00")), ""},
            {"0x173",
             LoginPeer::tlv(0x173, concat({fromHex("01 02"), fromHex("01"), text16("127.0.0.1"), portBytes,
                                           fromHex("02"), text16("127.0.0.1"), portBytes})),
             "SetIP bin:" + at + ", http:" + at},
            {"0x140",
             LoginPeer::tlv(0x140,
                            concat({fromHex("0000"), text16("127.0.0.1"), portBytes, fromHex("0000")})),
             "Next Server IP 127.0.0.1 : " + std::to_string(port)},
        };
    };
    // Goes by index because the table can be built only once a rig exists and its port is known.
    for (const std::size_t i : {0u, 1u, 2u}) {
        LogLines log;
        EngineRig rig;
        const Row row = rows(rig.peer.tcpPort())[i];
        SCOPED_TRACE(row.name);
        // The picture demand carries the record; the success that answers the picture check does not.
        rig.peer.pushPlan(plan(LoginPeer::Fault::None, std::nullopt, row.record));
        ASSERT_EQ(rig.login(), 0);
        ASSERT_TRUE(rig.waitForEvents(2));
        rig.loop.runUntilIdle();
        ASSERT_EQ(rig.process.events, (std::vector<std::string>{"picture", "success"}));
        if (row.line.empty()) {
            // One upload for the reply that carried the record and one for the success that did
            // not; bit 0 is the day itself.
            EXPECT_EQ(rig.logDays.days, (std::vector<std::string>{"20150102", "20150102"}));
        } else {
            // Counted, not just looked for, because the point is that the second reply writes the
            // line again.
            EXPECT_EQ(log.count(row.line), 2u) << log.all();
        }

        rig.engine->resetProtocol();
        // A new signature is fine here, since the reset has dropped the device record that was
        // tied to the old one.
        ASSERT_EQ(rig.login(), 0);
        // The events of the first login are still in the list, so the second one ends at the
        // fourth.
        ASSERT_TRUE(rig.waitForEvents(4));
        rig.loop.runUntilIdle();
        // Unchanged by the second login: its two replies found no stored record to act on. For the
        // address rows no days were uploaded at any time.
        EXPECT_EQ(rig.logDays.days.size(), row.line.empty() ? 2u : 0u);
        if (!row.line.empty()) {
            EXPECT_EQ(log.count(row.line), 2u) << log.all();
        }
    }
}

}  // namespace
}  // namespace login
