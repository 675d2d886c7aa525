#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreRig.h"
#include "stats/RVDva.h"
#include "stats/StatInfo.h"

using nlohmann::json;
using namespace stats;
using namespace std::chrono_literals;
using platform::NetworkStatus;

namespace {

// Records what the application's records and bridge ask of the library.
class RecordingDva final : public IDva {
public:
    struct Call {
        std::string kind;
        std::string eventID;
        Properties props;
    };
    void notifyStartApp(int) override {}
    void notifyEnterRoomBegin(int, int, int) override {}
    void notifyEnterRoomEnd(int, int, int) override {}
    void notifyRoomTypeBegin(int) override {}
    void notifyRoomTypeEnd(int) override {}
    void notifyAttemptEnterRoomBegin() override {}
    void notifyAttemptEnterRoomEnd(int) override {}
    void reportNN(std::uint32_t) override {}
    // An absent set and an empty one are recorded alike here. Tests that must tell them apart go
    // through BridgeRig and look at the event itself.
    void trackCustomKeyValueEvent(const std::string& id, const std::optional<Properties>& props) override {
        calls.push_back({"plain", id, props.value_or(Properties{})});
    }
    void trackCustomKeyValueEventBegin(const std::string& id,
                                       const std::optional<Properties>& props) override {
        calls.push_back({"begin", id, props.value_or(Properties{})});
    }
    void trackCustomKeyValueEventEnd(const std::string& id, const std::optional<Properties>& props) override {
        calls.push_back({"end", id, props.value_or(Properties{})});
    }
    std::vector<Call> calls;
};

// Keys missing from the properties are left out, so comparing with a full map still fails for
// them, while additional properties such as times do not matter.
std::map<std::string, std::string> only(const IDva::Properties& props, const std::vector<std::string>& keys) {
    std::map<std::string, std::string> out;
    for (const auto& key : keys) {
        if (auto found = props.find(key); found != props.end()) {
            out[key] = found->second;
        }
    }
    return out;
}

const std::vector<std::string> kLoginKeys = {"failNode",   "NNResult", "DirResult", "ProxyResult",
                                             "DirElapsed", "DirCause", "DirNode",   "autoLogin"};

}  // namespace

TEST(StatRecords, LoginStepsReportOnceAtTheEndOrFirstFailure) {
    statstest::fixTimeZone();
    statstest::StatsRig rig;
    RecordingDva dva;
    LoginStatInfo login(*rig.context, dva);
    // Must not count as a step either: if it did, the report would already go out after two of the
    // three calls below.
    login.fail(0, "ignored before begin");
    EXPECT_TRUE(dva.calls.empty());

    login.uin = 20000;
    login.autoLogin = true;
    login.begin();
    rig.clock.advance(120ms);
    // Despite its name, fail() ends the current step with any result, and code 0 means success.
    // The first call closes the NN step, the second the Dir step and the third the Proxy step,
    // which sends the report.
    login.fail(0, std::string("即通登录成功"));
    // Comes out as DirNode, so it has to be set before the last step sends the report and clears
    // the record.
    login.dirNode().extra = "dir.test:8000";
    rig.clock.advance(40ms);
    login.fail(0, std::string("代理服务器查询IP列表成功"));
    login.fail(0, std::nullopt);
    ASSERT_EQ(dva.calls.size(), 1u);
    EXPECT_EQ(dva.calls[0].eventID, "用户登录");
    EXPECT_EQ(only(dva.calls[0].props, kLoginKeys),
              (std::map<std::string, std::string>{{"failNode", "0"},
                                                  {"NNResult", "sucess"},
                                                  {"DirResult", "sucess"},
                                                  {"ProxyResult", "sucess"},
                                                  {"DirElapsed", "40"},
                                                  {"DirCause", "代理服务器查询IP列表成功"},
                                                  {"DirNode", "dir.test:8000"},
                                                  {"autoLogin", "YES"}}));
    EXPECT_EQ(dva.calls[0].props.at("uin"), "20000");
    // The total covers all the steps, 120 + 40 = 160 ms, while DirElapsed above counts only the 40
    // ms since the step before it.
    EXPECT_EQ(dva.calls[0].props.at("elapsed"), "160");
    EXPECT_EQ(dva.calls[0].props.at("version"), "2.3.0");
    EXPECT_EQ(dva.calls[0].props.at("NSBefore"), "Wifi");
    EXPECT_EQ(login.step(), 0) << "cleared after its report";

    login.begin();
    login.fail(0, std::string("即通登录成功"));
    // A failure reports at once, without waiting for the Proxy step. Steps count from 1, so
    // failNode is 2, and the step never reached reads "timeout". autoLogin is back to NO because
    // the first report cleared it.
    login.fail(258, std::string("目录服务器验证失败"));
    ASSERT_EQ(dva.calls.size(), 2u);
    EXPECT_EQ(only(dva.calls[1].props,
                   {"failNode", "NNResult", "DirResult", "ProxyResult", "DirCode", "autoLogin"}),
              (std::map<std::string, std::string>{{"failNode", "2"},
                                                  {"NNResult", "sucess"},
                                                  {"DirResult", "fail"},
                                                  {"ProxyResult", "timeout"},
                                                  {"DirCode", "258"},
                                                  {"autoLogin", "NO"}}));
}

TEST(StatRecords, RoomEntryTotalResultAndAccountKeys) {
    statstest::fixTimeZone();
    // An unset result means that the step never answered; the loop then ends the entry with
    // setTimeOut(), unless the proxy has already refused it.
    struct Row {
        const char* name;
        std::optional<std::int32_t> proxy;
        std::optional<std::int32_t> query;
        std::string total;
    };
    const std::vector<Row> rows = {
        {"neither step", std::nullopt, std::nullopt, "timeout"},
        {"refused by the proxy", 5, std::nullopt, "fail"},
        {"room state timed out", 0, std::nullopt, "timeout"},
        {"room state failed", 0, 7, "fail"},
        {"entered", 0, 0, "sucess"},
    };
    for (const auto& row : rows) {
        statstest::StatsRig rig;
        RecordingDva dva;
        JoinRoomStatInfo join(*rig.context, dva);
        join.roomid = 4242;
        if (row.proxy) {
            join.setProxyLoginResult(*row.proxy, std::nullopt);
        }
        // An empty optional does not equal 0, so both cases have to be named. Only the refused row
        // is skipped: its report went out with the proxy's answer, and the check below allows just
        // one.
        if (row.proxy == 0 || !row.proxy) {
            if (row.query) {
                // Set before the result, because setQueryRoomResult() sends the report.
                join.roomtype = 1;
                join.setQueryRoomResult(*row.query, std::nullopt);
            } else {
                join.setTimeOut();
            }
        }
        ASSERT_EQ(dva.calls.size(), 1u) << row.name;
        EXPECT_EQ(dva.calls[0].eventID, "用户进房");
        EXPECT_EQ(dva.calls[0].props.at("totalResult"), row.total) << row.name;
        EXPECT_EQ(dva.calls[0].props.at("roomid"), "4242");
        EXPECT_EQ(dva.calls[0].props.at("NSBefore"), "None") << "never begun";
        // The key is there even when the room query was never reached, so that each report has it.
        EXPECT_TRUE(dva.calls[0].props.count("queryRoomStaResult"));
    }

    statstest::StatsRig rig;
    RecordingDva dva;
    AccountStatInfo account(*rig.context, dva);
    account.begin();
    // Decides the event's name: a creation here, a plain query once the flag has been cleared.
    account.created = true;
    account.createName = "小明";
    account.fail(3, std::nullopt);
    ASSERT_EQ(dva.calls.size(), 1u);
    EXPECT_EQ(dva.calls[0].eventID, "创建个人帐号");
    EXPECT_EQ(
        only(dva.calls[0].props, {"ErrorCode", "ErrorCause", "NickName", "failNode", "uin"}),
        (std::map<std::string, std::string>{
            {"ErrorCode", "3"}, {"ErrorCause", ""}, {"NickName", "小明"}, {"failNode", "1"}, {"uin", ""}}));
    // Runs without a new begin() and still reports, unlike the login record, which ignores results
    // before its begin().
    account.fail(0, std::nullopt);
    EXPECT_EQ(dva.calls[1].eventID, "查询个人信息") << "cleared after its report";

    // Values outside 0 to 2, negative ones included, fall back to the last text.
    const std::vector<std::pair<int, std::string>> network = {
        {0, "None"}, {1, "3G/2G"}, {2, "Wifi"}, {3, "Unknwon"}, {-1, "Unknwon"}};
    for (const auto& [status, text] : network) {
        EXPECT_EQ(EStatInfo::networkText(status), text);
    }
    // The 42 ms must be padded to three digits; "7.42" would read as 420 ms.
    EXPECT_EQ(EStatInfo::timeText(
                  std::chrono::milliseconds(statstest::localTime(2026, 3, 10, 9, 5, 7) * 1000 + 42)),
              "2026-03-10 09:05:07.042");
}

namespace {

// The real library behind a bridge that exists only after start(); until then the pointer is null.
// The hooks read uin and lastUser at the time of the call, so a test can change them between two
// notifications. The bridge is declared after the library it refers to and is destroyed before it.
struct BridgeRig {
    BridgeRig() { rig.context().config().set(&DVASettings::httpTimeoutMillis, 2000u); }
    void run() { rig.stats.loop.runUntilIdle(); }
    std::vector<json> sent(const std::string& id) {
        std::vector<json> out;
        for (const auto& event : rig.server.events()) {
            // The default keeps an event without "ei" from throwing; it simply does not match.
            if (event.value("ei", "") == id) {
                out.push_back(event);
            }
        }
        return out;
    }

    statstest::StoreRig rig;
    DVA dva{rig.context(), *rig.store, rig.dispatcher};
    std::uint32_t uin = 20000;
    bool lastUser = false;
    std::unique_ptr<RVDva> bridge;
    void start() {
        bridge = std::make_unique<RVDva>(dva, rig.context(),
                                         RVDvaHooks{[this] { return uin; }, [this] { return lastUser; }});
    }
};

}  // namespace

TEST(RVDvaBridge, StartsTheLibraryAndSendsOnWifiOnly) {
    BridgeRig b;
    b.start();
    // Nothing in the rig sets these two values, so they show that constructing the bridge
    // configures the library.
    EXPECT_EQ(b.rig.context().config().get(&DVASettings::reportStrategy), 4);
    EXPECT_EQ(b.rig.context().config().get(&DVASettings::appkey), "HZ4QW8NMT2XK");
    b.bridge->notifyStartApp(0);
    b.run();
    auto starts = b.sent("启动模式");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["kv"], (json{{"is_newuser", "新用户"}, {"start_type", "自启动"}}));

    b.lastUser = true;
    b.bridge->notifyStartApp(1);
    // Two calls add only one event, so one of the kinds 1 and 2 must not be reported as a start.
    b.bridge->notifyStartApp(2);
    b.run();
    starts = b.sent("启动模式");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1]["kv"], (json{{"is_newuser", "老用户"}, {"start_type", "PUSH启动"}}));

    b.rig.stats.reachability.set(NetworkStatus::MobileData);
    b.bridge->notifyAttemptEnterRoomBegin();
    // Here 0 stands for a failed attempt, the opposite of the result codes in the login and room
    // records.
    b.bridge->notifyAttemptEnterRoomEnd(0);
    b.run();
    EXPECT_TRUE(b.sent("进房成功率").empty()) << "stored on mobile data";
    b.rig.stats.reachability.set(NetworkStatus::WiFi);
    // After this event is run on Wi-Fi, the attempt stored on mobile data has gone out as well,
    // and ahead of it, so the new event is the last one received.
    b.bridge->trackCustomKeyValueEvent("点击意见反馈", std::nullopt);
    b.run();
    const auto events = b.rig.server.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back()["ei"], "点击意见反馈");
    EXPECT_EQ(b.sent("进房成功率").at(0)["kv"], (json{{"is_ok", "失败"}})) << "left behind the stored ones";
}

TEST(RVDvaBridge, MicModeSwitchesOneRunningEvent) {
    BridgeRig b;
    b.start();
    b.bridge->notifyRoomTypeEnd(0);
    EXPECT_EQ(b.bridge->currentMicMode(), -1) << "none running: nothing";
    b.bridge->notifyRoomTypeBegin(0);
    // Starting the mode that already runs must not open a second event: only two are expected at
    // the end.
    b.bridge->notifyRoomTypeBegin(0);
    b.rig.stats.clock.advance(4s);
    // A change of mode ends the running event and starts the next one at the same moment, which
    // gives mode 0 its 4 seconds.
    b.bridge->notifyRoomTypeBegin(2);
    // Mode 3 is not taken up and leaves mode 2 running, with its start time unchanged.
    b.bridge->notifyRoomTypeBegin(3);
    EXPECT_EQ(b.bridge->currentMicMode(), 2);
    b.rig.stats.clock.advance(2s);
    // The end closes whatever is running, even though it names mode 1 while mode 2 is on. That
    // event gets the 2 seconds since its begin.
    b.bridge->notifyRoomTypeEnd(1);
    EXPECT_EQ(b.bridge->currentMicMode(), -1);
    b.run();
    const auto modes = b.sent("麦序模式");
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0]["kv"], (json{{"mic_mode", "自由模式"}, {"uid", "20000"}}));
    EXPECT_EQ(modes[0]["du"], 4);
    EXPECT_EQ(modes[1]["kv"], (json{{"mic_mode", "排麦模式"}, {"uid", "20000"}}));
    EXPECT_EQ(modes[1]["du"], 2);
}

// The bridge hands the properties on as they are: none gives no "kv" at all, an empty set an empty
// one; the same for the plain events and the timed ones.
TEST(RVDvaBridge, PropertiesReachTheEventAsGiven) {
    struct Row {
        const char* name;
        std::optional<RVDva::Properties> props;
        std::optional<json> kv;
    };
    // json::object() is needed for the empty row, since a default json is null and does not equal
    // an empty object.
    const std::vector<Row> rows = {
        {"none", std::nullopt, std::nullopt},
        {"empty", RVDva::Properties{}, json::object()},
        {"one key", RVDva::Properties{{"room", "30001"}}, json{{"room", "30001"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BridgeRig b;
        b.start();
        b.bridge->trackCustomKeyValueEvent("点击意见反馈", row.props);
        b.bridge->trackCustomKeyValueEventBegin("推荐列表", row.props);
        b.rig.stats.clock.advance(3s);
        b.bridge->trackCustomKeyValueEventEnd("推荐列表", row.props);
        b.run();
        for (const char* id : {"点击意见反馈", "推荐列表"}) {
            const auto events = b.sent(id);
            ASSERT_EQ(events.size(), 1u) << id;
            // Checked apart from the value, because indexing a missing key would hide the
            // difference between no "kv" and an empty one.
            EXPECT_EQ(events[0].contains("kv"), row.kv.has_value()) << id << " " << events[0].dump();
            if (row.kv) {
                EXPECT_EQ(events[0]["kv"], *row.kv) << id;
            }
        }
        // The 3 seconds between begin and end; an end that was not matched with its begin could
        // not know them.
        EXPECT_EQ(b.sent("推荐列表")[0]["du"], 3) << "the timed one found its begin";
    }
}
