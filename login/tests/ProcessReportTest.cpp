// The login-process report: the store (read back with python3 plistlib), the report text and data
// (decoded with python3 struct, zlib and json), the batch through the transfer channel and as an
// HTTP package, and what a failed or refused batch leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "login/TeaCipher.h"
#include "login/log/ProcessLogReport.h"
#include "peers/HttpPeer.h"
#include "platform/Files.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "support/FakeTranCore.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;

// This value comes back as 00000010 in the decrypted HTTP package of the last test.
constexpr std::uint32_t kReportAppid = 0x10;

// One send as the fake client received it. Absent data is stored as empty bytes, so the two cannot
// be told apart here.
struct Sent {
    std::string account;
    std::uint32_t appid = 0;
    std::uint32_t role = 0;
    Bytes data;
};

// A transfer client whose send result the test picks and whose outcome it delivers by hand.
class FakeTranClient final : public PloginTranClient {
public:
    // The list and the result are held by reference to the fixture's members. A test can therefore
    // change the result after the report has made its client, and both members must outlive the
    // client.
    FakeTranClient(PloginTranCallbackProtocol& delegate, std::vector<Sent>& sent, const std::int32_t& result)
        : m_delegate(&delegate), m_sent(sent), m_result(result) {}
    // The fake never calls the delegate by itself. Tests play the server by calling the success or
    // failure callback on the report directly.
    void setTranDelegate(PloginTranCallbackProtocol* delegate) override { m_delegate = delegate; }
    std::int32_t sendToPfloginTran(std::string_view account, std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data, std::uint8_t) override {
        m_sent.push_back(
            {std::string(account), appid, role, data ? Bytes(data->begin(), data->end()) : Bytes{}});
        return m_result;
    }
    // This form records nothing, so a report sent through it would fail the checks on the number
    // of sends.
    std::int32_t sendToPfloginTran(std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>,
                                   std::uint8_t) override {
        return m_result;
    }
    bool resetTranProcess() override { return true; }

private:
    PloginTranCallbackProtocol* m_delegate;
    std::vector<Sent>& m_sent;
    const std::int32_t& m_result;
};

// Every value is text, the number included, and the log holds a single row. The extra pair of
// braces makes it a list of one map.
ProcessReportStepRef step(const std::string& name, int n = 0) {
    auto one = std::make_shared<ProcessReportStep>();
    one->values = {{"name", name}, {"n", std::to_string(n)}};
    one->log = {{{"host", "127.0.0.1"}, {"ret", "0"}}};
    return one;
}

std::vector<std::string> namesOf(const std::vector<ProcessReportStepRef>& steps) {
    std::vector<std::string> names;
    for (const auto& one : steps) {
        // Throws if a step has no name, so steps built by hand need one too.
        names.push_back(one->values.at("name"));
    }
    return names;
}

class ProcessReportTest : public ::testing::Test {
protected:
    ProcessReportTest() {
        // The last test finds these ticket bytes as 5354 in the package and uses the sixteen 0x5c
        // bytes as the key of its inner layer.
        core.addSt(10001, kReportAppid, Bytes{'S', 'T'}, Bytes(16, 0x5c));
        core.users["10001"].dwUserUin = 10001;
        head.osVersion = "12.1";
        head.appVersion = "1.0";
        head.sdkVersion = 5;
        head.ksid = "R0dHR0dHR0dHR0dHR0dHRw==";
        head.buildTime = "Dec 14 2026";
        head.sdkVersionText = "5.3.0.665";
        head.device = "Phone6,22";
        head.bundleId = "org.example.rooms";
        head.displayName = "Rooms";
    }

    // Each call builds a new report over the same store file, which is how the tests imitate a
    // restart. The counter rises only when a report asks for a transfer client.
    std::unique_ptr<ProcessLogReport> makeReport() {
        LogUploadSettings upload;
        upload.serverUrl = endpoint.url("");
        return std::make_unique<ProcessLogReport>(ProcessLogReportServices{
            loop, storePath(), head, core,
            [this](PloginTranCallbackProtocol& delegate) -> std::unique_ptr<PloginTranClient> {
                ++clientsMade;
                return std::make_unique<FakeTranClient>(delegate, sent, sendResult);
            },
            http, upload, wall});
    }
    std::filesystem::path storePath() const { return dir.path() / kProcessReportStoreName; }

    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::ManualWallClock wall{platform::Millis{1420200000000}};
    testing::FakeTranCore core;
    ProcessReportHead head;
    std::vector<Sent> sent;
    std::int32_t sendResult = kTranSendOk;
    int clientsMade = 0;
    int status = 200;
    // The status is read when a request arrives, so a test sets it before starting the report it
    // should apply to.
    peers::HttpPeer endpoint{[this](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.status = status;
        return reply;
    }};
    // Must stay above the HTTP client, which takes it at construction and is destroyed before it.
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
};

// The list is bounded at twenty. The 21st step pushes out s1, so s2 is first in memory, in the
// file and after loading.
TEST_F(ProcessReportTest, TheStoreKeepsTwentyStepsAndSurvivesARestart) {
    auto report = makeReport();
    for (int i = 1; i <= 21; ++i) {
        report->addObject(step("s" + std::to_string(i), i));
    }
    ASSERT_EQ(report->loginArray().size(), 20u);
    EXPECT_EQ(report->loginArray().front()->values.at("name"), "s2") << "the 21st drops the first";
    report->writeTofile();

    // An independent plist reader checks the format, so an error shared by the report's own writer
    // and reader would still show.
    const auto listed = testsupport::runPython(dir.path(),
                                               "import plistlib, sys\n"
                                               "steps = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                               "print(len(steps), steps[0]['name'], steps[0]['n'], "
                                               "steps[-1]['name'], steps[0]['log'][0]['host'])\n",
                                               {storePath().string()});
    EXPECT_EQ(listed, "20 s2 2 s21 127.0.0.1\n");
    const auto mode = std::filesystem::status(storePath()).permissions();
    EXPECT_EQ(mode & std::filesystem::perms::others_read, std::filesystem::perms::none);

    // The second report loads the file while it is constructed, with no separate call.
    auto again = makeReport();
    ASSERT_EQ(again->loginArray().size(), 20u);
    EXPECT_EQ(again->loginArray()[0]->values, report->loginArray()[0]->values);
    EXPECT_EQ(again->loginArray()[0]->log, report->loginArray()[0]->log);
}

// Sending moves the steps out of the list into a batch in flight, and the callback then decides
// whether they are dropped or put back.
TEST_F(ProcessReportTest, ABatchGoesByTransferRole85AsCompressedJson) {
    auto report = makeReport();
    report->addObject(step("login"));
    report->addObject(step("exchg"));
    report->reportLog("10001", kReportAppid);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].account, "10001");
    EXPECT_EQ(sent[0].appid, kReportAppid);
    EXPECT_EQ(sent[0].role, kProcessReportRole);
    EXPECT_TRUE(report->batchInFlight());
    EXPECT_TRUE(report->loginArray().empty());

    std::filesystem::path data = dir.path() / "data";
    ASSERT_TRUE(platform::writeFileAtomically(data, sent[0].data).ok());
    // The script checks the framing: bytes 00 01, a two-byte length with the high byte first that
    // counts everything after the four-byte header, at most 10240, then zlib data. Python keeps
    // the order of JSON keys, so the printed list also fixes the order in which they were written.
    const auto decoded = testsupport::runPython(
        dir.path(),
        "import json, struct, sys, zlib\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "(n,) = struct.unpack_from('>H', raw, 2)\n"
        "assert raw[:2] == b'\\x00\\x01' and n == len(raw) - 4 and n <= 10240\n"
        "report = json.loads(zlib.decompress(raw[4:]))\n"
        "print(','.join(report.keys()))\n"
        "print(report['os'], report['sdk_v'], report['disp_name'], [s['name'] for s in report['lst']])\n",
        {data.string()});
    EXPECT_EQ(decoded,
              "os,os_v,app_v,sdk_v,ksid,btime,bver,device,app_n,lst,disp_name\n"
              "1 5 Rooms ['login', 'exchg']\n");

    report->reportLog("10001", kReportAppid);
    EXPECT_EQ(sent.size(), 1u) << "one batch at a time";
    report->tranSuccessWithData({});
    EXPECT_FALSE(report->batchInFlight());
    EXPECT_EQ(makeReport()->loginArray().size(), 0u) << "the sent steps are gone from the store";
    // The second report only loaded the store, and that alone makes no transfer client.
    EXPECT_EQ(clientsMade, 1);
}

// Steps of a failed batch are appended behind those added meanwhile, so list order is not strictly
// the order of creation.
TEST_F(ProcessReportTest, AFailedBatchReturnsAfterTheNewerStepsAndTheListStaysBounded) {
    auto report = makeReport();
    report->addObject(step("old1"));
    report->addObject(step("old2"));
    report->reportLog("10001", kReportAppid);
    report->addObject(step("new1"));
    report->addObject(step("new2"));
    report->tranFailed(1, std::nullopt);
    EXPECT_EQ(namesOf(report->loginArray()), (std::vector<std::string>{"new1", "new2", "old1", "old2"}));
    EXPECT_EQ(namesOf(makeReport()->loginArray()), namesOf(report->loginArray())) << "written to the store";

    // Sixteen steps join the four already there, so the next batch holds the full twenty.
    for (int i = 0; i < 16; ++i) {
        report->addObject(step("b" + std::to_string(i)));
    }
    report->reportLog("10001", kReportAppid);
    for (int i = 0; i < 5; ++i) {
        report->addObject(step("n" + std::to_string(i)));
    }
    // Five newer steps and twenty returning ones make 25. The newer ones all stay, and the batch
    // keeps its last fifteen, b1 to b15, at positions 5 to 19.
    report->tranFailed(16, std::nullopt);
    const auto names = namesOf(report->loginArray());
    ASSERT_EQ(names.size(), kProcessReportKept);
    EXPECT_EQ(names.front(), "n0");
    EXPECT_EQ(names[5], "b1") << "the batch's five oldest steps (new1, new2, old1, old2, b0) give way";
    EXPECT_EQ(names.back(), "b15");
}

// With no callback to wait for, reportLog itself must put the steps back before it returns.
// Otherwise they would be lost and the in-flight mark would block later reports.
TEST_F(ProcessReportTest, ARefusedOrUnencodableBatchReturnsAtOnceAndNothingEmptyIsSent) {
    auto report = makeReport();
    report->addObject(step("login"));
    sendResult = kTranSendNoServer;
    report->reportLog("10001", kReportAppid);
    EXPECT_FALSE(report->batchInFlight()) << "no callback follows a refused send";
    EXPECT_EQ(namesOf(report->loginArray()), std::vector<std::string>{"login"});

    // Restored so that the second half can fail only because of the report's size.
    sendResult = kTranSendOk;
    auto big = std::make_shared<ProcessReportStep>();
    std::string noise;
    std::uint32_t x = 12345;
    // The text must resist compression, since a repeated character would shrink below the limit.
    // Ninety possible characters carry about 6.5 bits each, so 40000 of them need roughly 32000
    // bytes even when packed well, far over 10240. The fixed start value gives the same text on
    // every run.
    for (int i = 0; i < 40000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>('!' + (x >> 16) % 90);
    }
    big->values = {{"name", "big"}, {"blob", noise}};
    report->addObject(big);
    // The fake also recorded the refused send, so the list is cleared before checking that nothing
    // more goes out.
    sent.clear();
    report->reportLog("10001", kReportAppid);
    EXPECT_TRUE(sent.empty()) << "a report over its limit is not sent empty";
    EXPECT_FALSE(report->batchInFlight());
    // Both steps are back, the small one as well as the oversized one that stopped the report.
    EXPECT_EQ(report->loginArray().size(), 2u);
}

// The HTTP route follows the same batch rules as the transfer route, but the outcome comes from
// the response status: 500 returns the steps and 204 drops them.
TEST_F(ProcessReportTest, TheErrorReportGoesAsAnHttpPackageUnderTheStKey) {
    auto report = makeReport();
    report->addObject(step("login"));
    status = 500;
    report->reportErrorLog("10001", kReportAppid);
    EXPECT_TRUE(report->batchInFlight());
    // Made while the first request is still open. It must do nothing, which the request count
    // below confirms.
    report->reportErrorLog("10001", kReportAppid);
    // The answer is handled on the loop, so the loop has to run before the batch can settle.
    ASSERT_TRUE(loop.runUntil([&] { return !report->batchInFlight(); }));
    EXPECT_EQ(namesOf(report->loginArray()), std::vector<std::string>{"login"}) << "500 puts the batch back";
    ASSERT_EQ(endpoint.requests().size(), 1u) << "nothing sent while a batch was in flight";

    status = 204;
    report->reportErrorLog("10001", kReportAppid);
    ASSERT_TRUE(loop.runUntil([&] { return !report->batchInFlight(); }));
    EXPECT_TRUE(report->loginArray().empty());
    // Index 1 is the second request, as the failed one is kept at index 0.
    const auto body = endpoint.requests().at(1).body;
    ASSERT_GT(body.size(), 16u);
    // The first 16 bytes of the body are the key for everything after them. The size check above
    // guards both uses.
    const auto middle =
        tea_decrypt(std::span<const std::uint8_t>(body).subspan(16), TeaKeyView(body.data(), 16));
    ASSERT_TRUE(middle);
    const Bytes key(16, 0x5c);
    // Checked first because taking 12 bytes from a shorter buffer would be undefined behaviour.
    ASSERT_GE(middle->size(), 12u);
    // The outer layer opens to the account number 10001 (0x2711), the appid, the ticket length 2
    // and the ticket "ST". What follows these 12 bytes is encrypted again under the key stored
    // with that ticket.
    EXPECT_EQ(Bytes(middle->begin(), middle->begin() + 12),
              testsupport::fromHex("00002711 00000010 0002 5354"));
    const auto inner =
        tea_decrypt(std::span<const std::uint8_t>(*middle).subspan(12), TeaKeyView(key.data(), 16));
    ASSERT_TRUE(inner);
    EXPECT_EQ((*inner)[24], kLogPkgTypeReport);
    // These two bytes are the same 00 01 pair that opens the data sent by the transfer route.
    EXPECT_EQ((*inner)[33], 0x00);
    EXPECT_EQ((*inner)[34], 0x01);
    EXPECT_EQ(sent.size(), 0u) << "the transfer channel is not used";
}

}  // namespace
}  // namespace login
