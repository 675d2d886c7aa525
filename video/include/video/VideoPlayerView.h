#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "video/VideoViewDelegate.h"

namespace video {

struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const ViewColor&, const ViewColor&) = default;
};

// A layer of the player view as the screens draw it: where it stands, whether it shows, and the
// picture resource it shows.
struct ViewLayer {
    ViewRect frame;
    bool hidden = false;
    std::string imageName;
};

// The live picture's layer: the screen makes it when a stream begins.
struct PictureLayer {
    ViewRect frame;
    bool hidden = false;
    std::shared_ptr<const VideoImage> picture;
};

struct LabelLayer {
    ViewRect frame;
    bool hidden = false;
    std::string text;
    ViewColor textColor;
    std::string fontName;
    double fontSize = 0;
};

// An arc to stroke, angles in radians, clockwise from start to end.
struct SpinnerArc {
    double centerX = 0;
    double centerY = 0;
    double radius = 0;
    double lineWidth = 0;
    double startAngle = 0;
    double endAngle = 0;
    ViewColor color;
};

// The loading spinner: an arc turning half a turn a second over its background picture. Main
// loop only.
class VideoLoadingView {
public:
    static constexpr platform::Millis kStep{100};
    static constexpr double kArcSweep = 3.7699111843077517;  // 1.2 turns of pi
    static constexpr double kRadius = 36;
    static constexpr double kLineWidth = 8;

    VideoLoadingView(platform::Loop& mainLoop, ViewRect frame);

    // Stops a running animation, then turns the arc every 0.1 s.
    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return m_timer.isStarted(); }

    // The arc for the view's current turn, centred in its bounds.
    [[nodiscard]] SpinnerArc arc() const;
    [[nodiscard]] double pos() const { return _pos; }
    // Redraws asked for by the animation.
    [[nodiscard]] std::uint64_t redraws() const { return m_redraws; }

    ViewLayer layer;
    ViewLayer _bkg{{}, false, "video_loading_bkg"};
    ViewColor _color{0.1686, 0.4549, 0.5961, 1};

private:
    double _pos = 0;
    std::uint64_t m_redraws = 0;
    platform::RepeatingTimer m_timer;
};

// The 320 x 240 video view of the video-mode room screen, headless: which layers show, the text,
// the state and the last picture, for the screens to draw. Main loop only.
class VideoPlayerView final : public VideoViewDelegate {
public:
    static constexpr std::int32_t kStateNoneAnchor = 0;
    static constexpr std::int32_t kStateLoading = 1;
    static constexpr std::int32_t kStateVideo = 2;
    static constexpr std::int32_t kStateLap = 3;
    static constexpr const char* kNoneAnchorText = "主播离开了会，稍等下";
    static constexpr const char* kLapText = "RV视频正在努力加载";

    explicit VideoPlayerView(platform::Loop& mainLoop);

    void onShowNoneAnchor() override;
    void onShowLoading() override;
    void onShowVideoFrame(std::shared_ptr<const VideoImage> picture) override;
    void onShowVideoLap() override;

    [[nodiscard]] std::int32_t state() const { return m_state; }
    [[nodiscard]] const std::shared_ptr<PictureLayer>& video_frame() const { return _video_frame; }
    void setVideo_frame(std::shared_ptr<PictureLayer> layer) { _video_frame = std::move(layer); }

    [[nodiscard]] const ViewLayer& bkg() const { return _bkg; }
    [[nodiscard]] const ViewLayer& video_bkg() const { return _video_bkg; }
    [[nodiscard]] const VideoLoadingView& loadingView() const { return _loadingView; }
    [[nodiscard]] const ViewLayer& video_logo() const { return _video_logo; }
    [[nodiscard]] const LabelLayer& video_label() const { return _video_label; }

private:
    void prepareForVideo();

    ViewLayer _bkg;
    ViewLayer _video_bkg;
    VideoLoadingView _loadingView;
    ViewLayer _video_logo;
    LabelLayer _video_label;
    std::shared_ptr<PictureLayer> _video_frame;
    std::int32_t m_state = -1;
};

}  // namespace video
