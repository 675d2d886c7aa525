// The feedback screen with a local HTTP peer: the suggestion record, the request's headers, the
// server's answers and the dialogs they lead to, the typing limit and a send cut short.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "hall/feedback/FeedbackController.h"
#include "peers/HttpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/Reachability.h"

namespace uitest::feedback {
namespace {

using Lines = std::vector<std::string>;

// Stands in for the screen's widgets. Tests write typed directly, as a user would fill the field,
// so the controller hears of it only when a test calls shouldChangeText or textDidChange itself.
class FakeFeedbackView final : public hall::FeedbackDisplay {
public:
    std::string text() const override { return typed; }
    void setText(const std::string& t) override { typed = t; }
    void setLeftCount(const std::string& t) override { left = t; }
    void hideKeyboard() override { ++keyboardHidden; }
    std::string typed;
    std::string left;
    int keyboardHidden = 0;
};

// Always the same four bytes: the first sequence number is 0x01020304.
class FixedRandom final : public platform::Random {
public:
    // A fill restarts at 1 whenever it is called, so drawing a fresh random number would give the
    // same value again. The different number seen on a retry can therefore only come from the
    // sequence moving on.
    void fill(std::span<std::uint8_t> out) override {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(i + 1);
        }
    }
};

// Member order matters: the screen is built last, from references to the members above it and from
// the peer's URL, and is destroyed first. Its callbacks capture this, so a rig has to stay where
// it was built.
struct FeedbackRig {
    explicit FeedbackRig(peers::HttpPeer::Handler handler) : peer(std::move(handler)) {}
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    peers::HttpPeer peer;
    platform::FakeReachability reach{platform::NetworkStatus::WiFi};
    FixedRandom random;
    hall::FeedbackSequence sequence;
    FakeNavigator navigator;
    FakeDialogs dialogs;
    FakeFeedbackView view;
    // Read through a callback when the controller asks for it, so a test may set it after the rig
    // is built and before the send.
    std::uint32_t room = 0;
    Lines tracked;
    std::shared_ptr<hall::FeedbackController> screen =
        hall::FeedbackController::create({loop,
                                          navigator,
                                          dialogs,
                                          http,
                                          reach,
                                          random,
                                          sequence,
                                          [] { return 10001U; },
                                          [this] { return room; },
                                          [this](const std::string& event) { tracked.push_back(event); },
                                          {peer.url("/"), {"2.0", "15", "com.example.voicerooms"}}},
                                         view);

    void waitForDialog() {
        ASSERT_TRUE(loop.runUntil([&] { return !dialogs.models.empty(); }));
    }
    // Needs a dialog already shown, since back() of an empty vector is undefined; call
    // waitForDialog first.
    std::string lastMessage() const { return dialogs.models.back().request.message; }
    // Presses a button of the last dialog.
    void press(int button) {
        // The fake only records the request, so a real dialog controller is given the recorded tag
        // and delegate and is dismissed with the button. The answer then travels the same way as a
        // tap: 0 is confirm, 1 is cancel.
        kit::DialogController dialog;
        dialog.setTag(dialogs.models.back().request.tag);
        dialog.setDelegate(dialogs.models.back().delegate);
        dialog.dismissModalAnimated(true, button);
    }
};

// The server's verdict travels in the RESULT header, not in the status or body. With nullopt the
// header is left out altogether, which the screen must tell apart from a RESULT of any value.
peers::HttpReply answer(int status, std::optional<std::string> result) {
    peers::HttpReply reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Error";
    if (result) {
        reply.headers.emplace_back("RESULT", *result);
    }
    return reply;
}

TEST(FeedbackRecord, KnownAnswers) {
    struct Row {
        const char* name;
        std::string text;
        std::uint32_t room;
        std::string hex;
    };
    // A record is the room in four bytes, 0x64, the text's length in two bytes, then the text in
    // UTF-16. The numbers are big-endian, the text little-endian: "abc" gives length 0006 and 6100
    // 6200 6300, and room 1234 gives 000004D2. The length counts bytes, so the surrogate pair D83D
    // DE00 has length 4 and is written 3DD800DE. The user number 10001 does not appear in the
    // expected bytes.
    const std::vector<Row> rows = {
        {"abc outside a room", "abc", 0, "00000000640006610062006300"},
        {"abc in sub-room 1234", "abc", 1234, "000004D2640006610062006300"},
        {"a character past the 16-bit range is a surrogate pair", "\xF0\x9F\x98\x80", 0,
         "00000000640004"
         "3DD800DE"},
        {"empty", "", 0xFFFFFFFF, "FFFFFFFF640000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hall::encodeSuggestionText(row.text, 10001, row.room), row.hex);
    }
}

TEST(FeedbackRecord, AnIndependentReaderFindsTheTextWithItsSuffixes) {
    const std::string hex = hall::encodeSuggestionText(hall::suggestionText("很好 ok", "2.0"), 10001, 77);
    // '>IBH' reads 4 + 1 + 2 = 7 big-endian bytes without padding, and the assert checks that the
    // length covers exactly the rest. Output goes out as raw UTF-8 bytes so that the Chinese text
    // does not depend on the locale. The record is plain hex digits, so it needs no quoting in the
    // shell. A python3 must be on the path.
    const std::string script =
        "python3 -c \"import struct,sys; b=bytes.fromhex(sys.argv[1]); r,k,n=struct.unpack('>IBH',b[:7]); "
        "assert n==len(b)-7; sys.stdout.buffer.write(('%d %d "
        "'%(r,k)).encode()+b[7:].decode('utf-16-le').encode())\" " +
        hex;
    FILE* pipe = popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    // A failed assert in the script ends Python with a non-zero status, so a wrong length shows up
    // here and not only as missing output.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "77 100 很好 ok_rvmobile_2.0_ios");
}

TEST(FeedbackSend, HeadersInOrderAndTheNextSequenceOnRetry) {
    // A 200 without RESULT is a failure that offers a retry, which is what lets this test get a
    // second request out of one screen.
    FeedbackRig rig([](const peers::HttpRequestRecord&) { return answer(200, std::nullopt); });
    rig.room = 1234;
    rig.view.typed = "abc";
    rig.screen->viewDidLoad();
    EXPECT_EQ(rig.tracked, Lines{hall::kFeedbackOpenedEvent});
    rig.screen->doSend();
    // The loop has not run since doSend, so the waiting box must already be up before any answer
    // can arrive.
    EXPECT_EQ(rig.dialogs.waiting, 1);
    rig.waitForDialog();
    EXPECT_EQ(rig.dialogs.waiting, 0);
    EXPECT_EQ(rig.lastMessage(), hall::kFeedbackServerErrorText);
    EXPECT_EQ(rig.dialogs.models.back().request.confirmTitle, "重试");
    rig.press(0);
    // The second dialog appears only after the second answer, so by then the peer has recorded
    // both requests.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.dialogs.models.size() == 2; }));

    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "GET");
    Lines headers;
    for (const auto& line : requests[0].headerLines) {
        // Host holds the peer's own address, so it is left out; the remaining lines are compared
        // in full and in order.
        if (line.rfind("Host:", 0) != 0) {
            headers.push_back(line);
        }
    }
    const std::string comm = hall::encodeSuggestionText("abc_rvmobile_2.0_ios", 10001, 1234);
    EXPECT_EQ(headers, (Lines{"rvSeq: 16909060", "Version: 861", "BuildVer: 15", "MODULE_ID: 100",
                              "ROOM_ID: 1234", "USER: 10001", "COMM: " + comm}));
    // The first number is 0x01020304 = 16909060, and the retry must carry one more, not repeat it.
    EXPECT_EQ(requests[1].header("rvSeq"), "16909061");
}

TEST(FeedbackSend, ServerAnswersLeadToTheirDialogs) {
    struct Row {
        const char* name;
        peers::HttpReply reply;
        std::string message;
        std::optional<std::string> confirm;
        std::uint32_t tag;
    };
    peers::HttpReply closed;
    closed.closeUnanswered = true;
    // The 500 row also carries RESULT 1, which proves that the status is judged before the header:
    // a success mark on a failed status still leads to the network text.
    const std::vector<Row> rows = {
        {"RESULT 1", answer(200, "1"), hall::kFeedbackSentText, std::nullopt, hall::kTagFeedbackSent},
        {"no RESULT", answer(200, std::nullopt), hall::kFeedbackServerErrorText, "重试",
         hall::kTagFeedbackRetry},
        {"RESULT 0", answer(200, "0"), hall::kFeedbackUnknownErrorText, "重试", hall::kTagFeedbackRetry},
        {"status 500", answer(500, "1"), hall::kFeedbackNetworkText, "重试", hall::kTagFeedbackRetry},
        {"a closed connection", closed, hall::kFeedbackNetworkText, "重试", hall::kTagFeedbackRetry},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FeedbackRig rig([&](const peers::HttpRequestRecord&) { return row.reply; });
        rig.view.typed = "abc";
        rig.screen->doSend();
        rig.waitForDialog();
        EXPECT_EQ(rig.dialogs.waiting, 0);
        EXPECT_EQ(rig.lastMessage(), row.message);
        EXPECT_EQ(rig.dialogs.models.back().request.confirmTitle, row.confirm);
        EXPECT_EQ(rig.dialogs.models.back().request.tag, row.tag);
        rig.press(1);
        const Lines popped = row.tag == hall::kTagFeedbackSent ? Lines{"pop"} : Lines{};
        Lines seen;
        for (const auto& call : rig.navigator.calls) {
            seen.push_back(call.what);
        }
        EXPECT_EQ(seen, popped) << "the sent dialog closes the screen; cancel of a retry does nothing";
    }
}

TEST(FeedbackSend, NoNetworkWarnsWithoutRetryAndSendsNothing) {
    FeedbackRig rig([](const peers::HttpRequestRecord&) { return answer(200, "1"); });
    rig.reach.set(platform::NetworkStatus::NotReachable);
    rig.view.typed = "abc";
    rig.screen->doSend();
    rig.waitForDialog();
    EXPECT_EQ(rig.lastMessage(), hall::kFeedbackNetworkText);
    EXPECT_EQ(rig.dialogs.models.back().request.iconName, "dialog_icon_warning");
    EXPECT_FALSE(rig.dialogs.models.back().request.confirmTitle.has_value());
    // An expired delegate means that nobody hears the answer, so closing this warning cannot start
    // a send.
    EXPECT_TRUE(rig.dialogs.models.back().delegate.expired());
    EXPECT_EQ(rig.dialogs.waiting, 0);
    // The peer would have answered with success, so an empty list shows that the send stopped
    // before the network.
    EXPECT_TRUE(rig.peer.requests().empty());
}

TEST(FeedbackSend, AScreenGoneMidSendShowsNothing) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "back button");
        peers::HttpReply held;
        held.hang = true;
        FeedbackRig rig([&](const peers::HttpRequestRecord&) { return held; });
        rig.view.typed = "abc";
        rig.screen->doSend();
        // Waits until the request has really reached the peer, which never answers it. Without
        // this the screen could go before the send was under way.
        ASSERT_TRUE(rig.peer.waitForRequests(1));
        if (released) {
            rig.screen.reset();
        } else {
            // Here the rig still owns the controller, so the silence has to come from back()
            // itself and not from the object being destroyed, as in the other case.
            rig.screen->back();
        }
        rig.loop.runUntilIdle();
        EXPECT_TRUE(rig.dialogs.models.empty());
        EXPECT_EQ(rig.dialogs.waiting, 0);
    }
}

TEST(FeedbackTyping, LimitReturnAndCutAtWholeCharacters) {
    FeedbackRig rig([](const peers::HttpRequestRecord&) { return answer(200, "1"); });
    // The first argument is how many characters the edit replaces: 999 - 0 + 1 = 1000 is refused,
    // 999 - 1 + 1 = 999 is allowed. The next two edits rule out counting bytes: 999 - 2 + 4 and
    // 998 + 3 would both be 1001, yet they pass.
    rig.view.typed = std::string(999, 'a');
    EXPECT_FALSE(rig.screen->shouldChangeText(0, "b")) << "the 1000th character";
    EXPECT_TRUE(rig.screen->shouldChangeText(1, "b"));
    EXPECT_TRUE(rig.screen->shouldChangeText(2, "\xF0\x9F\x98\x80"));
    rig.view.typed = std::string(998, 'a');
    EXPECT_TRUE(rig.screen->shouldChangeText(0, "\xE6\x84\x8F"));

    std::string pasted;
    for (int i = 0; i < 1500; ++i) {
        pasted += "\xF0\x9F\x98\x80";
    }
    rig.view.typed = pasted;
    // A paste is checked after the fact: 1500 four-byte characters are cut to 999, which is 3996
    // bytes, and the counter is brought to zero.
    rig.screen->textDidChange();
    EXPECT_EQ(rig.view.typed.size(), 999U * 4) << "cut at a character, never inside one";
    EXPECT_EQ(rig.view.left, "0");

    rig.view.typed = "abc";
    // Return is refused as text, so no line break enters the field; it hides the keyboard and
    // sends instead.
    EXPECT_FALSE(rig.screen->shouldChangeText(0, "\n"));
    EXPECT_EQ(rig.view.keyboardHidden, 1);
    ASSERT_TRUE(rig.peer.waitForRequests(1)) << "Return sends";

    rig.view.typed.clear();
    // Lets the first send finish with its dialog, so that the next doSend is judged on the empty
    // text alone and not on a send still running.
    rig.loop.runUntil([&] { return !rig.dialogs.models.empty(); });
    rig.screen->doSend();
    EXPECT_EQ(rig.navigator.calls.size(), 1U) << "an empty text closes the screen";
}

}  // namespace
}  // namespace uitest::feedback
