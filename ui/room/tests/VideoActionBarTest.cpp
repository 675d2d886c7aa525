// The video action bar on a manual loop: free flowers with their ring and badge, giving them, the
// game rooms' likes, the gift picker's layout and the count confirmation.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/video/CountConfirmController.h"
#include "roomui/video/GiftCountDescription.h"
#include "roomui/video/GiftPickerSheet.h"
#include "roomui/video/VideoActionController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::VideoActionController;

// Brings up a bar that has already loaded and appeared. The bar's initializer reads the
// screenHeight member and takes the loop, services, video and dialogs, so all of these must be
// declared before it.
struct BarRig {
    explicit BarRig(std::int32_t mode = 1, double screenHeight = 480) : screenHeight(screenHeight) {
        // The room mode has to be in place before loading, because a game room is expected to show
        // its like picture straight after construction.
        services.roomFake.roomMode = mode;
        bar->viewDidLoad();
        bar->viewWillAppear(false);
        // Drops the calls made while appearing, so a test's log holds just what its own steps
        // caused.
        services.log.clear();
    }
    void tick(int times) { loop.advance(roomui::CircularProgressView::kTick * times); }

    double screenHeight;
    platform::ManualLoop loop;
    FakeServices services;
    FakeVideoServices video{services.log, loop};
    uitest::FakeDialogs dialogs;
    std::shared_ptr<VideoActionController> bar =
        VideoActionController::create(VideoActionController::Environment{
            loop, services, video, dialogs, roomui::plainTextSize, screenHeight});
};

TEST(VideoActionBarTest, AppearingAsksTheFlowerTimeAndPlacesThePictures) {
    for (const double height : {568.0, 480.0}) {
        BarRig rig(1, height);
        // The picture's top is 331 minus the screen height: 331 - 568 = -237 and 331 - 480 = -149.
        // With x 116 and width 88 its centre is at 160.
        EXPECT_EQ(rig.bar->state().flower.frame, (kit::Rect{116, height == 568 ? -237.0 : -149.0, 88, 88}));
        EXPECT_TRUE(rig.bar->state().gift.hidden);
        EXPECT_TRUE(rig.bar->state().giftHidden);
        EXPECT_EQ(rig.bar->state().ringFrame, (kit::Rect{94, 13, 22, 22}));
        // The room fake holds the delegate weakly, so this shows that the bar registered itself
        // and is still alive.
        EXPECT_FALSE(rig.video.roomFake.freeGiftDelegate.expired());
    }
}

TEST(VideoActionBarTest, LinesSaidInTheRoomTakeTheVideoRoomsColourAsTheBarLoads) {
    const BarRig rig;
    EXPECT_EQ(rig.video.roomFake.chatColor, std::optional<std::uint32_t>(0x00E69623));
}

TEST(VideoActionBarTest, FlowerTimeFillsTheBadgeAndRunsTheRingBelowNine) {
    BarRig rig;
    // A flower takes 600 seconds: 5399 = 8 x 600 + 599, giving eight flowers and a ring one second
    // short of full.
    rig.bar->onQueryFreeGift(5399);
    EXPECT_EQ(rig.bar->state().badgeText, "8");
    EXPECT_TRUE(rig.bar->ring().isRunning());
    EXPECT_FLOAT_EQ(rig.bar->ring().curTime(), 599);
    EXPECT_EQ(rig.bar->state().flowerImage, "room_gift_flower_t");
    // One tick is half a second, so the ring goes from 599 to 599.5 and the badge must not change
    // yet.
    rig.tick(1);
    EXPECT_EQ(rig.bar->state().badgeText, "8");
    EXPECT_NEAR(rig.bar->ring().progress(), 599.5F / 600, 1e-6);
    // The second tick reaches 600: the ninth flower is counted, the ring stops with no arc left to
    // draw, and the picture changes to the full one.
    rig.tick(1);
    EXPECT_EQ(rig.bar->state().badgeText, "9");
    EXPECT_FALSE(rig.bar->ring().isRunning());
    EXPECT_EQ(rig.bar->ring().arc(22), std::nullopt);
    EXPECT_EQ(rig.bar->state().flowerImage, "room_gift_flower");

    BarRig many;
    // Ten flowers' worth of time. Nine stops the ring but does not cap the badge.
    many.bar->onQueryFreeGift(6000);
    EXPECT_EQ(many.bar->state().badgeText, "10");
    EXPECT_FALSE(many.bar->ring().isRunning());
}

TEST(VideoActionBarTest, GivingWithoutAnchorOrFlowerExplains) {
    struct Row {
        std::int32_t mode;
        bool anchor;
        std::uint32_t seconds;
        int ticks;
        const char* alert;
    };
    // The first two rows lack both an anchor and a flower, and the missing anchor is what gets
    // reported. In the others 600 - 100 leaves 500 seconds; after one tick 499.5 are left, shown
    // as 499. Mode 4 words the same cases as likes.
    const std::vector<Row> rows{
        {1, false, 0, 0, "送花失败|当前没有艺人，无法赠送鲜花|确定"},
        {4, false, 0, 0, "送赞失败|当前没有艺人，无法送赞|确定"},
        {1, true, 100, 1, "送花失败|您还有499秒可以获得第一朵免费鲜花|确定"},
        {1, true, 100, 0, "送花失败|您还有500秒可以获得第一朵免费鲜花|确定"},
        {4, true, 100, 0, "送赞失败|您还有500秒可以获得第一赞|确定"},
    };
    for (const auto& row : rows) {
        BarRig rig(row.mode);
        rig.bar->setAnchorStatus(row.anchor, 42);
        rig.bar->onQueryFreeGift(row.seconds);
        rig.tick(row.ticks);
        rig.bar->onClick(VideoActionController::Button::Flower);
        EXPECT_EQ(rig.dialogs.alerts, (std::vector<std::string>{row.alert}));
        // An explained refusal must not send anything to the room.
        EXPECT_TRUE(rig.services.log.empty());
    }
}

TEST(VideoActionBarTest, GameRoomKeepsTheLikePicture) {
    BarRig rig(4);
    EXPECT_EQ(rig.bar->state().flowerImage, "room_gift_admire");
    EXPECT_EQ(rig.bar->state().flower.image, "video_admire_160");
    // 100 seconds is less than one flower and 6000 is ten. In mode 1 the picture differs below and
    // above nine; here it must stay the same.
    rig.bar->onQueryFreeGift(100);
    EXPECT_EQ(rig.bar->state().flowerImage, "room_gift_admire");
    rig.bar->onQueryFreeGift(6000);
    EXPECT_EQ(rig.bar->state().flowerImage, "room_gift_admire");
}

TEST(VideoActionBarTest, GivingSendsTheFlowersAndOnlyASuccessEmptiesTheBadge) {
    BarRig rig;
    rig.bar->setAnchorStatus(true, 42);
    // 1300 = 2 x 600 + 100, so two flowers are ready. The 2 ends the logged call, and its 42 is
    // the value given to setAnchorStatus.
    rig.bar->onQueryFreeGift(1300);
    rig.bar->onClick(VideoActionController::Button::Flower);
    EXPECT_EQ(rig.services.log, (CallLog{"room.presentFreeGift 42 1000 2000 2"}));
    ASSERT_EQ(rig.services.dvaFake.events.size(), 1U);
    EXPECT_EQ(rig.services.dvaFake.events[0].first, "视频房间赠送鲜花");

    // A refusal leaves the flowers with the user.
    rig.bar->onPresentFreeGift(-1, 0);
    EXPECT_EQ(rig.bar->state().badgeText, "2");
    EXPECT_TRUE(rig.bar->state().flower.hidden);

    rig.bar->onPresentFreeGift(0, 0);
    EXPECT_EQ(rig.bar->state().badgeText, "0");
    EXPECT_FALSE(rig.bar->state().flower.hidden);
    const kit::Rect start{116, -149, 88, 88};
    // The target is a 1 x 1 rectangle at the centre of the start frame: 116 + 44 = 160 and -149 +
    // 44 = -105.
    EXPECT_EQ(rig.bar->state().flower.target, (kit::Rect{160, -105, 1, 1}));
    // The picture stays visible for exactly 2000 ms, then hides and returns to its start frame,
    // ready for the next giving.
    rig.loop.advance(1999ms);
    EXPECT_FALSE(rig.bar->state().flower.hidden);
    rig.loop.advance(1ms);
    EXPECT_TRUE(rig.bar->state().flower.hidden);
    EXPECT_EQ(rig.bar->state().flower.frame, start);
}

TEST(VideoActionBarTest, GivingAtNineOrMoreRestartsTheRing) {
    // 5400 is exactly nine flowers and 6000 is ten; both leave the ring stopped, so a successful
    // giving has to start it again from zero.
    for (const std::uint32_t seconds : {5400U, 6000U}) {
        BarRig rig;
        rig.bar->setAnchorStatus(true, 42);
        rig.bar->onQueryFreeGift(seconds);
        ASSERT_FALSE(rig.bar->ring().isRunning());
        rig.bar->onPresentFreeGift(0, 0);
        EXPECT_TRUE(rig.bar->ring().isRunning()) << seconds;
        EXPECT_FLOAT_EQ(rig.bar->ring().curTime(), 0);
    }
}

TEST(VideoActionBarTest, GiftButtonNeedsAnAnchorAndOpensThePicker) {
    BarRig rig;
    rig.bar->onClick(VideoActionController::Button::Gift);
    EXPECT_EQ(rig.dialogs.alerts, (std::vector<std::string>{"RVX|该房间无艺人，不能赠送哦！|确定"}));
    EXPECT_EQ(rig.bar->giftSheet(), nullptr);

    // The picker takes its cells from the room's gifts, so they are set before the button is
    // pressed.
    rig.video.roomFake.gifts.resize(2);
    rig.video.roomFake.gifts[1].dwPrice = 15;
    rig.bar->setAnchorStatus(true, 42);
    rig.bar->setBalance(70);
    rig.bar->onClick(VideoActionController::Button::Gift);
    auto sheet = rig.bar->giftSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title().text, "余额:70");
    ASSERT_EQ(sheet->cells().size(), 2U);
    EXPECT_EQ(sheet->cells()[1].priceText, "15");
    sheet->tapItem(1);
    // The sheet is gone as soon as the item is tapped, before the loop runs.
    EXPECT_EQ(rig.bar->giftSheet(), nullptr);
    rig.loop.runUntilIdle();
    // The choice reports its event; the confirmation does not open from the bar.
    EXPECT_EQ(rig.services.dvaFake.events.back().first, "视频房间赠送");
    EXPECT_TRUE(rig.services.log.empty());
}

// --- Picker and confirmation

TEST(GiftPickerTest, RowsOfferedByPrice) {
    struct Row {
        std::int64_t price;
        // How many counts are offered: those whose total stays below 15000. The largest count is
        // 1314, so price 10 gives 13140 and keeps all seven, while price 12 gives 15768 and loses
        // one.
        std::int32_t rows;
    };
    // 3268624 x 1314 wraps round 32 bits to 4640: still far above the limit.
    const std::vector<Row> rows{{10, 7},    {12, 6},      {100, 4},       {15000, 0},
                                {14999, 1}, {3268624, 0}, {4000000000, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(roomui::GiftCountDescription::getCountCountByPrice(row.price), row.rows) << row.price;
    }
}

TEST(GiftPickerTest, LayoutPagesNineGiftsAPage) {
    struct Row {
        std::int32_t gifts;
        std::int32_t pages;
        kit::Rect grid;
        bool dots;
    };
    // Up to two rows of three gifts get 105 points each; nine gifts fill three rows of 100. The
    // tenth gift opens a second page, and the dots appear with it.
    const std::vector<Row> rows{
        {3, 1, {0, 10, 320, 105}, false}, {5, 1, {0, 10, 320, 210}, false}, {9, 1, {0, 25, 320, 300}, false},
        {10, 2, {0, 25, 320, 300}, true}, {18, 2, {0, 25, 320, 300}, true},
    };
    for (const auto& row : rows) {
        const auto layout = roomui::layoutGiftPicker(row.gifts);
        EXPECT_EQ(layout.pages, row.pages) << row.gifts;
        EXPECT_EQ(layout.contentWidth, 320.0 * row.pages) << row.gifts;
        EXPECT_EQ(layout.grid, row.grid) << row.gifts;
        EXPECT_EQ(layout.pageControl.has_value(), row.dots) << row.gifts;
        EXPECT_EQ(layout.centers.size(), static_cast<std::size_t>(row.gifts));
    }
    const auto three = roomui::layoutGiftPicker(3);
    // Centres are measured inside the grid: half of a 105 row is 52.5, and the third of three
    // columns in 320 is centred at 5/6 of the width.
    EXPECT_FLOAT_EQ(three.centers[0].y, 52.5F);
    EXPECT_FLOAT_EQ(three.centers[2].x, 5 * 320.0F / 6);
    EXPECT_EQ(three.title, std::string(6, '\n'));
    const auto ten = roomui::layoutGiftPicker(10);
    // The tenth gift is the first on page two, so its x starts one page width further on. The dots
    // sit at the grid's bottom edge, 25 + 300 = 325.
    EXPECT_FLOAT_EQ(ten.centers[9].x, 320 + 320.0F / 6);
    EXPECT_FLOAT_EQ(ten.centers[9].y, 50);
    EXPECT_EQ(ten.pageControl, (kit::Rect{0, 325, 0, 20}));
}

struct ConfirmRig {
    explicit ConfirmRig(std::uint32_t price) {
        gift.dwGiftId = 7;
        gift.dwPrice = price;
        // Created in the body, once the loop and room exist. The callback captures this, so the
        // rig must stay where it was built.
        confirm = std::make_unique<roomui::CountConfirmController>(
            roomui::CountConfirmController::Environment{
                loop, room, roomui::plainTextSize,
                [this](const room::GiftInfo& shown) { animated.push_back(shown.dwGiftId); }},
            gift, 500, 42);
        for (std::int32_t row = 0; row < confirm->numberOfRows(); ++row) {
            titles.push_back(confirm->titleForRow(row));
        }
    }
    platform::ManualLoop loop;
    CallLog log;
    FakeVideoRoom room{log};
    room::GiftInfo gift;
    std::vector<std::uint32_t> animated;
    std::vector<std::string> titles;
    std::unique_ptr<roomui::CountConfirmController> confirm;
};

TEST(GiftPickerTest, ConfirmationStepsThroughTheCountsAndSendsToTheShownAnchor) {
    ConfirmRig rig(100);
    EXPECT_EQ(rig.confirm->balanceText(), "余额: 500");
    EXPECT_EQ(rig.titles, (std::vector<std::string>{"1          一心一意", "10         十全十美",
                                                    "33         想要亲亲", "66         顺顺利利"}));
    // The limit is the last offered count: 66 x 100 = 6600 is still below 15000.
    EXPECT_EQ(rig.confirm->maxCount(), 66);
    // Row 1 stands for ten, so the price is 10 x 100 = 1000. The balance of 500 does not hold the
    // choice back.
    rig.confirm->didSelectRow(1);
    EXPECT_EQ(rig.confirm->priceText(), "1000");
    EXPECT_EQ(rig.confirm->priceLumoFrame().x,
              rig.confirm->priceFrame().x + rig.confirm->priceFrame().width + 4);
    // Eight steps take the count from 10 down to 2.
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    rig.confirm->clickReduce();
    // At 2, a count the picker does not offer: the picker keeps its row.
    EXPECT_EQ(rig.confirm->countText(), "2");
    EXPECT_EQ(rig.confirm->selectedRow(), 1);
    // 1 is an offered count again, so the picker moves to its row. One more step leaves the count
    // at 1, the lowest.
    rig.confirm->clickReduce();
    EXPECT_EQ(rig.confirm->selectedRow(), 0);
    rig.confirm->clickReduce();
    EXPECT_EQ(rig.confirm->countText(), "1");

    rig.confirm->clickConfirm();
    EXPECT_EQ(rig.log, (CallLog{"room.presentChargeGift 42 1000 2000 7 1"}));
    EXPECT_TRUE(rig.animated.empty());
    // The gift is sent during the click, but the animation callback waits for the loop.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.animated, (std::vector<std::uint32_t>{7}));
    EXPECT_TRUE(rig.confirm->closed());
}

TEST(GiftPickerTest, TotalPriceDoesNotWrap) {
    ConfirmRig rig(5000000U);
    EXPECT_EQ(rig.confirm->numberOfRows(), 0);
    // Row 6 can be selected although no rows are offered. It means 1314, and 5000000 x 1314 =
    // 6570000000 is more than 32 bits can hold.
    rig.confirm->didSelectRow(6);
    EXPECT_EQ(rig.confirm->priceText(), "6570000000");
    ConfirmRig top(4000000000U);
    EXPECT_EQ(top.confirm->numberOfRows(), 0);
    // Nothing was selected, so the count is its initial 1 and the price shows unchanged, though it
    // is above the signed 32-bit range.
    EXPECT_EQ(top.confirm->priceText(), "4000000000");
}

}  // namespace
}  // namespace roomuitest
