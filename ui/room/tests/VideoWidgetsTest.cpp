// The video rooms' views offscreen over the fakes: the player's states, the full-screen picture
// with its lock button, the flower bar with its ring, the gift picker, the count confirmation and
// the gift board, clicked and keyed through; screenshots go under screens/room/.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "QtTestApp.h"
#include "platform/ManualLoop.h"
#include "roomui/video/CountConfirmView.h"
#include "roomui/video/GiftBoardView.h"
#include "roomui/video/GiftPickerView.h"
#include "roomui/video/VideoActionBarView.h"
#include "roomui/video/VideoModeView.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeVideoServices.h"
#include "video/StreamFrameExtractor.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::VideoActionController;
using roomui::VideoModeController;

// A 320 x 240 picture of colour bands in the decoder's layout, so that a drawn picture is easy to
// tell from a blank one.
std::shared_ptr<video::VideoImage> bands() {
    auto picture = std::make_shared<video::VideoImage>();
    picture->image = platform::Image::bgrx(320, 240);
    for (std::uint32_t y = 0; y < 240; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            auto* at = picture->image.pixels.data() + picture->image.stride() * y + x * 4;
            at[2] = static_cast<std::uint8_t>(x * 255 / 320);
            at[1] = static_cast<std::uint8_t>(y * 255 / 240);
            at[0] = static_cast<std::uint8_t>(x < 160 ? 200 : 60);
        }
    }
    return picture;
}

// The region of the widget each paint event draws, together.
class PaintedRegion final : public QObject {
public:
    explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    QRegion region;
};

struct VideoViewRig : VideoRoomFakes {
    VideoViewRig() : VideoRoomFakes(1) {
        window.resize(320, 480);
        panelView = new roomui::VideoModeView(panel, &window);
        panelView->move(0, 64);
        barView = new roomui::VideoActionBarView(bar, &window);
        barView->move(0, 432);
        window.show();
        uitest::processEvents();
    }
    void showPicture() {
        room::AnchorInfo anchor;
        anchor.uin = 42;
        anchor.username = "Ann";
        panel->onQueryVideoState(0, &anchor);
        panel->onQueryAnchorProfile("今晚唱歌");
        panel->onVideoBegin({320, 240});
        panel->player().onShowVideoFrame(bands());
    }
    void refresh() {
        panelView->refresh();
        barView->refresh();
        uitest::processEvents();
    }

    QWidget window;
    roomui::VideoModeView* panelView = nullptr;
    roomui::VideoActionBarView* barView = nullptr;
};

TEST(VideoWidgetsTest, PlayerShowsLoadingNoAnchorAndThePicture) {
    VideoViewRig rig;
    rig.refresh();
    uitest::saveScreen(rig.window, "room", "video-1-loading");
    rig.loop.advance(VideoModeController::kVideoStateTimeout);
    rig.refresh();
    uitest::saveScreen(rig.window, "room", "video-2-no-anchor");

    rig.showPicture();
    rig.refresh();
    const QImage shot = rig.window.grab().toImage();
    // The bands show inside the player, left bluer than right.
    const QColor left = shot.pixelColor(40, 64 + 120);
    const QColor right = shot.pixelColor(280, 64 + 120);
    EXPECT_GT(left.blue(), 150);
    EXPECT_LT(right.blue(), 100);
    uitest::saveScreen(rig.window, "room", "video-3-picture");
}

// The last picture the decoder makes of a recorded stream, as the pipeline hands it to the view.
std::shared_ptr<const video::VideoImage> lastDecoded(const std::string& name) {
    struct Collect : video::FrameExtractorDelegate {
        std::vector<video::VideoFramePtr> frames;
        void onFrameExtracted(video::VideoFramePtr frame) override { frames.push_back(std::move(frame)); }
    };
    std::ifstream in(std::string(VIDEO_FIXTURES_DIR) + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    platform::ManualLoop loop;
    video::StreamFrameExtractor extractor(loop);
    auto collect = std::make_shared<Collect>();
    extractor.setDelegate(collect);
    EXPECT_EQ(extractor.onReceiveData(bytes), 0);
    auto decoder = video::AvcVideoDecoder::create();
    EXPECT_TRUE(decoder.has_value());
    std::shared_ptr<const video::VideoImage> last;
    for (const auto& frame : collect->frames) {
        for (auto& picture : decoder->decode(frame->content(), frame->seq, frame->timestamp)) {
            last = std::make_shared<const video::VideoImage>(std::move(picture));
        }
    }
    return last;
}

// The decoder's pixels are drawn as they lie, so their layout is what the painter reads: a picture
// red over blue comes out red over blue, drawn at its size pixel for pixel and shown in the player.
TEST(VideoWidgetsTest, ADecodedPictureIsDrawnInItsOwnColours) {
    const auto picture = lastDecoded("redblue_720x1280.stream");
    ASSERT_NE(picture, nullptr);
    const platform::Image& image = picture->image;
    ASSERT_EQ(image.width, 720u);
    ASSERT_EQ(image.height, 1280u);

    QImage drawn(720, 1280, QImage::Format_RGB32);
    drawn.fill(Qt::green);
    {
        QPainter painter(&drawn);
        roomui::drawVideoPicture(painter, picture, QRectF(0, 0, 720, 1280));
    }
    for (const std::uint32_t y : {0u, 320u, 639u, 640u, 960u, 1279u}) {
        for (const std::uint32_t x : {0u, 360u, 719u}) {
            const platform::Rgb colour = image.colour(x, y);
            EXPECT_EQ(drawn.pixel(static_cast<int>(x), static_cast<int>(y)),
                      qRgb(colour.r, colour.g, colour.b))
                << x << "," << y;
        }
    }
    const QColor top = drawn.pixelColor(360, 100);
    const QColor bottom = drawn.pixelColor(360, 1200);
    EXPECT_GE(top.red(), 235);
    EXPECT_LE(top.blue(), 20);
    EXPECT_GE(bottom.blue(), 235);
    EXPECT_LE(bottom.red(), 20);

    VideoViewRig rig;
    room::AnchorInfo anchor;
    anchor.uin = 42;
    anchor.username = "Ann";
    rig.panel->onQueryVideoState(0, &anchor);
    rig.panel->onVideoBegin({720, 1280});
    rig.panel->player().onShowVideoFrame(picture);
    rig.refresh();
    const QImage shot = rig.window.grab().toImage();
    // Fitted into the 320 x 240 player at 135 x 240, centred: red above its middle, blue below.
    const QColor shownTop = shot.pixelColor(160, 64 + 40);
    const QColor shownBottom = shot.pixelColor(160, 64 + 200);
    EXPECT_GE(shownTop.red(), 235);
    EXPECT_LE(shownTop.blue(), 20);
    EXPECT_GE(shownBottom.blue(), 235);
    EXPECT_LE(shownBottom.red(), 20);
    uitest::saveScreen(rig.window, "room", "video-3-decoded-picture");
}

TEST(VideoWidgetsTest, PanelAndBarAreDrawnForEachPictureAndChangeAndNeverWhileNothingChanges) {
    VideoViewRig rig;
    room::AnchorInfo anchor;
    anchor.uin = 42;
    anchor.username = "Ann";
    rig.panel->onQueryVideoState(0, &anchor);
    rig.panel->onVideoBegin({320, 240});
    ASSERT_NE(rig.video.player, nullptr);
    // The pictures come as the pipeline hands them over.
    rig.video.player->onShowVideoFrame(bands());
    uitest::processEvents();
    uitest::PaintCount panel(*rig.panelView);
    uitest::PaintCount bar(*rig.barView);

    // Nothing changes: nothing is drawn and no timer of the views runs to draw later.
    uitest::processEvents();
    EXPECT_EQ(panel.paints, 0);
    EXPECT_EQ(bar.paints, 0);
    EXPECT_EQ(uitest::runningTimers(*rig.panelView), 0);
    EXPECT_EQ(uitest::runningTimers(*rig.barView), 0);

    rig.video.player->onShowVideoFrame(bands());
    uitest::processEvents();
    EXPECT_EQ(panel.paints, 1) << "a picture";
    // The info bar folds on the controller's clock.
    rig.loop.advance(roomui::RoomInfoBarShowing::kHideAfter);
    uitest::processEvents();
    EXPECT_EQ(panel.paints, 2) << "the info bar folded";
    EXPECT_TRUE(rig.panel->roomInfoBar().state().collapsed);

    // The flower ring's ticks are the bar's changes, and the panel's none.
    rig.bar->onQueryFreeGift(0);
    uitest::processEvents();
    const int before = bar.paints;
    PaintedRegion barRegion(*rig.barView);
    rig.loop.advance(roomui::CircularProgressView::kTick);
    uitest::processEvents();
    EXPECT_EQ(bar.paints, before + 1) << "the ring's first tick shows it";
    EXPECT_EQ(panel.paints, 2);
    // Each later tick turns it by a twentieth of a pixel at its rim: drawn again once that adds up
    // to a quarter of a pixel, which is every fifth tick.
    for (int tick = 0; tick < 20; ++tick) {
        rig.loop.advance(roomui::CircularProgressView::kTick);
        uitest::processEvents();
    }
    EXPECT_EQ(bar.paints, before + 1 + 4) << "drawn when the ring moved to the eye, not at each tick";
    // Twice a second for ten minutes: the rest of the bar stands still and is not drawn again.
    const auto& ring = rig.bar->state().ringFrame;
    const QRect ringSquare =
        QRectF(ring.x, ring.y, ring.width, ring.height).toAlignedRect().adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(ringSquare.contains(barRegion.region.boundingRect()))
        << "drawn: " << barRegion.region.boundingRect().x() << "," << barRegion.region.boundingRect().y()
        << " " << barRegion.region.boundingRect().width() << "x" << barRegion.region.boundingRect().height();
}

TEST(VideoWidgetsTest, KeysTurnThePictureFullScreenWithTheLockButton) {
    VideoViewRig rig;
    rig.showPicture();
    rig.refresh();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    QTest::keyClick(&rig.window, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kLandscapeLeft);
    rig.loop.advance(VideoModeController::kTurn);
    rig.refresh();
    ASSERT_NE(rig.panelView->fullScreenLayer(), nullptr);
    EXPECT_TRUE(rig.panelView->fullScreenLayer()->isVisible());
    const QImage shot = rig.window.grab().toImage();
    // Turned a quarter: the picture fills the window's height, black beside it.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    uitest::saveScreen(rig.window, "room", "video-4-full-screen-lock");

    // A click on the lock button locks the picture where it is.
    uitest::click(*rig.panelView->fullScreenLayer(), QPoint(160, 240));
    EXPECT_TRUE(rig.panel->screenLocked());
    QTest::keyClick(&rig.window, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kLandscapeLeft);
    // Unlocked, the picture comes back upright and the layer lets the panel be seen again.
    uitest::click(*rig.panelView->fullScreenLayer(), QPoint(160, 240));
    QTest::keyClick(&rig.window, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(rig.panel->deviceOrientation(), roomui::kPortrait);
    rig.loop.advance(VideoModeController::kLockButtonShown);
    rig.refresh();
    EXPECT_FALSE(rig.panelView->fullScreenLayer()->isVisible());
}

// At a display scale where the window's edge falls inside a pixel (568 points at 1.7 are 965.6
// pixels), the backdrop covers the window's last pixel row too: none of the room's colour shows
// under it.
TEST(VideoWidgetsTest, TheFullScreenBackdropCoversTheLastPixelRowAtAFractionalScale) {
    VideoViewRig rig;
    rig.window.resize(320, 568);
    QPalette light = rig.window.palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    rig.window.setPalette(light);
    rig.window.setAutoFillBackground(true);
    rig.showPicture();
    rig.refresh();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    QTest::keyClick(&rig.window, Qt::Key_Left, Qt::ControlModifier);
    rig.loop.advance(VideoModeController::kTurn);
    rig.refresh();
    ASSERT_TRUE(rig.panel->fullScreen().backdrop);
    constexpr double kScale = 1.7;
    QImage shown(static_cast<int>(std::ceil(320 * kScale)), static_cast<int>(std::ceil(568 * kScale)),
                 QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(kScale);
    shown.fill(QColor(240, 240, 240));
    rig.window.render(&shown);
    for (const int y : {0, shown.height() - 1}) {
        for (const int x : {2, shown.width() - 3}) {
            const QColor pixel = shown.pixelColor(x, y);
            EXPECT_LE(std::max({pixel.red(), pixel.green(), pixel.blue()}), 8)
                << "at " << x << "," << y << ": " << pixel.name().toStdString();
        }
    }
}

TEST(VideoWidgetsTest, AHeartTapTheServerDoesNotAnswerIsToldAfterTenSeconds) {
    struct Row {
        const char* name;
        bool answered;
        std::vector<std::string> toasts;
    };
    const Row rows[] = {
        {"answered in time: nothing more to say", true, {}},
        {"no answer: the user is told", false, {"网络连接异常，请稍后重试|2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VideoViewRig rig;
        rig.showPicture();
        rig.refresh();
        ASSERT_FALSE(rig.panel->anchorBar().subscribeHidden);
        uitest::click(*rig.panelView, roomui::VideoModeView::kSubscribe.center());
        EXPECT_EQ(rig.services.log.back(), "anchors.subcribeAnchor 42");
        rig.loop.advance(VideoModeController::kSubscribeTimeout - 100ms);
        if (row.answered) {
            rig.panel->OnSubscribeAnchors(0, 1);
        }
        rig.loop.advance(200ms);
        EXPECT_EQ(rig.dialogs.toasts, row.toasts);
    }
}

TEST(VideoWidgetsTest, FlowerBarRingAtThreeStages) {
    VideoViewRig rig;
    rig.bar->setAnchorStatus(true, 42);
    const std::vector<std::pair<std::uint32_t, const char*>> stages{{1, "video-5-flowers-ring-start"},
                                                                    {1350, "video-5-flowers-ring-half"},
                                                                    {2390, "video-5-flowers-ring-end"}};
    for (const auto& [seconds, name] : stages) {
        rig.bar->onQueryFreeGift(seconds);
        rig.loop.advance(roomui::CircularProgressView::kTick);
        rig.refresh();
        uitest::saveScreen(*rig.barView, "room", name);
    }
    uitest::click(*rig.barView, rig.barView->buttonRect(VideoActionController::Button::Flower).center());
    EXPECT_EQ(rig.services.log.back(), "room.presentFreeGift 42 1000 2000 3");
    rig.bar->onPresentFreeGift(0, 0);
    rig.loop.advance(1000ms);
    rig.refresh();
    uitest::saveScreen(rig.window, "room", "video-6-flower-given");
}

TEST(VideoWidgetsTest, PickerOpensFromTheGiftButtonAndAnswersATap) {
    VideoViewRig rig;
    for (std::uint32_t id = 1; id <= 10; ++id) {
        room::GiftInfo gift;
        gift.dwGiftId = id;
        gift.dwPrice = id * 10;
        rig.video.roomFake.gifts.push_back(gift);
    }
    rig.bar->setAnchorStatus(true, 42);
    rig.bar->setBalance(1200);
    rig.bar->onClick(VideoActionController::Button::Gift);
    rig.refresh();
    auto* picker = rig.window.findChild<roomui::GiftPickerView*>(QStringLiteral("giftPicker"));
    ASSERT_NE(picker, nullptr);
    uitest::saveScreen(rig.window, "room", "video-7-gift-picker");
    uitest::click(*picker, picker->cellRect(4).center());
    rig.loop.runUntilIdle();
    rig.refresh();
    EXPECT_EQ(rig.window.findChild<roomui::GiftPickerView*>(QStringLiteral("giftPicker")), nullptr);
    EXPECT_EQ(rig.services.dvaFake.events.back().first, "视频房间赠送");
}

TEST(VideoWidgetsTest, ConfirmationStepsAndSends) {
    platform::ManualLoop loop;
    CallLog log;
    FakeVideoRoom room(log);
    room::GiftInfo gift;
    gift.dwGiftId = 7;
    gift.dwPrice = 100;
    roomui::CountConfirmController confirm({loop, room, roomui::plainTextSize, [](const room::GiftInfo&) {}},
                                           gift, 1200, 42);
    roomui::CountConfirmView view(confirm, nullptr);
    view.show();
    uitest::processEvents();
    uitest::click(view, QPoint(100, 140 + 22 + 5));
    uitest::click(view, roomui::CountConfirmView::kAdd.center());
    EXPECT_EQ(confirm.countText(), "11");
    uitest::saveScreen(view, "room", "video-8-count-confirm");
    uitest::click(view, roomui::CountConfirmView::kConfirm.center());
    EXPECT_EQ(log, (CallLog{"room.presentChargeGift 42 1000 2000 7 11"}));
}

TEST(VideoWidgetsTest, BoardShowsRollingNumbers) {
    VideoViewRig rig;
    rig.panel->initGiftBoardView();
    std::vector<room::GiftInfo> gifts(5);
    for (std::uint32_t i = 0; i < gifts.size(); ++i) {
        gifts[i].dwGiftId = i + 1;
        gifts[i].bigIcon = i % 2 == 0 ? "gift_free_flower" : "gift_charge_charm";
    }
    rig.panel->onUpdateGiftList(0, gifts);
    rig.panel->onQueryAnchorPopularity(0, 42, 1234);
    rig.panel->onBroadcastGift(1, 12, 3456);
    rig.panel->onBroadcastGift(2, 30, 3486);
    roomui::GiftBoardView board(*rig.panel, nullptr);
    board.show();
    uitest::processEvents();
    uitest::saveScreen(board, "room", "video-9-gift-board");
    EXPECT_EQ(rig.panel->boardCells()[1].num().numberValue(), 3486U);
}

}  // namespace
}  // namespace roomuitest
