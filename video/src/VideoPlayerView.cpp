/*
 * Switches the player between four states, no anchor, loading, video and lap, by hiding and
 * showing layers that lie over each other. Each state method returns early if its state is already
 * current, so a call for every picture costs little. On a change it sets the layers' hidden flags
 * itself and relies on nothing the previous state left. A timer turns the loading spinner, and
 * arc() works out its shape from the current position.
 */
#include "video/VideoPlayerView.h"

#include <numbers>

namespace video {

VideoLoadingView::VideoLoadingView(platform::Loop& mainLoop, ViewRect frame)
    : layer{frame, true, {}}, m_timer(mainLoop, kStep, [this] {
          // A step adds a tenth of pi, or 18 degrees, to the start angle, so twenty steps make a
          // full turn.
          _pos += 0.1;
          ++m_redraws;
      }) {
    _bkg.frame = {0, 0, frame.width, frame.height};
}

// Stopping first starts the timer afresh if it was running. _pos is kept, so the spinner goes on
// from where it stood.
void VideoLoadingView::startAnimating() {
    stopAnimating();
    m_timer.start();
}

void VideoLoadingView::stopAnimating() {
    m_timer.stop();
}

SpinnerArc VideoLoadingView::arc() const {
    SpinnerArc arc;
    arc.centerX = layer.frame.width / 2;
    arc.centerY = layer.frame.height / 2;
    arc.radius = kRadius;
    arc.lineWidth = kLineWidth;
    // At _pos 0 the arc starts at -pi/2, at 0.5 it starts at angle 0.
    arc.startAngle = _pos * std::numbers::pi - std::numbers::pi / 2;
    arc.endAngle = arc.startAngle + kArcSweep;
    arc.color = _color;
    return arc;
}

// Spinner and logo share one square, centred across the 320 wide view (114 + 92 / 2 = 160). No
// state shows both.
VideoPlayerView::VideoPlayerView(platform::Loop& mainLoop)
    : _bkg{{0, 0, 320, 240}, false, "video_frame_bkg"},
      _video_bkg{{0, 0, 320, 240}, false, {}},
      _loadingView(mainLoop, {114, 72, 92, 92}),
      _video_logo{{114, 72, 92, 92}, false, "video_none_anchor"},
      _video_label{{0, 180, 320, 20},           false,           kNoneAnchorText,
                   {0.2549, 0.1882, 0.1722, 1}, "HelveticaNeue", 18} {
    onShowNoneAnchor();
}

void VideoPlayerView::onShowNoneAnchor() {
    if (m_state == kStateNoneAnchor) {
        return;
    }
    m_state = kStateNoneAnchor;
    _video_bkg.hidden = true;
    if (_video_frame) {
        _video_frame->hidden = true;
    }
    _loadingView.stopAnimating();
    _loadingView.layer.hidden = true;
    _video_logo.hidden = false;
    _video_label.hidden = false;
    // Set again on each change, because the lap state writes its own text into the same label.
    _video_label.text = kNoneAnchorText;
}

void VideoPlayerView::onShowLoading() {
    if (m_state == kStateLoading) {
        return;
    }
    m_state = kStateLoading;
    _video_bkg.hidden = true;
    if (_video_frame) {
        _video_frame->hidden = true;
    }
    _video_label.hidden = true;
    _video_logo.hidden = true;
    _loadingView.layer.hidden = false;
    _loadingView.startAnimating();
}

void VideoPlayerView::prepareForVideo() {
    if (m_state == kStateVideo) {
        return;
    }
    m_state = kStateVideo;
    _video_bkg.hidden = false;
    if (_video_frame) {
        _video_frame->hidden = false;
    }
    _video_label.hidden = true;
    _video_logo.hidden = true;
    _loadingView.stopAnimating();
    _loadingView.layer.hidden = true;
}

// The first picture after another state brings the video layers back; later ones only replace the
// picture.
void VideoPlayerView::onShowVideoFrame(std::shared_ptr<const VideoImage> picture) {
    prepareForVideo();
    if (_video_frame) {
        _video_frame->picture = std::move(picture);
    }
}

void VideoPlayerView::onShowVideoLap() {
    if (m_state == kStateLap) {
        return;
    }
    m_state = kStateLap;
    _video_bkg.hidden = true;
    if (_video_frame) {
        _video_frame->hidden = true;
    }
    _loadingView.layer.hidden = true;
    _video_logo.hidden = false;
    _video_label.hidden = false;
    _video_label.text = kLapText;
}

}  // namespace video
