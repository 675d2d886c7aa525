// The head upload over HTTP to a loopback peer: the request as it arrives, read by an independent
// parser (python's email, struct and hashlib), and the reply header that stores the new head.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeLogin.h"
#include "FakeProfile.h"
#include "FakeScreens.h"
#include "hall/profile/HeadUploadController.h"
#include "peers/HttpPeer.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "testsupport/TempDir.h"

namespace {

using namespace uitest;

// Runs a real HTTP upload against a peer on the loopback address and checks it from both ends.
// WireRig joins the controller, the HttpClient transport and the peer, and the peer answers with
// whatever Comm header the test picks. The loop is manual, so replies are handled only while a
// test runs it. One test hands the recorded body to a python script through run(), which returns
// the command's output and appends "(failed)" on a nonzero exit, so a failing script can never
// match the expected text. The other follows the reply into the account and the head cache.
std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "(no pipe)";
    }
    std::string out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    return pclose(pipe) == 0 ? out : out + "(failed)";
}

// Members are built top to bottom, and upload reads peer.port() and takes references to those
// above it, so it has to stay below them. An empty comm leaves the Comm header out of the reply.
struct WireRig {
    explicit WireRig(std::string comm)
        : peer([comm](const peers::HttpRequestRecord&) {
              peers::HttpReply reply;
              if (!comm.empty()) {
                  reply.headers.emplace_back("Comm", comm);
              }
              return reply;
          }) {
        account.own.uin = 10001;
        account.own.headlogo = "head10001";
        account.signature = {0x11, 0x22, 0x33};
    }
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    peers::HttpPeer peer;
    FakeProfileAccount account;
    FakeDialogs dialogs;
    FakeAlerts alerts;
    FakeHeadPicker picker;
    FakeHeadView view;
    kit::UserHeadCacheManager cache{kit::ImageCacheSetup{nullptr, dir.path(), {}}};
    hall::HttpHeadUploadTransport transport{http, loop};
    hall::HeadUploadController upload{
        {account, dialogs, alerts, picker, transport, view, cache, {"http", "127.0.0.1", peer.port()}}};
    // Bytes of every value, as a picture has.
    std::vector<std::uint8_t> png = [] {
        std::vector<std::uint8_t> bytes;
        // 600 steps of 7, cut to a byte, reach all 256 values because 7 and 256 share no factor: i
        // = 37 gives 259, stored as 3.
        for (int i = 0; i < 600; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(i * 7));
        }
        return bytes;
    }();
};

TEST(HeadUploadWire, AnIndependentParserReadsTheForm) {
    WireRig rig("0501");
    rig.upload.imagePicked({rig.png, 320, 320});
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    // The peer having the request does not mean that the reply has been handled; the loop must run
    // until the failure alert for "0501" appears.
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.dialogs.alerts.empty(); }));
    EXPECT_EQ(rig.dialogs.alerts, std::vector<std::string>{"提示|上传头像失败|确定"});

    const auto request = rig.peer.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/cgi-bin/picupload");
    std::vector<std::string> names;
    // Names are kept in the order sent, so the comparison below also fails on a reordered or
    // additional header.
    for (const auto& line : request.headerLines) {
        names.push_back(line.substr(0, line.find(':')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Pragma", "Content-Type", "Content-Length"}));

    const auto bodyFile = rig.dir.path() / "body";
    ASSERT_TRUE(platform::writeFileAtomically(bodyFile, request.body).ok());
    // 2>&1 puts the script's error text into the compared output, where a mismatch prints it.
    const std::string out = run("python3 '" VR_PROFILE_ORACLE "' check-upload '" + bodyFile.string() + "' '" +
                                request.header("Content-Type").value_or("") + "' 2>&1");
    EXPECT_EQ(out, "Version Cmd Uin FileName Comm | uin=10001 320x320 {10001}.png\n");
}

TEST(HeadUploadWire, ASuccessfulReplyStoresTheHead) {
    WireRig rig(
        "0500"
        "0000000000000000"
        "0000012C");
    rig.upload.imagePicked({rig.png, 320, 320});
    // The last eight digits of the Comm value, 0000012C, are hexadecimal for 300, the timestamp
    // awaited here.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.account.own.headtimestamp == 300; }));
    // The file is named after the account's headlogo, and the 4096 limit leaves ample room for the
    // 600 bytes.
    const auto bytes = platform::readRegularFile(rig.cache.cachePath() / "head10001", 4096);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), rig.png);
}

}  // namespace
