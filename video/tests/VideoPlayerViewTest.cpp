/*
 * Checks which layers, label text and spinner motion the video view shows in each state, and how
 * the spinner's arc is drawn. The tests build their own ManualLoop and step time with advance, so
 * spinner progress can be compared with fixed numbers. View tests call the onShow methods and read
 * the result back, mostly through shown, which packs the visibility of five layers into one string
 * that can be compared in a single check.
 */
#include "video/VideoPlayerView.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>

#include "platform/ManualLoop.h"

namespace video::viewtest {
namespace {

using platform::Millis;

// Which layers show: picture background, picture, spinner, logo, label.
std::string shown(const VideoPlayerView& view) {
    std::string out;
    out += view.video_bkg().hidden ? '-' : 'B';
    // The picture layer is the only one reached through a pointer that may be null; a missing
    // layer reads the same as a hidden one.
    out += !view.video_frame() || view.video_frame()->hidden ? '-' : 'P';
    out += view.loadingView().layer.hidden ? '-' : 'S';
    out += view.video_logo().hidden ? '-' : 'L';
    out += view.video_label().hidden ? '-' : 'T';
    return out;
}

std::shared_ptr<const VideoImage> picture(std::uint32_t seq) {
    auto image = std::make_shared<VideoImage>();
    image->image = platform::Image::bgrx(2, 2);
    image->seq = seq;
    return image;
}

TEST(VideoPlayerView, ANewViewShowsNoAnchor) {
    platform::ManualLoop loop;
    VideoPlayerView view(loop);
    EXPECT_EQ(view.state(), VideoPlayerView::kStateNoneAnchor);
    EXPECT_EQ(shown(view), "---LT");
    EXPECT_EQ(view.video_label().text, "主播离开了会，稍等下");
    EXPECT_EQ(view.video_logo().imageName, "video_none_anchor");
    EXPECT_EQ(view.bkg().imageName, "video_frame_bkg");
    EXPECT_EQ(view.video_label().frame, (ViewRect{0, 180, 320, 20}));
    EXPECT_EQ(view.video_label().fontName, "HelveticaNeue");
    EXPECT_EQ(view.loadingView().layer.frame, (ViewRect{114, 72, 92, 92}));
    EXPECT_FALSE(view.loadingView().isAnimating());
}

TEST(VideoPlayerView, StatesShowTheirLayers) {
    struct Row {
        const char* name;
        void (*show)(VideoPlayerView&);
        std::int32_t state;
        const char* layers;
        const char* text;
        bool spinning;
    };
    // A null text marks the states whose label is hidden, so the label check is skipped for them.
    const Row rows[] = {
        {"loading", [](VideoPlayerView& v) { v.onShowLoading(); }, 1, "--S--", nullptr, true},
        {"video", [](VideoPlayerView& v) { v.onShowVideoFrame(picture(3)); }, 2, "BP---", nullptr, false},
        {"lap", [](VideoPlayerView& v) { v.onShowVideoLap(); }, 3, "---LT", "RV视频正在努力加载", false},
        {"none", [](VideoPlayerView& v) { v.onShowNoneAnchor(); }, 0, "---LT", "主播离开了会，稍等下", false},
    };
    // Runs all 16 ordered pairs, a state followed by itself included, to show that the layers
    // depend on the last call alone. A fresh loop and view per pair keep one pair from affecting
    // the next.
    for (const auto& from : rows) {
        for (const auto& to : rows) {
            SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
            platform::ManualLoop loop;
            VideoPlayerView view(loop);
            auto layer = std::make_shared<PictureLayer>();
            layer->hidden = true;  // until a picture comes
            view.setVideo_frame(layer);
            from.show(view);
            to.show(view);
            EXPECT_EQ(view.state(), to.state);
            EXPECT_EQ(shown(view), to.layers);
            if (to.text != nullptr) {
                EXPECT_EQ(view.video_label().text, to.text);
            }
            // The lap state leaves a running spinner turning.
            const bool spinning = to.spinning || (to.state == 3 && from.spinning);
            EXPECT_EQ(view.loadingView().isAnimating(), spinning);
        }
    }
}

TEST(VideoPlayerView, TwoLoadingCallsStartTheSpinnerOnce) {
    platform::ManualLoop loop;
    VideoPlayerView view(loop);
    view.onShowLoading();
    loop.advance(Millis{50});
    view.onShowLoading();  // would start over at 50 ms
    loop.advance(Millis{50});
    // The spinner moves 0.1 per 100 ms tick, so two 50 ms steps complete one tick. Had the second
    // call restarted the timer, only 50 ms would have counted and the position would still be 0.
    EXPECT_DOUBLE_EQ(view.loadingView().pos(), 0.1);
}

TEST(VideoPlayerView, OnlyTheFirstPictureOfARunChangesLayers) {
    platform::ManualLoop loop;
    VideoPlayerView view(loop);
    view.onShowVideoFrame(picture(1));
    EXPECT_EQ(view.state(), VideoPlayerView::kStateVideo);
    EXPECT_EQ(shown(view), "B----");  // no picture layer yet: nothing more

    auto layer = std::make_shared<PictureLayer>();
    layer->hidden = true;
    view.setVideo_frame(layer);
    view.onShowVideoFrame(picture(2));
    // The view is already in the video state, so the second picture replaces the layer's contents
    // but leaves its hidden flag alone.
    EXPECT_TRUE(layer->hidden);  // the screen's choice stands
    ASSERT_TRUE(layer->picture);
    EXPECT_EQ(layer->picture->seq, 2u);

    // Leaving the video state ends the run, which makes picture 3 a first picture again and
    // unhides the layer.
    view.onShowNoneAnchor();
    view.onShowVideoFrame(picture(3));
    EXPECT_FALSE(layer->hidden);
    EXPECT_EQ(layer->picture->seq, 3u);
}

TEST(VideoPlayerView, AfterALapTheSpinnerIsHiddenAndStillTurning) {
    platform::ManualLoop loop;
    VideoPlayerView view(loop);
    view.onShowLoading();
    view.onShowVideoLap();
    EXPECT_TRUE(view.loadingView().layer.hidden);
    loop.advance(Millis{1000});
    EXPECT_NEAR(view.loadingView().pos(), 1.0, 1e-9);
    // 1000 ms at one tick per 100 ms gives 10 redraws, counted even though the layer is hidden.
    EXPECT_EQ(view.loadingView().redraws(), 10u);
    view.onShowNoneAnchor();
    loop.advance(Millis{1000});
    // Showing no anchor stops the spinner, so the second 1000 ms adds nothing to the position.
    EXPECT_NEAR(view.loadingView().pos(), 1.0, 1e-9);
}

TEST(VideoLoadingView, TheArcTurnsHalfATurnASecond) {
    platform::ManualLoop loop;
    VideoLoadingView spinner(loop, {114, 72, 92, 92});
    struct Row {
        int ticks;
        double start;
    };
    const double pi = std::numbers::pi;
    // The rows build on each other: one spinner serves them all, and each row after the first adds
    // 5 ticks to the position left by the row before. At 10 ticks the position is 1.0 and the
    // start angle has gone from -pi/2 to pi/2, half a turn. This also shows that stopping and
    // starting again keeps the position.
    for (const auto& r : {Row{0, -pi / 2}, Row{5, 0}, Row{10, pi / 2}}) {
        SCOPED_TRACE(r.ticks);
        if (r.ticks > 0) {
            spinner.startAnimating();
            loop.advance(Millis{100} * 5);
            spinner.stopAnimating();
        }
        const SpinnerArc arc = spinner.arc();
        EXPECT_NEAR(arc.startAngle, r.start, 1e-9);
        EXPECT_NEAR(arc.endAngle, r.start + 1.2 * pi, 1e-9);
        // The centre is in the layer's own coordinates: half of 92 is 46, without the layer's
        // offset of 114 and 72. Radius 36 plus half the line width of 8 reaches 40, inside the 46
        // available.
        EXPECT_DOUBLE_EQ(arc.centerX, 46);
        EXPECT_DOUBLE_EQ(arc.centerY, 46);
        EXPECT_DOUBLE_EQ(arc.radius, 36);
        EXPECT_DOUBLE_EQ(arc.lineWidth, 8);
        EXPECT_EQ(arc.color, (ViewColor{0.1686, 0.4549, 0.5961, 1}));
    }
    loop.advance(Millis{1000});
    EXPECT_NEAR(spinner.pos(), 1.0, 1e-9);  // stopped
}

}  // namespace
}  // namespace video::viewtest
