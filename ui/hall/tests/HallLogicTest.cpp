// The screen logic without a window: drag-back, dialog layouts and answers, the away panel on a
// manual loop and clock, badge positions and the pixel effects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "hall/pending/RoomPendingController.h"
#include "kit/Badges.h"
#include "kit/DialogController.h"
#include "kit/DragBack.h"
#include "kit/PixelEffects.h"
#include "platform/ManualLoop.h"

namespace uitest::logic {
namespace {

using kit::DragBackController;
using kit::DragPhase;

// The controller sees only the base type; the id lets a test tell which capture it was handed.
struct Picture final : kit::ScreenShot {
    explicit Picture(int id) : id(id) {}
    int id;
};

// Counts the questions as well as answering them, so a test can see that a veto is asked for at
// each event and not remembered from the first.
class Vetoing final : public kit::MLNavigationDelegate {
public:
    bool allow = true;
    int asked = 0;
    int prePops = 0;
    bool ControllerCanBeDrag(DragBackController&) override {
        ++asked;
        return allow;
    }
    void OnPrePopFromNav(DragBackController&) override { ++prePops; }
};

// Plays the navigation stack for the drag controller. Nothing moves by itself: showDrag calls are
// recorded, and an animation stays pending until the test ends it, so the state between release
// and completion can be checked.
class FakeDragHost final : public kit::DragBackHost {
public:
    std::size_t depth = 2;
    Vetoing top;
    bool canCapture = true;
    int nextPicture = 1;
    int pops = 0;
    std::function<void()> pendingAnimation;
    // Starts at -1, a place no test expects as a target, so a 0 found here proves that an
    // animation back was asked for.
    double animationTarget = -1;
    struct Shown {
        double x;
        // Borrowed from the controller's picture list, so it may be read only while that list
        // still holds the picture.
        const kit::ScreenShot* beneath;
        double scale;
        double alpha;
        bool visible;
    };
    std::vector<Shown> shown;
    DragBackController* drag = nullptr;

    std::size_t stackDepth() const override { return depth; }
    kit::MLNavigationDelegate* topDelegate() override { return &top; }
    // Pictures are numbered from 1 in the order taken. A null result plays a capture that failed.
    std::shared_ptr<const kit::ScreenShot> capture() override {
        return canCapture ? std::make_shared<Picture>(nextPicture++) : nullptr;
    }
    void showDrag(double x, const kit::ScreenShot* beneath, double scale, double alpha,
                  bool visible) override {
        shown.push_back({x, beneath, scale, alpha, visible});
    }
    void animateTo(double x, std::function<void()> done) override {
        animationTarget = x;
        pendingAnimation = std::move(done);
    }
    // Tells the controller of the pop, as the stack does on a real one, so its picture list
    // shrinks together with the depth. The drag pointer must be set before this runs.
    void popWithoutAnimation() override {
        ++pops;
        drag->willPop();
        --depth;
    }
    // The callback is taken out before it is called, so one that starts another animation is not
    // overwritten afterwards. Calling this with nothing pending throws std::bad_function_call.
    void finishAnimation() { std::exchange(pendingAnimation, nullptr)(); }
};

struct DragRig {
    FakeDragHost host;
    DragBackController drag{host};
    // The host and the controller point at each other, so the host gets its pointer here, once
    // both exist, and a rig must not be copied. The two calls leave two pictures, one for each of
    // the two screens of the default depth.
    DragRig() {
        host.drag = &drag;
        drag.viewDidAppear();
        drag.willPush();
    }
    // Sends four events, starting at x = 100 and moving by half and then all of dx, so the
    // distance judged at the end is exactly dx.
    void dragBy(double dx) {
        drag.onDrag(DragPhase::Began, {100, 200});
        drag.onDrag(DragPhase::Moved, {100 + dx / 2, 200});
        drag.onDrag(DragPhase::Moved, {100 + dx, 200});
        drag.onDrag(DragPhase::Ended, {100 + dx, 200});
    }
};

TEST(DragBack, EndsInPopOnlyPastFiftyPoints) {
    // The limit itself does not pop: a drag of 50 returns and 50.5 goes on. A drag to the left
    // counts as no distance and returns too.
    struct Row {
        const char* name;
        double dx;
        bool pops;
    } rows[] = {
        {"exactly 50 returns", 50, false}, {"50.5 pops", 50.5, true}, {"left drag returns", -30, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DragRig rig;
        rig.dragBy(row.dx);
        ASSERT_TRUE(rig.host.pendingAnimation);
        // 320 is the screen's width, so the view slides right out before the pop; otherwise it
        // slides back to 0.
        EXPECT_EQ(rig.host.animationTarget, row.pops ? 320 : 0);
        EXPECT_EQ(rig.host.top.prePops, 0) << "nothing is told before the animation ends";
        rig.host.finishAnimation();
        EXPECT_EQ(rig.host.pops, row.pops ? 1 : 0);
        EXPECT_EQ(rig.host.top.prePops, row.pops ? 1 : 0);
        EXPECT_FALSE(rig.drag.isMoving());
        // Both endings have to leave the controller at rest, with the view at 0 and the picture
        // beneath hidden, or the next drag would start from a stale position.
        EXPECT_EQ(rig.drag.viewX(), 0);
        EXPECT_FALSE(rig.host.shown.back().visible);
        EXPECT_EQ(rig.drag.screenShotsList().size(), row.pops ? 1U : 2U);
    }
}

TEST(DragBack, VetoIgnoresEveryEventAndOneScreenNeverDrags) {
    DragRig vetoed;
    vetoed.host.top.allow = false;
    vetoed.dragBy(200);
    // dragBy sends four events, so four questions mean that no answer was kept from one event to
    // the next.
    EXPECT_EQ(vetoed.host.top.asked, 4) << "asked again at every event";
    EXPECT_TRUE(vetoed.host.shown.empty());
    EXPECT_FALSE(vetoed.host.pendingAnimation);

    DragRig single;
    // With a depth of 1 there is nothing to go back to, so the drag is refused although the
    // delegate would allow it and pictures exist.
    single.host.depth = 1;
    EXPECT_FALSE(single.drag.shouldBegin());
    single.dragBy(200);
    EXPECT_TRUE(single.host.shown.empty());

    DragRig off;
    off.drag.setCanDragBack(false);
    off.dragBy(200);
    EXPECT_TRUE(off.host.shown.empty());
}

TEST(DragBack, MovesWithinTheScreenAndScalesThePictureBeneath) {
    DragRig rig;
    rig.drag.onDrag(DragPhase::Began, {10, 0});
    const auto* beneath = rig.host.shown.back().beneath;
    ASSERT_NE(beneath, nullptr);
    EXPECT_EQ(static_cast<const Picture*>(beneath)->id, 2) << "the picture taken at the last push";
    // The drag starts at 10, so touch 170 gives view x 160, half of 320: the scale is 0.95 + 0.05
    // / 2 = 0.975 and the mask 0.4 / 2 = 0.2. Touch 410 would give 400 and is held at 320; touch
    // -50 would give -60 and is held at 0. The distance is measured from the start of the drag, so
    // the rows do not add up.
    struct Row {
        double touchX;
        double viewX;
        float scale;
        float alpha;
    } rows[] = {
        {10, 0, 0.95F, 0.4F}, {170, 160, 0.975F, 0.2F}, {410, 320, 1.0F, 0.0F}, {-50, 0, 0.95F, 0.4F}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.touchX);
        rig.drag.onDrag(DragPhase::Moved, {row.touchX, 0});
        EXPECT_EQ(rig.drag.viewX(), row.viewX);
        EXPECT_FLOAT_EQ(static_cast<float>(rig.drag.shotScale()), row.scale);
        EXPECT_FLOAT_EQ(static_cast<float>(rig.drag.maskAlpha()), row.alpha);
    }
    rig.drag.onDrag(DragPhase::Cancelled, {0, 0});
    EXPECT_EQ(rig.host.animationTarget, 0);
    rig.host.finishAnimation();
    EXPECT_EQ(rig.host.pops, 0);
}

TEST(DragBack, EveryPushKeepsOnePicture) {
    DragRig rig;
    ASSERT_EQ(rig.drag.screenShotsList().size(), 2U);
    // The list must keep one picture for each push even when a capture fails, or later pops would
    // take away the wrong ones. The last picture is therefore shared, not left out.
    rig.host.canCapture = false;
    rig.drag.willPush();
    ASSERT_EQ(rig.drag.screenShotsList().size(), 3U);
    EXPECT_EQ(rig.drag.screenShotsList()[2], rig.drag.screenShotsList()[1]) << "the last picture again";
    rig.drag.willPop();
    rig.drag.willPop();
    rig.drag.willPop();
    // The fourth pop meets an empty list, as only three pictures were there. Captures still fail
    // at the push that follows, so there is neither a new picture nor an old one to repeat.
    rig.drag.willPop();
    EXPECT_TRUE(rig.drag.screenShotsList().empty()) << "a pop of an empty list changes nothing";
    rig.drag.willPush();
    EXPECT_TRUE(rig.drag.screenShotsList().empty()) << "nothing to repeat";
}

class CountingDelegate final : public kit::DialogInterfaceDelegate {
public:
    void onClick(kit::DialogController& dialog, std::int32_t button) override {
        answers.push_back(button);
        tags.push_back(dialog.tag());
    }
    std::vector<std::int32_t> answers;
    std::vector<std::uint32_t> tags;
};

// The dialog may be dismissed twice, for instance by two quick taps; only the first counts. The
// delegate must be answered before the dismisser runs, which the dismisser checks by looking at
// the answers it finds.
TEST(DialogControllerTest, AnswersALivingDelegateOnceThenDismisses) {
    auto delegate = std::make_shared<CountingDelegate>();
    kit::DialogController dialog;
    dialog.setTag(1110);
    dialog.setDelegate(delegate);
    std::vector<std::string> order;
    dialog.setDismisser([&](bool animated) {
        order.push_back(delegate->answers.empty() ? "dismiss first" : "dismiss after answer");
        EXPECT_TRUE(animated);
    });
    dialog.dismissModalAnimated(true, 1);
    dialog.dismissModalAnimated(true, 0);
    EXPECT_EQ(delegate->answers, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(delegate->tags, (std::vector<std::uint32_t>{1110}));
    EXPECT_EQ(order, (std::vector<std::string>{"dismiss after answer"}));

    kit::DialogController orphan;
    {
        // The block ends the only owner of the delegate. The dialog must not keep it alive, and
        // the dismissal has to go through without it.
        auto gone = std::make_shared<CountingDelegate>();
        orphan.setDelegate(gone);
    }
    bool dismissed = false;
    orphan.setDismisser([&](bool) { dismissed = true; });
    orphan.dismissModalAnimated(false, 0);  // a screen that is gone is not called
    EXPECT_TRUE(dismissed);
}

TEST(DialogLayouts, ConfirmDialogButtonsAndIcon) {
    using Opt = std::optional<std::string>;
    // Two buttons are 100 wide with a gap of 4, from 18 to 118 and from 122 to 222. A single one
    // takes the whole 204 and turns blue. With neither title given both buttons are shown, so the
    // dialog can still be closed. Frames and images of a hidden button are listed in the rows but
    // not compared.
    struct Row {
        const char* name;
        Opt cancel;
        Opt confirm;
        bool cancelShown;
        bool confirmShown;
        kit::Rect cancelFrame;
        kit::Rect confirmFrame;
        const char* cancelImage;
        const char* confirmImage;
    } rows[] = {
        {"cancel only",
         "取消",
         std::nullopt,
         true,
         false,
         {18, 121, 204, 30},
         {122, 121, 100, 30},
         "dialog_btn_blue",
         "dialog_btn_green"},
        {"confirm only",
         std::nullopt,
         "确定",
         false,
         true,
         {18, 121, 100, 30},
         {18, 121, 204, 30},
         "dialog_btn_red",
         "dialog_btn_blue"},
        {"both",
         "取消",
         "确定",
         true,
         true,
         {18, 121, 100, 30},
         {122, 121, 100, 30},
         "dialog_btn_red",
         "dialog_btn_green"},
        {"neither",
         std::nullopt,
         std::nullopt,
         true,
         true,
         {18, 121, 100, 30},
         {122, 121, 100, 30},
         "dialog_btn_red",
         "dialog_btn_green"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto layout = kit::askMobileLayout({"m", std::nullopt, row.cancel, row.confirm, 0}, {320, 568});
        EXPECT_EQ(layout.cancel.visible, row.cancelShown);
        EXPECT_EQ(layout.confirm.visible, row.confirmShown);
        if (row.cancelShown) {
            EXPECT_EQ(layout.cancel.frame, row.cancelFrame);
            EXPECT_EQ(layout.cancel.normalImage, row.cancelImage);
            EXPECT_EQ(layout.cancel.highlightedImage, std::string(row.cancelImage) + "_press");
        }
        if (row.confirmShown) {
            EXPECT_EQ(layout.confirm.frame, row.confirmFrame);
            EXPECT_EQ(layout.confirm.normalImage, row.confirmImage);
        }
        EXPECT_EQ(layout.iconName, "dialog_icon_warning");
    }
    EXPECT_EQ(kit::askMobileLayout({"m", "other_icon", {}, {}, 0}, {320, 480}).iconName, "other_icon");
    EXPECT_EQ(kit::askMobileLayout({"m", "", {}, {}, 0}, {320, 480}).iconName, "dialog_icon_warning")
        << "an empty name is no name";
    // The box is centred and the half point is dropped: (320 - 240) / 2 = 40 and (480 - 165) / 2 =
    // 157.5, which gives 157.
    EXPECT_EQ(kit::askMobileLayout({"m", {}, {}, {}, 0}, {320, 480}).box, (kit::Rect{40, 157, 240, 165}));
}

TEST(DialogLayouts, CodeBuiltDialog) {
    using Opt = std::optional<std::string>;
    const auto full = kit::rvxDialogLayout(Opt("标题"), Opt("m"), Opt("c"), Opt("d"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->message, (kit::Rect{67, 209, 180, 70}));
    EXPECT_EQ(full->cancel.frame, (kit::Rect{58, 289, 100, 30}));
    EXPECT_EQ(full->done.frame, (kit::Rect{162, 289, 100, 30}));
    EXPECT_EQ(full->done.normalImage, "dialog_btn_red");

    // Without a title the message moves up 10 points, from 209 to 199, while the buttons stay at
    // 289. The lone button again spans both places, 100 + 4 + 100 = 204.
    const auto untitled = kit::rvxDialogLayout(std::nullopt, Opt("m"), std::nullopt, Opt("d"));
    ASSERT_TRUE(untitled);
    EXPECT_FALSE(untitled->titleVisible);
    EXPECT_EQ(untitled->message, (kit::Rect{67, 199, 180, 70}));
    EXPECT_FALSE(untitled->cancel.visible);
    EXPECT_EQ(untitled->done.frame, (kit::Rect{58, 289, 204, 30}));

    const auto cancelOnly = kit::rvxDialogLayout(Opt("t"), Opt("m"), Opt("c"), std::nullopt);
    ASSERT_TRUE(cancelOnly);
    EXPECT_FALSE(cancelOnly->done.visible);
    EXPECT_EQ(cancelOnly->cancel.frame, (kit::Rect{58, 289, 204, 30}));

    // This layout is refused without a message or without any button. It differs here from the
    // confirm dialog, which falls back to showing both buttons.
    EXPECT_FALSE(kit::rvxDialogLayout(Opt("t"), std::nullopt, Opt("c"), Opt("d")));
    EXPECT_FALSE(kit::rvxDialogLayout(Opt("t"), Opt("m"), std::nullopt, std::nullopt));
    EXPECT_EQ(kit::waitingBoxFrame({320, 567}), (kit::Rect{110, 233, 100, 100}));
}

// Holds the kept start time, the traffic counters and one shared log. Events, stamps and the
// delegate's call go into the same list, so their order across the three can be compared.
class AwayEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return stamp; }
    void setPendingTimestamp(std::uint32_t seconds) override {
        stamp = seconds;
        log.push_back("stamp " + std::to_string(seconds));
    }
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string& id) override { log.push_back("event " + id); }
    // Zero means that no away period is running; any other value is the second at which one began.
    std::uint32_t stamp = 0;
    room::NetDataStatic counters;
    std::vector<std::string> log;
};

class ResumeDelegate final : public hall::RoomPendingDelegate {
public:
    // Keeps a reference to the environment, which therefore has to outlive the delegate.
    explicit ResumeDelegate(AwayEnvironment& env) : env(env) {}
    void onClickCancel(hall::RoomPendingController&) override { env.log.push_back("delegate"); }
    AwayEnvironment& env;
};

struct AwayRig {
    platform::ManualLoop loop;
    platform::ManualWallClock wall{std::chrono::seconds(1'700'000'000)};
    AwayEnvironment env;
    hall::RoomPendingController panel{loop, wall, env};
    // The wall clock moves before the loop, so a tick fired by the loop already reads the new
    // time. The other way round the texts would lag behind.
    void pass(std::chrono::seconds s) {
        wall.advance(s);
        loop.advance(s);
    }
};

TEST(AwayPanel, TextsOfTheTwoLines) {
    // Numbers below ten are padded with a space, not a zero. 45296 is 12 * 3600 + 34 * 60 + 56.
    struct Row {
        std::int32_t seconds;
        const char* text;
    } times[] = {{0, "时间： 0时 0分 0秒"}, {3661, "时间： 1时 1分 1秒"}, {45296, "时间：12时34分56秒"}};
    for (const auto& row : times) {
        EXPECT_EQ(hall::pendingTimeText(row.seconds), row.text);
    }
    // A kilobyte is 1024 bytes here: 1536 / 1024 = 1.50.
    EXPECT_EQ(hall::pendingFlowText(1536), "流量：1.50KB");
    EXPECT_EQ(hall::pendingFlowText(0), "流量：0.00KB");
}

TEST(AwayPanel, CountsTimeAndTrafficOnceASecond) {
    AwayRig rig;
    // Traffic from before the period; it must be gone once timing starts, as the stamp is still 0.
    rig.env.counters.addProxyData(999);
    rig.panel.startTimingWithDelegate({});
    EXPECT_EQ(rig.env.stamp, 1'700'000'000U);
    EXPECT_EQ(rig.env.counters.getDataStatic(), 0U) << "a new period starts from zero";
    EXPECT_EQ(rig.panel.timeText(), "时间： 0时 0分 0秒") << "initial text until the first tick";
    rig.env.counters.addProxyData(1536);
    rig.pass(std::chrono::seconds(3660));
    rig.pass(std::chrono::seconds(1));
    EXPECT_EQ(rig.panel.timeText(), "时间： 1时 1分 1秒");
    EXPECT_EQ(rig.panel.flowText(), "流量：1.50KB");
}

TEST(AwayPanel, ARunningPeriodKeepsItsStartAndCounters) {
    AwayRig rig;
    // A stamp that is not 0 marks a period already running, begun 100 seconds ago. Starting the
    // panel then has to keep both the stamp and the counters, so one more second shows 101 and the
    // 2048 bytes still count.
    rig.env.stamp = 1'700'000'000U - 100;
    rig.env.counters.addProxyData(2048);
    rig.panel.startTimingWithDelegate({});
    EXPECT_EQ(rig.panel.beginSecond(), 1'700'000'000 - 100);
    EXPECT_EQ(rig.env.counters.getDataStatic(), 2048U);
    rig.pass(std::chrono::seconds(1));
    EXPECT_EQ(rig.panel.second(), 101);
    EXPECT_EQ(rig.panel.flowText(), "流量：2.00KB");
}

TEST(AwayPanel, AClockSetBackShowsZero) {
    AwayRig rig;
    rig.panel.startTimingWithDelegate({});
    // The clock jumps back to before the start, which would make the time away negative; it is
    // held at 0. Only the loop is advanced afterwards, to bring on a tick.
    rig.wall.set(std::chrono::seconds(1'600'000'000));
    rig.loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(rig.panel.second(), 0);
    EXPECT_EQ(rig.panel.timeText(), "时间： 0时 0分 0秒");
}

TEST(AwayPanel, ResumeReportsResetsEndsThenTellsTheScreen) {
    AwayRig rig;
    auto delegate = std::make_shared<ResumeDelegate>(rig.env);
    rig.panel.startTimingWithDelegate(delegate);
    rig.env.counters.addProxyData(100);
    // Drops the stamp written at the start, so the log holds only what the resume does. The period
    // is cleared before the delegate is told, so a screen that looks at the stamp in its callback
    // finds it already ended.
    rig.env.log.clear();
    rig.panel.click_cancel();
    EXPECT_EQ(rig.env.log, (std::vector<std::string>{"event 首页点击习惯", "stamp 0", "delegate"}));
    EXPECT_EQ(rig.env.counters.getDataStatic(), 0U);
    EXPECT_FALSE(rig.panel.isTiming());
    rig.pass(std::chrono::seconds(5));
    EXPECT_EQ(rig.panel.timeText(), "时间： 0时 0分 0秒") << "no tick after the resume";

    // A room screen that is gone is never called.
    rig.panel.startTimingWithDelegate(delegate);
    // Ends the last owner while the panel is timing. The event and the cleared stamp must still
    // come, without the delegate's line.
    delegate.reset();
    rig.env.log.clear();
    rig.panel.click_cancel();
    EXPECT_EQ(rig.env.log, (std::vector<std::string>{"event 首页点击习惯", "stamp 0"}));
}

TEST(Badges, TabDotPositions) {
    // The dot sits six tenths into its tab: (2 + 0.6) * 320 / 3 = 277.33. An index equal to the
    // count, or a count of 0, gives no position, and with no tabs the division is never made.
    const auto third = kit::tabBadgeX(320, 3, 2);
    ASSERT_TRUE(third);
    EXPECT_NEAR(*third, 277.33, 0.01);
    EXPECT_FALSE(kit::tabBadgeX(320, 3, 3));
    EXPECT_FALSE(kit::tabBadgeX(320, 0, 0));
    EXPECT_FLOAT_EQ(*kit::tabBadgeX(320, 4, 0), 0.6F * 320 / 4);
    EXPECT_EQ(kit::buttonBadgeX(100), 70);
}

// Channels are not masked, so each argument has to be at most 255 or it would spill into its
// neighbour.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

TEST(PixelEffectsTest, GreyAndHighlight) {
    // Full red, full green and half blue show that the channels weigh differently: green gives the
    // brightest grey at 150, red 76 and blue the darkest.
    std::vector<std::uint32_t> grey{argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(128, 0, 0, 128)};
    kit::grayPixels(grey);
    EXPECT_EQ(grey[0], argb(255, 76, 76, 76));
    EXPECT_EQ(grey[1], argb(255, 150, 150, 150));
    EXPECT_EQ(grey[2], argb(128, 14, 14, 14)) << "opacity stays";

    const std::vector<std::uint32_t> source{argb(255, 10, 200, 30), argb(128, 100, 50, 0), argb(0, 0, 0, 0)};
    auto same = source;
    // The last argument is the share of the original that is kept: 1 changes nothing and 0
    // replaces the colour by the tint 0, 132, 255. A half-opaque pixel gets the tint scaled by its
    // opacity, 132 * 128 / 255 = 66, and a clear one stays all zero.
    kit::highlightPixels(same, 0x0084FF, 1.0F);
    EXPECT_EQ(same, source);
    auto tinted = source;
    kit::highlightPixels(tinted, 0x0084FF, 0.0F);
    EXPECT_EQ(tinted[0], argb(255, 0, 132, 255));
    EXPECT_EQ(tinted[1], argb(128, 0, 66, 128)) << "premultiplied by the pixel's own opacity";
    EXPECT_EQ(tinted[2], argb(0, 0, 0, 0));
    auto cell = std::vector<std::uint32_t>{argb(255, 200, 200, 200)};
    // Three quarters of 200 is 150, plus a quarter of the tint: 150 + 0, 150 + 33 and 150 + 63.75.
    // The fraction is dropped, so blue is 213 and not 214.
    kit::highlightPixels(cell, 0x0084FF, 0.75F);
    EXPECT_EQ(cell[0], argb(255, 150, 183, 213));
}

TEST(ImageNames, PngAndRetinaNameOnePicture) {
    EXPECT_EQ(kit::canonicalImageName("nav_button@2x.png"), "nav_button");
    EXPECT_EQ(kit::canonicalImageName("nv_bar_bg.png"), "nv_bar_bg");
    // The retina mark goes even when no .png follows it, so the two endings are removed
    // independently.
    EXPECT_EQ(kit::canonicalImageName("pending_icon@2x"), "pending_icon");
    EXPECT_EQ(kit::canonicalImageName("dialog_box"), "dialog_box");
    FakeImageStore store;
    // The store lists plain names only, so the lookup has to bring the requested name to that form
    // first.
    store.names = {"nav_button"};
    EXPECT_TRUE(store.has("nav_button@2x.png"));
}

}  // namespace
}  // namespace uitest::logic
