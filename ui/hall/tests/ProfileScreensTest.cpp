// The profile editors, the settings screen, the number sheet and the head upload's logic, with
// fakes on a manual loop. Known answers come from data/profile_oracle.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeHall.h"
#include "FakeLogin.h"
#include "FakePersonal.h"
#include "FakeProfile.h"
#include "FakeScreens.h"
#include "hall/HallRoutes.h"
#include "hall/profile/CustomActionSheet.h"
#include "hall/profile/HeadUploadController.h"
#include "hall/profile/ModifySigController.h"
#include "hall/profile/ModifyUserNameController.h"
#include "hall/profile/ProfileEditor.h"
#include "hall/profile/SettingController.h"
#include "login/Md5.h"
#include "platform/Files.h"
#include "platform/ManualLoop.h"
#include "platform/Plist.h"
#include "testsupport/TempDir.h"

namespace {

using namespace uitest;

// Appends whole pieces, so a multi-byte character is never split. The count is in pieces, not
// bytes: repeat(kIdeograph, 16) is 48 bytes of UTF-8 but 16 UTF-16 units. A count of zero gives an
// empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Three bytes in UTF-8 but a single UTF-16 unit. The rows built from it would give other results
// if a limit were counted in bytes.
const std::string kIdeograph = "中";
const std::string kFirstIdeograph = "一";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// --- Nickname and signature rules

struct NicknameRow {
    const char* name;
    std::string text;
    bool valid;
};

// The rows fit two separate rules. The length is at least three characters, so two ideographs fail
// although they weigh more than three letters. The weight is at most 32, an ideograph counting 2
// and a letter 1: ten ideographs and twelve letters make 20 + 12 = 32 and pass, a thirteenth
// letter makes 33 and fails. The last row ends in the lead byte of a three-byte character with
// nothing after it.
TEST(NicknameRule, PatternOnCharactersWeightOnUnits) {
    // Expectations: profile_oracle.py (python's re and the weight rule).
    const std::vector<NicknameRow> rows = {
        {"two_letters", "ab", false},
        {"three_letters", "abc", true},
        {"two_ideographs", repeat(kIdeograph, 2), false},
        {"sixteen_ideographs", repeat(kIdeograph, 16), true},
        {"seventeen_ideographs", repeat(kFirstIdeograph, 17), false},
        {"ten_ideographs_twelve_letters", repeat(kIdeograph, 10) + repeat("a", 12), true},
        {"ten_ideographs_thirteen_letters", repeat(kIdeograph, 10) + repeat("a", 13), false},
        {"space", "ab c", false},
        {"hyphen", "ab-c", false},
        {"emoji", "abc" + kEmoji, false},
        {"underscore_digits", "_12", true},
        {"thirty_two_letters", repeat("a", 32), true},
        {"thirty_three_letters", repeat("a", 33), false},
        {"broken_utf8", "ab\xE4", false},
    };
    for (const auto& row : rows) {
        // The row's name goes into the message because a failure in any row is reported at this
        // same source line.
        EXPECT_EQ(hall::isValidNickname(row.text), row.valid) << row.name;
    }
}

// The limit is counted in UTF-16 units, and a character that needs two is kept whole or dropped
// whole. After 49 letters the emoji would take units 50 and 51, so the cut stops at 49. After 48
// letters it takes units 49 and 50 and stays, while the "b" behind it goes.
TEST(SignatureCut, KeepsWholeCharactersWithinTheUnits) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t keptUnits;
    };
    const std::vector<Row> rows = {
        {"sixty_letters", repeat("a", 60), 50},
        {"sixty_ideographs", repeat(kIdeograph, 60), 50},
        {"emoji_on_units_50_and_51", repeat("a", 49) + kEmoji + "b", 49},
        {"emoji_on_units_49_and_50", repeat("a", 48) + kEmoji + "b", 50},
        {"short", "abc", 3},
    };
    for (const auto& row : rows) {
        const std::string cut = hall::cutToUtf16Units(row.text, hall::kSignatureLimit);
        EXPECT_EQ(hall::utf16Length(cut), row.keptUnits) << row.name;
        // The length alone would also accept a text of the right size with the wrong content. This
        // compares the cut with the first cut.size() bytes of the input, so the result has to be a
        // true prefix of it.
        EXPECT_EQ(row.text.compare(0, cut.size(), cut), 0) << row.name;
    }
}

// --- Editors

class NoDragHost final : public kit::DragBackHost {
public:
    // Two screens deep, so there is one beneath the editor to drag back to. The other overrides do
    // nothing, because the test only asks the screen whether it may be dragged and never starts a
    // drag.
    std::size_t stackDepth() const override { return 2; }
    kit::MLNavigationDelegate* topDelegate() override { return nullptr; }
    std::shared_ptr<const kit::ScreenShot> capture() override { return nullptr; }
    void showDrag(double, const kit::ScreenShot*, double, double, bool) override {}
    void animateTo(double, std::function<void()>) override {}
    void popWithoutAnimation() override {}
};

// Holds the fakes an editor works on. Tests build the controller after the rig, so it is destroyed
// first and can still take itself off the account's listeners. One rig may serve several
// controllers in turn, and its records then add up over all of them.
struct EditorRig {
    FakeProfileAccount account;
    FakeNavigator navigator;
    FakeDialogs dialogs;
    FakeTextEditorView view;
    // Counts the pops recorded since the rig was made, not since the last check. With a second
    // editor on the same rig the expected number goes on from the first one's.
    std::size_t pops() const {
        return static_cast<std::size_t>(std::count_if(navigator.calls.begin(), navigator.calls.end(),
                                                      [](const auto& c) { return c.what == "pop"; }));
    }
};

// Follows one editor through loading, two edits, a refusal and an acceptance. The counter is 50
// minus the length in UTF-16 units and may go below zero: the stored 60 letters show -10, a text
// cut to 50 shows 0 and one cut to 49 shows 1.
TEST(ModifySig, CounterCutAndAnswers) {
    EditorRig rig;
    // Ten units over the limit on purpose: only a text that is too long can show that loading does
    // not cut and that editing does.
    rig.account.own.signature = repeat("s", 60);
    hall::ModifySigController screen(rig.account, rig.navigator, rig.dialogs, rig.view);
    screen.viewDidLoad();
    EXPECT_EQ(rig.view.images, "nav_cancel|nav_done");
    EXPECT_EQ(rig.account.listeners.size(), 1U);
    // The server's text stays as it is until the user edits it.
    EXPECT_EQ(rig.view.counter, "-10");
    EXPECT_EQ(rig.view.text, repeat("s", 60));

    screen.textViewDidChange(repeat("p", 60));
    EXPECT_EQ(rig.view.text, repeat("p", 50));
    EXPECT_EQ(rig.view.counter, "0");

    // The emoji does not fit into the one unit left, so it is dropped whole. The counter then
    // stays at 1 although the user typed past the limit.
    screen.textViewDidChange(repeat("a", 49) + kEmoji);
    EXPECT_EQ(rig.view.text, repeat("a", 49));
    EXPECT_EQ(rig.view.counter, "1");

    screen.okModify();
    // The dash in the name's place shows that the request carries a signature and no nickname. The
    // text sent is the one after the cut, not the one handed to textViewDidChange.
    ASSERT_EQ(rig.account.requests, std::vector<std::string>{"name=- sig=" + repeat("a", 49)});
    rig.account.answer(14);
    EXPECT_EQ(rig.dialogs.alerts, std::vector<std::string>{"修改失败|RV名今天修改次数过多，请明天重试|确定"});
    EXPECT_EQ(rig.account.own.signature, repeat("s", 60));
    EXPECT_EQ(rig.pops(), 0U);

    // This answer comes without a second okModify, so the refusal must have left the editor open
    // and still listening. Only acceptance changes the stored signature and pops the screen.
    rig.account.answer(0);
    EXPECT_EQ(rig.account.own.signature, repeat("a", 49));
    EXPECT_EQ(rig.pops(), 1U);
    // The controller is still in scope here, so the listener was removed by closing the screen and
    // not by the destructor.
    EXPECT_TRUE(rig.account.listeners.empty());
}

// Confirming without an edit is no change: the editor pops at once, asks the account for nothing
// and stops listening. The counter starts from the stored text, 50 - 5 = 45 for "hello".
TEST(ModifySig, UnchangedClosesWithoutRequest) {
    EditorRig rig;
    rig.account.own.signature = "hello";
    hall::ModifySigController screen(rig.account, rig.navigator, rig.dialogs, rig.view);
    screen.viewDidLoad();
    EXPECT_EQ(rig.view.counter, "45");
    screen.okModify();
    EXPECT_TRUE(rig.account.requests.empty());
    EXPECT_EQ(rig.pops(), 1U);
    EXPECT_TRUE(rig.account.listeners.empty());
}

// Covers the order of the checks in clickOk: first the name rule, then whether the name changed,
// and only then the request. One rig is used throughout, so the counts of alerts, requests and
// pops run on from step to step.
TEST(ModifyUserName, RulesUnchangedRefusalAndAcceptance) {
    EditorRig rig;
    rig.account.own.nickname = "小明";
    {
        // The inner scope ends this controller while its editor is still open. That makes the
        // check after the block a test of the destructor and not of the normal close.
        hall::ModifyUserNameController screen(rig.account, rig.navigator, rig.dialogs, rig.view);
        screen.viewDidLoad();
        EXPECT_EQ(rig.view.text, "小明");
        NoDragHost host;
        kit::DragBackController navigation(host);
        // Asked through the delegate interface, which is how a drag controller sees a screen.
        kit::MLNavigationDelegate& drag = screen;
        EXPECT_FALSE(drag.ControllerCanBeDrag(navigation));

        // The stored name itself fails the pattern (two characters): the rule comes first.
        screen.clickOk();
        EXPECT_EQ(rig.dialogs.alerts.back(), "修改失败|支持3-16位中文、3-32位数字英文和下划线|确定");
        screen.textChanged("a-b-c");
        screen.clickOk();
        // The second alert is for the hyphens in "a-b-c". Neither refused name got as far as a
        // request.
        EXPECT_EQ(rig.dialogs.alerts.size(), 2U);
        EXPECT_TRUE(rig.account.requests.empty());

        screen.textChanged("taken_name");
        screen.clickOk();
        ASSERT_EQ(rig.account.requests, std::vector<std::string>{"name=taken_name sig=-"});
        rig.account.answer(3);
        EXPECT_EQ(rig.dialogs.alerts.back(), "修改失败|该RV名已经存在，请更换后重试|确定");
        EXPECT_EQ(rig.account.own.nickname, "小明");
        EXPECT_EQ(rig.pops(), 0U);
        // Torn down with its stack while open: no listener is left behind.
    }
    EXPECT_TRUE(rig.account.listeners.empty());

    // This name passes the rule, so an unchanged confirm now reaches the comparison and closes the
    // editor. The request count stays at 1, which is the earlier "taken_name".
    rig.account.own.nickname = "free_name";
    hall::ModifyUserNameController screen(rig.account, rig.navigator, rig.dialogs, rig.view);
    screen.viewDidLoad();
    screen.clickOk();
    EXPECT_EQ(rig.pops(), 1U);
    EXPECT_EQ(rig.account.requests.size(), 1U);

    hall::ModifyUserNameController again(rig.account, rig.navigator, rig.dialogs, rig.view);
    again.viewDidLoad();
    again.textChanged("新名字abc");
    again.clickOk();
    rig.account.answer(0);
    EXPECT_EQ(rig.account.own.nickname, "新名字abc");
    // One pop from each of the two editors. The closed one is still in scope when the answer
    // arrives, so a total of 2 also shows that it did not pop a second time.
    EXPECT_EQ(rig.pops(), 2U);
}

// --- Settings

struct SettingsRig {
    // The controller is declared last because its setup refers to the members above it, which must
    // be built before it and destroyed after it. Its callbacks also capture this, so a rig must
    // stay where it was made and not be copied or moved.
    FakeNetworkSwitches switches;
    FakeHallSession session;
    platform::FakeReachability reach{platform::NetworkStatus::WiFi};
    std::vector<std::string> events;
    FakeNavigator navigator;
    hall::WebSettings web;
    int loginShown = 0;
    hall::SettingController screen{{switches, session, hall::HostReach{reach, "dir.test"},
                                    [this](const std::string& event) { events.push_back(event); }, navigator,
                                    web, [this] { ++loginShown; }}};
};

// Switching off stores 0 in every row, but a running connection is stopped only when the old value
// was 3 and the network is mobile data. The row that starts from 5 shows that the two tests
// differ: its switch reads as on, yet switching it off stops nothing.
TEST(Settings, SwitchesStopOnlyOnMobileFromAllowed) {
    struct Row {
        const char* name;
        bool video;  // else voice
        std::int32_t previous;
        platform::NetworkStatus network;
        bool running;
        std::int32_t stored;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"video_off_mobile",
         true,
         3,
         platform::NetworkStatus::MobileData,
         true,
         0,
         {"shutdown 2", "drop video"}},
        {"video_off_wifi", true, 3, platform::NetworkStatus::WiFi, true, 0, {}},
        {"video_off_unreachable", true, 3, platform::NetworkStatus::NotReachable, true, 0, {}},
        {"video_off_mobile_none_running", true, 3, platform::NetworkStatus::MobileData, false, 0, {}},
        {"video_off_from_5", true, 5, platform::NetworkStatus::MobileData, true, 0, {}},
        {"voice_off_mobile",
         false,
         3,
         platform::NetworkStatus::MobileData,
         true,
         0,
         {"exitFromVoiceServer", "drop voice"}},
        {"voice_off_wifi", false, 3, platform::NetworkStatus::WiFi, true, 0, {}},
    };
    for (const auto& row : rows) {
        SettingsRig rig;
        // Only the directory host's answer counts.
        rig.reach.setForHost("dir.test", row.network);
        if (row.video) {
            rig.switches.video = row.previous;
            rig.switches.hasVideo = row.running;
            EXPECT_TRUE(rig.screen.videoSwitchOn()) << row.name;
            rig.screen.videoSwitchChanged(false);
            EXPECT_EQ(rig.switches.video, row.stored) << row.name;
        } else {
            rig.switches.audio = row.previous;
            rig.switches.hasVoice = row.running;
            rig.screen.audioSwitchChanged(false);
            EXPECT_EQ(rig.switches.audio, row.stored) << row.name;
        }
        // Whole lists are compared, so the order counts as well: the video connection is shut down
        // before it is dropped. An empty list means the connection was left running.
        EXPECT_EQ(rig.switches.calls, row.calls) << row.name;
        EXPECT_EQ(rig.events, std::vector<std::string>{"修改网络设置"}) << row.name;
    }
}

// The state is the one in which switching off would stop a running video: mobile data and a live
// connection. Switching on just stores 3 for each switch and records one event each, without any
// connection call.
TEST(Settings, SwitchingOnAgainRestartsNothing) {
    SettingsRig rig;
    rig.reach.set(platform::NetworkStatus::MobileData);
    rig.switches.video = 0;
    rig.switches.hasVideo = true;
    EXPECT_FALSE(rig.screen.videoSwitchOn());
    rig.screen.videoSwitchChanged(true);
    rig.screen.audioSwitchChanged(true);
    EXPECT_EQ(rig.switches.video, 3);
    EXPECT_EQ(rig.switches.audio, 3);
    EXPECT_TRUE(rig.switches.calls.empty());
    EXPECT_EQ(rig.events.size(), 2U);
}

TEST(Settings, WebRowsCarryTitleAddressAndEvent) {
    SettingsRig rig;
    rig.web.announceHost = "127.0.0.1:8080";
    rig.web.forumHost = "forum.test";
    rig.screen.clickAnnounce();
    rig.screen.clickBbs();
    rig.screen.clickFeedback();
    rig.screen.clickAbout();
    ASSERT_EQ(rig.navigator.calls.size(), 4U);
    const auto* announce = rig.navigator.calls[0].route.as<hall::WebRoute>();
    // as gives null when the route is of another type, so this has to be a fatal check before the
    // page is read through the pointer.
    ASSERT_NE(announce, nullptr);
    EXPECT_EQ(rig.navigator.calls[0].what, "push");
    EXPECT_EQ(announce->page.title, "RV官方公告");
    EXPECT_EQ(announce->page.url, "http://127.0.0.1:8080/news/announce/list_1.shtml");
    const auto* bbs = rig.navigator.calls[1].route.as<hall::WebRoute>();
    ASSERT_NE(bbs, nullptr);
    EXPECT_EQ(bbs->page.title, "RV官方论坛");
    EXPECT_EQ(bbs->page.url, "http://forum.test/");
    EXPECT_TRUE(rig.navigator.calls[2].route.is<hall::FeedbackRoute>());
    EXPECT_TRUE(rig.navigator.calls[3].route.is<hall::AboutRoute>());
    EXPECT_EQ(rig.events, (std::vector<std::string>{"点击官方公告", "点击官方论坛"}));
}

// Each state adds a step in front of the ones below it: state 2 leaves the room and logs out,
// state 1 only logs out, state 0 does neither. Clearing the quick history and showing the login
// happen in all three, and the room is left before the session ends.
TEST(Settings, LogoutByState) {
    struct Row {
        const char* name;
        int state;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"in_room", 2, {"exitMainRoom", "logout", "resetQuickHistory"}},
        {"logged_in", 1, {"logout", "resetQuickHistory"}},
        {"logged_out", 0, {"resetQuickHistory"}},
    };
    for (const auto& row : rows) {
        SettingsRig rig;
        rig.session.state = row.state;
        rig.screen.clickLogout();
        EXPECT_EQ(rig.session.calls, row.calls) << row.name;
        EXPECT_EQ(rig.loginShown, 1) << row.name;
        EXPECT_EQ(rig.events, std::vector<std::string>{"点击退出登录"}) << row.name;
    }
}

// --- The number sheet

class Picked final : public hall::GiftSelectDelegate {
public:
    // Keeps every number in the order it came, so a test sees how often the sheet told its
    // delegate as well as what it said.
    void onSelectNum(std::int32_t number) override { numbers.push_back(number); }
    std::vector<std::int32_t> numbers;
};

// The picker ends 20 above the bottom of the given height and the bar of 40 sits directly on top
// of it. For 568 the picker starts at 568 - 20 - 216 = 332 and the bar at 332 - 40 = 292. For 480
// the same sums give 244 and 204.
TEST(CustomActionSheet, GeometryForBothHeights) {
    platform::ManualLoop loop;
    const hall::CustomActionSheet tall(loop, "数量", 216, 568);
    EXPECT_EQ(tall.layout().picker, (kit::Rect{0, 332, 320, 216}));
    EXPECT_EQ(tall.layout().bar, (kit::Rect{0, 292, 320, 40}));
    const hall::CustomActionSheet shorter(loop, "数量", 216, 480);
    EXPECT_EQ(shorter.layout().picker, (kit::Rect{0, 244, 320, 216}));
    EXPECT_EQ(shorter.layout().bar, (kit::Rect{0, 204, 320, 40}));
    EXPECT_EQ(hall::CustomActionSheet::rowTitle(7), "7");
}

// done closes the sheet at once with result 0 but leaves the number for the loop, so the delegate
// has nothing until the loop runs. docancel closes with 1 and queues nothing: the shared delegate
// still holds just the 7 from the first sheet.
TEST(CustomActionSheet, DoneTellsOnTheNextTurnCancelTellsNobody) {
    platform::ManualLoop loop;
    auto delegate = std::make_shared<Picked>();
    hall::CustomActionSheet sheet(loop, "数量", 216, 568);
    sheet.setActionDelegate(delegate);
    sheet.selectRow(7);
    sheet.done();
    EXPECT_EQ(sheet.dismissedWith(), 0);
    EXPECT_TRUE(delegate->numbers.empty());
    loop.runUntilIdle();
    EXPECT_EQ(delegate->numbers, std::vector<std::int32_t>{7});

    hall::CustomActionSheet cancelled(loop, "数量", 216, 568);
    cancelled.setActionDelegate(delegate);
    cancelled.selectRow(3);
    cancelled.docancel();
    loop.runUntilIdle();
    EXPECT_EQ(cancelled.dismissedWith(), 1);
    EXPECT_EQ(delegate->numbers.size(), 1U);

    // A delegate gone before the turn is not called.
    hall::CustomActionSheet late(loop, "数量", 216, 568);
    late.setActionDelegate(delegate);
    late.done();
    // Released between done and the loop's turn, the one moment at which a queued call could
    // outlive its receiver. Nothing is asserted afterwards; the turn only has to run through.
    delegate.reset();
    loop.runUntilIdle();
}

// --- Head upload: the form and the reply

TEST(HeadUploadForm, CommandBlockKnownAnswerAndFields) {
    // In the expected block the uin is 00002711, the signature's length byte 08 stands before its
    // eight bytes, and the 16-byte digest appears twice. Then come 0140 and 0140 for 320 by 320,
    // and 000B for the eleven bytes of "{10001}.png".
    const std::vector<std::uint8_t> signature = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string png = "\x89PNG-test-bytes";
    const std::vector<std::uint8_t> pngBytes(png.begin(), png.end());
    const auto digest = ::login::md5_digest(pngBytes);
    ASSERT_TRUE(digest);
    const auto block = hall::headUploadCommand({10001, signature, *digest, 320, 320, "{10001}.png"});
    ASSERT_TRUE(block);
    // profile_oracle.py, command_block(10001, bytes(1..8), b"\x89PNG-test-bytes", 320, 320).
    EXPECT_EQ(hall::upperHex(*block),
              "050000271100000000080102030405060708760B39A4D09F4765FF18057022D6BCCB760B39A4D09F4765FF1805"
              "7022D6BCCB0140014003000B7B31303030317D2E706E6700320000");

    // The order is part of the expectation. Comm comes last, and SendsTheCropWithItsForm reads it
    // by its index, 4.
    const auto fields = hall::headUploadFields(10001, "ABCD");
    std::vector<std::string> lines;
    for (const auto& field : fields) {
        lines.push_back(field.name + "=" + field.value);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Version=1", "Cmd=1", "Uin=10001", "FileName={10001}.png",
                                               "Comm=ABCD"}));

    // The length of the signature has a single byte in the block, which ends at 255. With 256
    // bytes there is no block at all, rather than one with a wrapped length.
    const std::vector<std::uint8_t> longSignature(256, 1);
    EXPECT_FALSE(hall::headUploadCommand({10001, longSignature, *digest, 320, 320, "{10001}.png"}));
}

// Two steps: the hex text becomes bytes, then the bytes are judged. A block that starts with 05 is
// an answer to the upload, and 00 after it means success if eight more bytes and a full four-byte
// stamp follow, 0000012C being 300. A success without its whole stamp counts as failed. Another
// first byte, or fewer than two bytes, is ignored.
TEST(HeadUploadReply, HeaderTextAndBlockTable) {
    struct Row {
        const char* name;
        std::string comm;
        hall::UploadReply::Kind kind;
        std::uint32_t stamp;
    };
    using Kind = hall::UploadReply::Kind;
    const std::vector<Row> rows = {
        {"success_stamp_300",
         "0500"
         "0000000000000000"
         "0000012C",
         Kind::Succeeded, 300},
        {"success_lower_case",
         "0500"
         "0000000100000002"
         "0000012c",
         Kind::Succeeded, 300},
        {"refused", "0501", Kind::Failed, 0},
        {"success_too_short", "0500", Kind::Failed, 0},
        {"success_cut_in_stamp",
         "0500"
         "0000000000000000"
         "000001",
         Kind::Failed, 0},
        {"other_command",
         "0400"
         "0000000000000000"
         "0000012C",
         Kind::Ignored, 0},
        {"single_byte", "05", Kind::Ignored, 0},
        {"empty", "", Kind::Ignored, 0},
    };
    for (const auto& row : rows) {
        const auto block = hall::parseCommHeader(row.comm);
        ASSERT_TRUE(block) << row.name;
        const auto reply = hall::readUploadReply(*block);
        EXPECT_EQ(reply.kind, row.kind) << row.name;
        EXPECT_EQ(reply.stamp, row.stamp) << row.name;
    }
    // Text that is not pure pairs of hex digits gives no block: a letter outside the range, an odd
    // length, a space and a prefix. Empty text is different, as it parses to an empty block in the
    // rows above.
    for (const char* text : {"zz00", "050", "05 0", "0x05"}) {
        EXPECT_FALSE(hall::parseCommHeader(text)) << text;
    }
}

// --- Head upload: the screen's part

struct UploadRig {
    // The stamp 7 is the old head's. Rows that expect "head10001@7" check that a failed upload
    // goes back to exactly this pair of key and stamp.
    UploadRig() {
        account.own.uin = 10001;
        account.own.headlogo = "head10001";
        account.own.headtimestamp = 7;
        account.signature = {0xAA, 0xBB};
    }
    // Declared first because the cache is built on its path, and so removed last, after the cache
    // and the controller that use it are gone.
    testsupport::TempDir dir;
    FakeProfileAccount account;
    FakeDialogs dialogs;
    FakeAlerts alerts;
    FakeHeadPicker picker;
    FakeTransport transport;
    FakeHeadView view;
    kit::UserHeadCacheManager cache{kit::ImageCacheSetup{nullptr, dir.path(), {}}};
    hall::HeadUploadController upload{
        {account, dialogs, alerts, picker, transport, view, cache, {"http", "127.0.0.1", 8123}}};
    // Only the start resembles a PNG and it could not be decoded. The tests expect these very
    // bytes in the request and in the cached file, so the controller has to pass them on
    // untouched.
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 1, 2, 3};

    // The sheet, the library and a 320 x 320 crop.
    void pickAndSend() {
        upload.clickUserhead();
        // A fatal check in a helper leaves the helper only, and the calling test runs on. Callers
        // therefore check what they need themselves, such as the transport's reply. The expected
        // size of 1 also means one call for each rig.
        ASSERT_EQ(dialogs.sheets.size(), 1U);
        dialogs.sheets.back().onChoice(0);
        ASSERT_TRUE(picker.pending);
        picker.pending(hall::PickedHead{png, 320, 320});
    }
    // Gives nothing in three cases: the list cannot be read, it has no entry for "head10001", or
    // the entry is not a string. Stamps are kept as text, so 300 is expected as "300".
    std::optional<std::string> storedStamp() {
        // The list is saved off the recording thread.
        cache.flushStamps();
        const auto dict = platform::readPlistDict(cache.plistPath());
        if (!dict.ok()) {
            return std::nullopt;
        }
        const auto found = dict.value().find("head10001");
        if (found == dict.value().end() || found->second.as<std::string>() == nullptr) {
            return std::nullopt;
        }
        return *found->second.as<std::string>();
    }
};

// Choice 0 is the library, 1 the camera, and -1 picks neither and raises no alert. A source that
// is not there gives its alert without the picker being asked, so picks is still empty after all
// three.
TEST(HeadUpload, SheetAndSources) {
    UploadRig rig;
    rig.upload.clickUserhead();
    ASSERT_EQ(rig.dialogs.sheets.size(), 1U);
    EXPECT_EQ(rig.dialogs.sheets[0].title, "");
    EXPECT_EQ(rig.dialogs.sheets[0].buttons, (std::vector<std::string>{"从手机相册中选一个", "拍照"}));

    // The desktop has no camera.
    rig.dialogs.sheets[0].onChoice(1);
    EXPECT_EQ(rig.alerts.shown, std::vector<std::string>{"警告|找不到照相机|Drat!"});
    rig.picker.library = false;
    rig.upload.actionSheet(0);
    EXPECT_EQ(rig.alerts.shown.back(),
              "Error accessing photo library|Device does not support a photo library|Drat!");
    rig.upload.actionSheet(-1);
    EXPECT_TRUE(rig.picker.picks.empty());

    // Cancelling the picker leaves the head and the server untouched.
    rig.picker.library = true;
    rig.upload.actionSheet(0);
    ASSERT_TRUE(rig.picker.pending);
    rig.picker.pending(std::nullopt);
    EXPECT_TRUE(rig.view.shown.empty());
    EXPECT_TRUE(rig.transport.urls.empty());
}

// The new head is already shown although the transport has not answered yet. Address and form are
// checked at the transport, after the sheet, the picker and the command block have all played
// their part.
TEST(HeadUpload, SendsTheCropWithItsForm) {
    UploadRig rig;
    rig.pickAndSend();
    ASSERT_EQ(rig.view.shown.size(), 1U);
    ASSERT_EQ(rig.transport.urls, std::vector<std::string>{"http://127.0.0.1:8123/cgi-bin/picupload"});
    EXPECT_EQ(rig.transport.sentName, "{10001}.png");
    EXPECT_EQ(rig.transport.sentPng, rig.png);
    ASSERT_EQ(rig.transport.sentFields.size(), 5U);
    const std::string comm = rig.transport.sentFields[4].value;
    // 5, uin, 0, the two signature bytes; the tail after the digests.
    EXPECT_EQ(comm.substr(0, 24), "05000027110000000002AABB");
    EXPECT_EQ(comm.substr(comm.size() - 44), "0140014003000B7B31303030317D2E706E6700320000");
}

// Three outcomes. Success updates the account's stamp, the stamp list and the cached file
// together. Failure shows the dialog and puts the old head back. A reply that is missing,
// unreadable or meant for another command changes nothing and says nothing.
TEST(HeadUpload, RepliesStoreOrRestore) {
    struct Row {
        const char* name;
        std::optional<std::string> comm;
        std::uint32_t stamp;
        std::optional<std::string> plist;
        bool written;
        std::vector<std::string> dialogs;
        std::vector<std::string> restored;
    };
    const std::string failed = "提示|上传头像失败|确定";
    const std::vector<Row> rows = {
        {"success",
         "0500"
         "0000000000000000"
         "0000012C",
         300,
         "300",
         true,
         {},
         {}},
        {"refused", "0501", 7, std::nullopt, false, {failed}, {"head10001@7"}},
        {"too_short", "0500", 7, std::nullopt, false, {failed}, {"head10001@7"}},
        {"other_command",
         "0400"
         "0000000000000000"
         "0000012C",
         7,
         std::nullopt,
         false,
         {},
         {}},
        {"no_header", std::nullopt, 7, std::nullopt, false, {}, {}},
        {"not_hex", "hello", 7, std::nullopt, false, {}, {}},
        {"single_byte", "05", 7, std::nullopt, false, {}, {}},
    };
    for (const auto& row : rows) {
        UploadRig rig;
        rig.pickAndSend();
        ASSERT_TRUE(rig.transport.reply) << row.name;
        rig.transport.reply(row.comm);
        EXPECT_EQ(rig.account.own.headtimestamp, row.stamp) << row.name;
        EXPECT_EQ(rig.storedStamp(), row.plist) << row.name;
        // The cached file is named by the head key itself, with no ending added.
        const auto file = rig.cache.cachePath() / "head10001";
        EXPECT_EQ(std::filesystem::exists(file), row.written) << row.name;
        if (row.written) {
            const auto bytes = platform::readRegularFile(file, 1024);
            ASSERT_TRUE(bytes.ok()) << row.name;
            EXPECT_EQ(bytes.value(), rig.png) << row.name;
        }
        EXPECT_EQ(rig.dialogs.alerts, row.dialogs) << row.name;
        EXPECT_EQ(rig.view.stored, row.restored) << row.name;
    }
}

TEST(HeadUpload, UnsafeHeadKeyIsNeitherRecordedNorWritten) {
    UploadRig rig;
    // Joined to the cache folder, this key would name a file in the folder above it, which is
    // where the test looks. The account still takes the new stamp, while the stamp list is written
    // without an entry.
    rig.account.own.headlogo = "../escape";
    rig.pickAndSend();
    rig.transport.reply(
        "0500"
        "0000000000000000"
        "0000012C");
    EXPECT_EQ(rig.account.own.headtimestamp, 300U);
    EXPECT_FALSE(std::filesystem::exists(rig.cache.cachePath().parent_path() / "escape"));
    rig.cache.flushStamps();
    const auto dict = platform::readPlistDict(rig.cache.plistPath());
    ASSERT_TRUE(dict.ok());
    EXPECT_TRUE(dict.value().empty());
}

TEST(HeadUpload, PersonalHeadTapReportsAndOpensTheSheet) {
    UploadRig rig;
    FakePersonalServices data;
    FakePersonalStats stats;
    FakeNavigator navigator;
    // Separate from the rig's own dialogs. The sheet is expected in the rig's, so it is the upload
    // controller that opens it, while the personal screen only reports the event.
    FakeDialogs dialogs;
    FakeAlerts alerts;
    testsupport::TempDir dir;
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::ManualLoop loop;
    hall::AnchorFollows follows{loop};
    FakePersonalView view;
    hall::PersonalController personal({data, stats, navigator, dialogs, alerts, defaults, loop, follows},
                                      view, "");
    personal.clickUserhead(rig.upload);
    EXPECT_EQ(stats.events, std::vector<std::string>{"点击修改头像"});
    EXPECT_EQ(rig.dialogs.sheets.size(), 1U);
}

}  // namespace
