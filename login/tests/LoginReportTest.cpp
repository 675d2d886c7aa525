/*
 * Checks what a login process writes into its report: how steps open, nest and close, and what
 * network exchanges add to them. The rig installs a store factory and a delegate in the pool; the
 * stores write into one shared record, and the delegate keeps a copy of a step when it closes. The
 * tests drive a process, move the clock by hand, then read the live steps through nowLoginDic and
 * nextLoginDic or the captured ones. One test runs a real login against the rig's peer, while the
 * others call the process directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ProcessRig.h"

namespace login {
namespace {

using Entry = std::map<std::string, std::string>;
using testing::PoolRig;

// What every store of the rig's processes was handed.
struct ReportRecord {
    // References rather than copies: a test can still read a step here after the process has
    // replaced or closed it.
    std::vector<ProcessReportStepRef> steps;
    int writes = 0;
    std::vector<std::pair<std::string, std::uint32_t>> reports;
    std::vector<std::pair<std::string, std::uint32_t>> errorReports;
};

// The pool takes ownership of the stores, so a test has no handle on them. Everything they receive
// therefore goes into the shared record, which the test holds as well.
class RecordingStore final : public ProcessReportStore {
public:
    explicit RecordingStore(std::shared_ptr<ReportRecord> record) : m_record(std::move(record)) {}
    void addObject(ProcessReportStepRef step) override { m_record->steps.push_back(std::move(step)); }
    void writeTofile() override { ++m_record->writes; }
    void reportLog(std::string_view account, std::uint32_t appid) override {
        m_record->reports.emplace_back(account, appid);
    }
    void reportErrorLog(std::string_view account, std::uint32_t appid) override {
        m_record->errorReports.emplace_back(account, appid);
    }

private:
    std::shared_ptr<ReportRecord> m_record;
};

class LogDelegate final : public PloginLoginInfoDelegate {
public:
    // Copies taken when the delegate is called, so later changes to the live step do not show
    // here.
    std::vector<ProcessReportStep> closed;
    void loginInfo(const ProcessReportStep& step) override { closed.push_back(step); }
};

struct ReportRig : PoolRig {
    std::shared_ptr<ReportRecord> record = std::make_shared<ReportRecord>();
    LogDelegate logDelegate;

    ReportRig() {
        // The lambda holds its own shared pointer to the record, so stores made for different
        // processes all append to the same one. The delegate is passed by address and stays owned
        // by the rig.
        pool->setReportServices(
            {[record = record] { return std::make_unique<RecordingStore>(record); }, &logDelegate});
    }
    // The steps take their times from this clock, so the "used" values below are exact sums of the
    // advances, in milliseconds.
    void advance(std::int64_t ms) { loop.advance(platform::Millis{ms}); }
};

// A key that is not there yields "(none)", which keeps it apart from an empty value and makes a
// failed comparison readable instead of throwing.
std::string valueOf(const ProcessReportStep& step, const std::string& key) {
    const auto it = step.values.find(key);
    return it == step.values.end() ? "(none)" : it->second;
}

TEST(LoginReport, StepsOpenNestAndClose) {
    ReportRig rig;
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    ASSERT_TRUE(process.setProcessBegin("login", 1, "alice"));
    const ProcessReportStep& login = *process.nowLoginDic();
    // The whole map is compared, so an extra key would fail too: "used", "rst1" and "rst2" must
    // not exist before a step or an end is noted.
    EXPECT_EQ(login.values, (Entry{{"type", "login"},
                                   {"oper", "Unknown"},
                                   {"ltype", "1"},
                                   {"email", "alice"},
                                   {"start", "1420167845"}}));
    EXPECT_TRUE(login.log.empty());

    rig.advance(200);
    // Opened while login is still open, it becomes the later step. The next begin takes that
    // place, and login stays the current one.
    ASSERT_TRUE(process.setProcessBegin("exchg"));
    ASSERT_TRUE(process.setProcessBegin("quickLogin"));
    EXPECT_EQ(valueOf(*process.nextLoginDic(), "type"), "quickLogin");
    // The replaced later step stays in the report, never closed.
    ASSERT_EQ(rig.record->steps.size(), 3u);
    EXPECT_EQ(valueOf(*rig.record->steps[1], "type"), "exchg");
    // Type and account were not passed for this step, so their keys are absent; they are not
    // inherited from login.
    EXPECT_EQ(valueOf(*rig.record->steps[1], "ltype"), "(none)");
    EXPECT_EQ(valueOf(*rig.record->steps[1], "email"), "(none)");

    // The replaced step can no longer be ended by name. The call returns false and leaves both
    // open steps as they were.
    EXPECT_FALSE(process.setProcessEnd(std::string("exchg"), 0));
    EXPECT_EQ(valueOf(*process.nowLoginDic(), "type"), "login");
    EXPECT_EQ(valueOf(*process.nextLoginDic(), "type"), "quickLogin");

    rig.advance(1300);
    // Notes a result on the current step without closing it: 200 + 1300 gives 1500 ms, the store
    // writes once, and the delegate is not called. "rst2" is 0 because no reply code has come in.
    ASSERT_TRUE(process.setProcessStep(std::nullopt, 160));
    EXPECT_EQ(valueOf(login, "used"), "1500");
    EXPECT_EQ(valueOf(login, "rst1"), "160");
    EXPECT_EQ(valueOf(login, "rst2"), "0");
    EXPECT_EQ(rig.record->writes, 1);

    // Closing the later step by name: it is measured from the current start, and the step left
    // open goes on from the later one's start.
    ASSERT_TRUE(process.setProcessEnd(std::string("quickLogin"), 0));
    ASSERT_EQ(rig.logDelegate.closed.size(), 1u);
    EXPECT_EQ(valueOf(rig.logDelegate.closed[0], "type"), "quickLogin");
    // The step opened at 200 ms and closes at 1500 ms. Counted from login's start at 0 that is
    // 1500, not 1300.
    EXPECT_EQ(valueOf(rig.logDelegate.closed[0], "used"), "1500");
    EXPECT_EQ(valueOf(*process.nowLoginDic(), "type"), "login");
    EXPECT_EQ(process.nextLoginDic(), nullptr);

    rig.advance(100);
    ASSERT_TRUE(process.setProcessEnd(std::nullopt, 18));
    ASSERT_EQ(rig.logDelegate.closed.size(), 2u);
    // Login closes at 1600 ms but now counts from 200 ms, where quickLogin began: 1600 - 200 =
    // 1400.
    EXPECT_EQ(valueOf(rig.logDelegate.closed[1], "used"), "1400");
    EXPECT_EQ(valueOf(rig.logDelegate.closed[1], "rst1"), "18");
    EXPECT_EQ(process.nowLoginDic(), nullptr);
    // One write for the noted step and one for each of the two ends.
    EXPECT_EQ(rig.record->writes, 3);
    EXPECT_FALSE(process.setProcessStep(std::nullopt, 0));
    EXPECT_FALSE(process.setProcessEnd(std::nullopt, 0));
    // A reset leaves the report alone.
    ASSERT_TRUE(process.setProcessBegin("exchg"));
    process.resetLoginProcess();
    EXPECT_NE(process.nowLoginDic(), nullptr);
}

TEST(LoginReport, EachExchangeOfALoginIsAnEntry) {
    ReportRig rig;
    UserLoginProcess& process = rig.prepared();
    // The step has to be open before the exchanges run, because a record that arrives with no open
    // step adds no entry.
    process.setProcessBegin("login", 1, std::nullopt);
    // This login takes two exchanges: sub-command 0x9 is answered with 2, then 0x2 is answered
    // with 0.
    ASSERT_EQ(process.loginWithPasswd(rig.tgtgt(process), std::nullopt, 1), 0);
    ASSERT_TRUE(rig.waitForEvents(2));
    const ProcessReportStep& step = *process.nowLoginDic();
    ASSERT_EQ(step.log.size(), 2u);
    const Entry& first = step.log[0];
    const Entry& second = step.log[1];
    const std::string port = std::to_string(rig.peer.tcpPort());
    EXPECT_EQ(first.at("cmd"), "0x810");
    EXPECT_EQ(first.at("sub"), "0x9");
    EXPECT_EQ(first.at("rst2"), "2");
    EXPECT_EQ(first.at("conn"), "1");
    EXPECT_EQ(first.at("port"), port);
    EXPECT_EQ(first.at("ip"), "127.0.0.1");
    EXPECT_EQ(first.at("wap"), "0");
    EXPECT_TRUE(first.contains("net"));
    // The connected address is the listed one: no "host"; nothing failed, retried or computed.
    for (const char* key : {"host", "try", "str", "cal"}) {
        EXPECT_FALSE(first.contains(key)) << key;
    }
    // The picture check reused the connection.
    EXPECT_EQ(second.at("sub"), "0x2");
    EXPECT_EQ(second.at("rst2"), "0");
    for (const char* key : {"conn", "port", "ip", "net", "wap", "host"}) {
        EXPECT_FALSE(second.contains(key)) << key;
    }
    // The totals on the step are kept as decimal text and must equal the sums over its two
    // entries.
    EXPECT_EQ(valueOf(step, "tslen"),
              std::to_string(std::stoul(first.at("slen")) + std::stoul(second.at("slen"))));
    EXPECT_EQ(valueOf(step, "trlen"),
              std::to_string(std::stoul(first.at("rlen")) + std::stoul(second.at("rlen"))));
    EXPECT_GT(std::stoul(first.at("rlen")), 16u);
    // The last reply code wins: the 0 of the second exchange has replaced the 2 of the first.
    EXPECT_EQ(process.nowRst(), 0);
}

// The entry is compared with the expected map as a whole, so a superfluous key fails a row just as
// a lacking one does.
struct EntryRow {
    const char* name;
    PloginNetworkInfo info;
    Entry expected;
};

PloginNetworkInfo networkRecord(std::uint8_t conn, std::string hostName, std::uint16_t tries,
                                std::string error, std::uint32_t cal) {
    PloginNetworkInfo info;
    info.wCmd = 0x810;
    info.wSubCmd = 0xb;
    info.wRst = -2001;
    info.dwUsed = 42;
    info.dwCalUsed = cal;
    info.wTry = tries;
    info.acHostName = std::move(hostName);
    info.acHostIp = "127.0.0.1";
    info.wPort = 8080;
    info.cConn = conn;
    info.cNetType = 2;
    info.cNetwork = 1;
    info.acErrorStr = std::move(error);
    info.wSendDataLen = 300;
    info.wResvDataLen = 20;
    return info;
}

TEST(LoginReport, EntryKeysFollowTheRecord) {
    const Entry common = {{"cmd", "0x810"}, {"sub", "0xb"},  {"rst2", "-2001"},
                          {"used", "42"},   {"slen", "300"}, {"rlen", "20"}};
    // Map insertion does not overwrite, so a key given by the row would win over the common one.
    const auto with = [&common](Entry more) {
        more.insert(common.begin(), common.end());
        return more;
    };
    // "try", "str" and "cal" appear when their fields are not zero or empty. The connection keys
    // depend on cConn: the last row has a host name unlike its address, yet no "host", because
    // cConn is 0.
    const std::vector<EntryRow> rows = {
        {"connected to another name than its address",
         networkRecord(1, "login.example", 1, "reset by peer", 7),
         with({{"try", "1"},
               {"conn", "1"},
               {"port", "8080"},
               {"ip", "127.0.0.1"},
               {"net", "2"},
               {"wap", "1"},
               {"host", "login.example"},
               {"str", "reset by peer"},
               {"cal", "7"}})},
        {"connected to its address", networkRecord(1, "127.0.0.1", 0, "", 0),
         with({{"conn", "1"}, {"port", "8080"}, {"ip", "127.0.0.1"}, {"net", "2"}, {"wap", "1"}})},
        {"on an open connection", networkRecord(0, "login.example", 0, "", 0), common},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportRig rig;
        UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
        // Without an open step only the last reply code is noted.
        process.networkInfo(row.info);
        EXPECT_EQ(process.nowRst(), -2001);
        // Opening a step clears the last reply code, here from -2001 to 0, so a step does not
        // start with an older result.
        process.setProcessBegin("exchg");
        EXPECT_EQ(process.nowRst(), 0);
        process.networkInfo(row.info);
        // The same record twice gives two entries, not one, and doubles the totals: 2 x 300 = 600
        // sent and 2 x 20 = 40 received.
        process.networkInfo(row.info);
        const ProcessReportStep& step = *process.nowLoginDic();
        ASSERT_EQ(step.log.size(), 2u);
        EXPECT_EQ(step.log[0], row.expected);
        EXPECT_EQ(valueOf(step, "tslen"), "600");
        EXPECT_EQ(valueOf(step, "trlen"), "40");
        ASSERT_TRUE(process.setProcessEnd(std::nullopt, 1));
        // The argument of setProcessEnd does not end up here: "rst2" comes from the last reply
        // code noted. The closed step is still read through the old reference, which works because
        // the record holds on to it.
        EXPECT_EQ(valueOf(step, "rst2"), "-2001");
        // Each step counts its own bytes.
        process.setProcessBegin("exchg");
        process.networkInfo(row.info);
        EXPECT_EQ(valueOf(*process.nowLoginDic(), "tslen"), "300");
    }
}

TEST(LoginReport, HeadUinAppidsAndTheReportsSent) {
    ReportRig rig;
    UserLoginProcess& process = rig.pool->emptyUserLoginProcess();
    // Nothing open: nothing noted.
    process.setPkgHeadUin(10002);
    process.setProcessBegin("login");
    process.setPkgHeadUin(10001);
    // "subapp" is the last argument in hexadecimal. "app" is not the first one, since 16 would
    // read 0x10.
    process.setSrcAppid(16, 1, testing::kDstAppid, 2);
    const ProcessReportStep& step = *process.nowLoginDic();
    EXPECT_EQ(valueOf(step, "uin"), "10001");
    EXPECT_EQ(valueOf(step, "app"), "0x1000b01");
    EXPECT_EQ(valueOf(step, "subapp"), "0x2");
    EXPECT_EQ(process.pkgHeadUin(), 10001u);

    // Account and appid must be set before the two calls below, which hand them to the store:
    // between them one report and one error report.
    process.setTmpUserAccount("alice");
    process.dwTmpAppid = 16;
    process.reportLoginInfoWithSdk();
    EXPECT_EQ(process.uploadLog(), 0);
    using Sent = std::vector<std::pair<std::string, std::uint32_t>>;
    EXPECT_EQ(rig.record->reports, (Sent{{"alice", 16}}));
    EXPECT_EQ(rig.record->errorReports, (Sent{{"alice", 16}}));
    // The default process reports through the same services.
    rig.pool->defaultUserLoginProcess().setProcessBegin("exchg");
    // One step from each process, login and exchg, in the same record.
    EXPECT_EQ(rig.record->steps.size(), 2u);
}

}  // namespace
}  // namespace login
