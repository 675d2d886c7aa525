/*
 * Runs one play of a stream at a time. Downloaded bytes go from the connection to the extractor,
 * its frames to the decoder, and a timer step on the display loop takes the decoded pictures and
 * hands them to the main loop for the delegate. play() joins this chain and shutdown() or the
 * destructor takes it apart, with m_done telling whether a play is running. The display start and
 * the pending picture carry the number of their play, so that leftovers of an earlier play do
 * nothing.
 */
#include "video/VideoManager.h"

#include <cmath>

#include "core/InterfaceManager.h"
#include "platform/ThreadLoop.h"

namespace video {

namespace {

constexpr const char* kDisplayStepTimer = "display-step";

}  // namespace

// The returned function keeps a reference to the locator and asks it anew at each call, so the
// locator must outlive it.
std::function<core::ChannelDelegate*()> channelDelegateOfLocator(core::InterfaceManager& locator) {
    return [&locator] { return locator.channelDelegate(); };
}

// The download's channel delegate. It only forwards: the manager stops the download, after which
// it is never called, before the manager goes.
class VideoManager::DownloadChannel final : public core::ChannelDelegate {
public:
    explicit DownloadChannel(VideoManager& manager) : m_manager(manager) {}
    void channelBreakDown(int code) override { m_manager.onBreakDown(code); }
    void channelRestore() override { m_manager.m_connection->reConnect(); }

private:
    VideoManager& m_manager;
};

VideoManager::VideoManager(VideoManagerEnvironment environment) : m_env(std::move(environment)) {
    m_decodeLoop = m_env.decodeLoop ? m_env.decodeLoop : VideoDecoder::makeDecodeLoop();
    m_downloadLoop = m_env.downloadLoop ? m_env.downloadLoop : http_cdn_connection::makeDownloadLoop();
    // The extractor and the connection share the download loop, so the loop has to be chosen
    // before either is made.
    m_extractor = std::make_shared<StreamFrameExtractor>(*m_downloadLoop);
    m_decoder = std::make_shared<VideoDecoder>(static_cast<VideoDisplayDelegate*>(this), m_decodeLoop,
                                               m_env.codecs ? m_env.codecs : avcCodecs(m_env.pictureBound));
    m_decoder->setEnable_ignores_check(true);
    m_connection = std::make_unique<http_cdn_connection>(m_env.source, m_env.reachability, m_downloadLoop);
    m_channel = std::make_shared<DownloadChannel>(*this);
}

VideoManager::~VideoManager() {
    // After a shutdown() the pipeline is already down and is not stopped again. Unlike shutdown(),
    // this path tells the delegate nothing.
    if (!m_done.exchange(true)) {
        stopPipeline();
    }
    m_liveness.end();
    m_delegate = nullptr;
}

void VideoManager::start(std::uint32_t uin) {
    m_env.mainLoop.assertOnLoop();
    m_uin.store(uin);
}

void VideoManager::play() {
    m_env.mainLoop.assertOnLoop();
    if (!m_done.load()) {
        return;
    }
    // Both are set before startDisplay() posts its task, which compares them to see whether its
    // play still runs.
    m_done.store(false);
    ++m_play;
    // The delegates are in place before the download starts, because the connection drops bytes
    // that arrive while it has no content handler.
    m_connection->setChannelDelegate(m_channel);
    m_connection->setContentDelegate(m_extractor);
    m_extractor->setDelegate(m_decoder);
    (void)m_decoder->start();
    m_connection->startDownload(m_env.videoUrl ? m_env.videoUrl() : std::string{});
    if (m_delegate != nullptr) {
        m_delegate->onShowLoading();
    }
    startDisplay();
}

// Only the first call for a play gets past the exchange, so the delegate is told once. Setting
// m_done first also makes display steps and deliveries that run during the teardown return early.
void VideoManager::shutdown(std::int32_t cause) {
    m_env.mainLoop.assertOnLoop();
    if (m_done.exchange(true)) {
        return;
    }
    m_decoder->setExitCode(cause);
    stopPipeline();
    if (m_delegate != nullptr) {
        m_delegate->onShowNoneAnchor();
    }
}

void VideoManager::stopPipeline() {
    // The picture queue closes first. A decode step waiting to push into a full queue holds the
    // decoder loop, on which the download waits to hand over a new stream's metadata: the download
    // could not stop while the queue stayed full.
    m_decoder->pictureQueue().close();
    stopDisplay();
    m_connection->stopDownload();
    m_decoder->stop();
    // Cleared only after stopDownload(), whose kill() still reports onCompleted(0) to the content
    // delegate when a download was active.
    m_connection->setChannelDelegate(nullptr);
    m_connection->setContentDelegate(nullptr);
    m_extractor->setDelegate(nullptr);
    std::lock_guard lock(m_pictureMutex);
    // The display has stopped, so no new picture can follow. A delivery still waiting on the main
    // loop finds nothing to show.
    m_pendingPicture.reset();
}

void VideoManager::startDisplay() {
    if (m_displayLoop) {
        return;
    }
    m_displayLoop = m_env.makeDisplayLoop ? m_env.makeDisplayLoop()
                                          : std::make_shared<platform::ThreadLoop>("video_player");
    platform::Loop* loop = m_displayLoop.get();
    m_liveness.post(*m_displayLoop, [this, loop, play = m_play.load()] {
        // A loop handed in by the environment may run this after its play has stopped.
        if (m_done.load() || play != m_play.load()) {
            return;
        }
        // Set and cleared on the display loop only. Non-null means that the display has started
        // there, which the task of startSync() checks.
        m_here = loop;
        m_speed = kStartSpeed;
        m_lastFrameTime = kNoFrameTime;
        m_displayPlay = play;
        startSyncHere();
        scheduleDisplayStep();
    });
}

void VideoManager::stopDisplay() {
    if (!m_displayLoop) {
        return;
    }
    (void)m_displayLoop->postAndWait([this, loop = m_displayLoop.get()] {
        loop->cancelTimers(this);
        stopSyncHere();
        m_here = nullptr;
    });
    // A display thread of our own ends here; a loop handed in by the environment stays.
    m_displayLoop.reset();
}

void VideoManager::startSync() {
    m_env.mainLoop.assertOnLoop();
    if (!m_displayLoop) {
        return;
    }
    m_liveness.post(*m_displayLoop, [this] {
        if (!m_done.load() && m_here != nullptr) {
            startSyncHere();
        }
    });
}

void VideoManager::stopSync() {
    m_env.mainLoop.assertOnLoop();
    if (!m_displayLoop) {
        return;
    }
    m_liveness.post(*m_displayLoop, [this] { stopSyncHere(); });
}

void VideoManager::startSyncHere() {
    m_speedAnalysis = std::make_unique<VideoSpeedAnalysis>();
    m_sync.startSync(*m_here);
}

// Pictures go on without the analysis: displayNextFrame() then records no interval and
// analysisSpeed() leaves m_speed as it was.
void VideoManager::stopSyncHere() {
    m_speedAnalysis.reset();
    m_sync.stopSync();
}

// m_speed is the time between steps in seconds: 0.04 gives 40 ms, and rounding keeps a product
// just below 40 from becoming 39. Each step sets the next timer, so a changed speed counts from
// the following step on.
void VideoManager::scheduleDisplayStep() {
    const auto delay = platform::Millis{std::lround(double{m_speed} * 1000.0)};
    m_here->startTimer(
        delay, [this] { displayNextFrame(); }, platform::TimerTag{this, kDisplayStepTimer});
}

// Takes at most one picture a step and sets the next timer even when there was none, so an empty
// queue does not end the display. Only m_done breaks the chain.
void VideoManager::displayNextFrame() {
    if (m_done.load()) {
        return;
    }
    if (m_decoder->hasNext()) {
        if (auto picture = m_decoder->nextFrame()) {
            // A picture stamped 1066 after one stamped 1000 gives 66. The first of a play has no
            // predecessor and gets kFirstInterval.
            const std::int32_t interval =
                m_lastFrameTime == kNoFrameTime
                    ? kFirstInterval
                    : static_cast<std::int32_t>(picture->timestamp - m_lastFrameTime);
            if (m_speedAnalysis) {
                m_speedAnalysis->addSampleInterval(interval, static_cast<std::int32_t>(picture->seq));
            }
            m_lastFrameTime = picture->timestamp;
            m_shownFrames.fetch_add(1);
            showPicture(std::move(picture));
        }
    }
    scheduleDisplayStep();
}

// Keeps one slot for the main loop, and a newer picture replaces one not yet taken. If three come
// before the main loop gets to deliverPicture(), one task is posted and only the third is shown,
// so a slow main loop skips pictures instead of piling them up.
void VideoManager::showPicture(std::shared_ptr<const VideoImage> picture) {
    bool posted = false;
    {
        std::lock_guard lock(m_pictureMutex);
        posted = m_pendingPicture != nullptr;
        m_pendingPicture = std::move(picture);
        m_pendingPlay = m_displayPlay;
    }
    if (posted) {
        return;
    }
    m_liveness.post(m_env.mainLoop, [this] { deliverPicture(); });
}

void VideoManager::deliverPicture() {
    std::shared_ptr<const VideoImage> picture;
    std::uint64_t play = 0;
    {
        // The lock covers only the taking of the picture. The delegate is called without it, so
        // drawing does not hold up the display loop in showPicture().
        std::lock_guard lock(m_pictureMutex);
        picture = std::move(m_pendingPicture);
        play = m_pendingPlay;
    }
    // A picture that was on its way when its play stopped is not shown over the no-anchor state.
    if (picture && !m_done.load() && play == m_play && m_delegate != nullptr) {
        m_delegate->onShowVideoFrame(std::move(picture));
    }
}

bool VideoManager::getCurrentFrameTime(std::uint32_t& timestamp) {
    timestamp = m_decoder->sync_frame_timestamp();
    return true;
}

std::int32_t VideoManager::getFrameCount() {
    return static_cast<std::int32_t>(m_decoder->getFrameCount());
}

void VideoManager::setActTime(std::int32_t status) {
    m_decoder->setAcc_status(status);
}

// The result becomes the delay that scheduleDisplayStep() uses next.
void VideoManager::analysisSpeed(std::int32_t diff) {
    if (m_speedAnalysis) {
        m_speed = m_speedAnalysis->getCurrentSpeed(
            static_cast<std::int32_t>(m_decoder->getBufferedFrameCount()), getFrameCount(), diff);
    }
}

float VideoManager::getFrameInterval() const {
    return static_cast<float>(m_decoder->video_acc_interval());
}

VoiceSync* VideoManager::voiceSync() {
    return m_env.voiceSync.get();
}

bool VideoManager::askChannelSupportWWAN() {
    // The delegate is looked up and asked on the main loop, while the caller waits for that to
    // finish.
    auto ask = m_liveness.wrap([this] {
        if (core::ChannelDelegate* channel = m_env.channelDelegate ? m_env.channelDelegate() : nullptr) {
            channel->askChannelSupportWWAN(*this);
        }
    });
    (void)m_env.mainLoop.postAndWait(ask);
    return true;
}

void VideoManager::onPrepared(VideoDecoder& /*decoder*/) {
    m_env.notifications.post(kRVVideoCodecStatueBeginNotification, m_decoder);
}

// The request comes back to the extractor as onFlush() on the download loop, since the connection
// posts it there.
void VideoManager::onFlush() {
    m_connection->flush();
}

void VideoManager::onCompleted(int code) {
    m_lastExitCode.store(code);
}

void VideoManager::onBreakDown(int code) {
    const std::int32_t cause = code == kBreakDownNoMobile ? kCauseMobileOff : kCauseChannelLost;
    // The connection reports a break-down on its download loop. shutdown() belongs to the main
    // loop and waits for the download loop to run kill(), so it is posted and not called here.
    m_liveness.post(m_env.mainLoop, [this, cause] { shutdown(cause); });
}

}  // namespace video
