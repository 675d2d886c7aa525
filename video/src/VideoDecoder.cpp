#include "video/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ThreadLoop.h"

namespace video {

namespace {

constexpr const char* kStepTimer = "decode-step";
constexpr const char* kWakeTimer = "decode-wake";
constexpr const char* kFlushTimer = "decode-flush";

platform::Millis seconds(double s) {
    return platform::Millis{std::llround(s * 1000.0)};
}

// AvcVideoDecoder as the codec of one stream.
class AvcFrameCodec final : public FrameCodec {
public:
    AvcFrameCodec(AvcVideoDecoder decoder, PictureBound bound)
        : m_decoder(std::move(decoder)), m_bound(bound) {}

    std::shared_ptr<VideoImage> decodeFrame(const VideoFrame& frame, PicturePool* pool) override {
        PictureTarget target;
        if (pool != nullptr) {
            target = [pool](std::uint32_t width, std::uint32_t height) {
                return pool->acquire(width, height);
            };
        }
        auto pictures = m_decoder.decodeInto(frame.content(), frame.seq, frame.timestamp, target);
        if (pictures.empty()) {
            return nullptr;
        }
        // Without B frames a picture comes out of the frame that went in; the type is that frame's.
        std::shared_ptr<VideoImage> picture = std::move(pictures.back());
        picture->type = picture->seq == frame.seq ? frame.type : 1;
        return picture;
    }

    std::uint64_t oversized() const override { return m_decoder.oversized(); }
    bool admits(std::uint32_t width, std::uint32_t height) const override {
        return m_bound.admits(width, height);
    }

private:
    AvcVideoDecoder m_decoder;
    PictureBound m_bound;
};

}  // namespace

std::unique_ptr<FrameCodec> openAvcCodec(const StreamMetadata& meta) {
    return avcCodecs(PictureBound{})(meta);
}

CodecFactory avcCodecs(PictureBound bound) {
    return [bound](const StreamMetadata&) -> std::unique_ptr<FrameCodec> {
        auto decoder = AvcVideoDecoder::create(bound);
        if (!decoder) {
            return nullptr;
        }
        return std::make_unique<AvcFrameCodec>(std::move(*decoder), bound);
    };
}

VideoDecoder::VideoDecoder(VideoDisplayDelegate* delegate, std::shared_ptr<platform::Loop> decodeLoop,
                           CodecFactory codecs, const platform::MonotonicClock& clock, std::size_t pictures)
    : m_delegate(delegate),
      m_loop(std::move(decodeLoop)),
      m_codecs(std::move(codecs)),
      m_clock(clock),
      m_encoded(kEncodedCapacity, kEncodedThreshold, clock),
      m_pictures(kPictureCapacity, kPictureThreshold, clock),
      m_pool(PicturePool::create(pictures)),
      m_window(m_encoded, [this](int percent) {
          if (m_delegate != nullptr) {
              m_delegate->onBuffering(percent);
          }
      }) {
    m_encoded.setOnFirstItem([this] { wakeIfIdle(); });
    if (m_delegate != nullptr) {
        if (auto size = m_delegate->getDisplaySize()) {
            m_outputSize = *size;
        }
    }
}

VideoDecoder::~VideoDecoder() {
    stop();
    m_liveness.end();
    m_loop.reset();
}

std::shared_ptr<platform::Loop> VideoDecoder::makeDecodeLoop() {
    return std::make_shared<platform::ThreadLoop>("decoder");
}

bool VideoDecoder::start() {
    {
        std::lock_guard lock(m_runMutex);
        if (m_decoding) {
            return false;
        }
        m_decoding = true;
    }
    m_shouldDiscard.store(true);
    m_syncTimestamp.store(0);
    m_window.clearReady();
    m_pictures.reopen();
    m_liveness.post(*m_loop, [this] {
        m_discardCount = kStartupDiscard;
        m_fillWaitSteps = 0;
        schedule(platform::Millis{0});
    });
    return true;
}

void VideoDecoder::stop() {
    {
        std::lock_guard lock(m_runMutex);
        if (!m_decoding) {
            return;
        }
        // From here on no metadata opens a codec.
        m_decoding = false;
    }
    // A step may be waiting to push into a full picture queue that nobody drains any more: free a
    // place, and close the queue so that no later push can wait either.
    (void)m_pictures.poll();
    m_pictures.close();
    (void)m_loop->postAndWait([this] {
        m_loop->cancelTimers(this);
        m_step = {};
        closeCodec();
    });
}

bool VideoDecoder::onMetaPrepared(std::span<const std::uint8_t> meta) {
    {
        std::lock_guard lock(m_runMutex);
        if (!m_decoding) {
            return true;
        }
    }
    std::vector<std::uint8_t> copy(meta.begin(), meta.end());
    (void)m_loop->postAndWait([this, &copy] {
        std::lock_guard lock(m_runMutex);
        // A stop that came first has closed the picture queue: no codec opens after it.
        if (m_decoding) {
            openCodec(copy);
        }
    });
    return true;
}

void VideoDecoder::openCodec(std::span<const std::uint8_t> meta) {
    if (m_codec) {
        closeCodec();
    }
    const StreamMetadata info = StreamMetadata::parse(meta);
    m_codec = m_codecs(info);
    if (!m_codec) {
        return;
    }
    {
        std::lock_guard lock(m_sizeMutex);
        m_interval = info.frameInterval;
        m_videoSize = {static_cast<double>(info.width), static_cast<double>(info.height)};
        m_outputSize = m_videoSize;
    }
    if (info.width > 0 && info.height > 0 && m_codec->admits(info.width, info.height)) {
        m_pool->prepare(info.width, info.height, kPreparedBytes);
    }
    m_hasCodec.store(true);
    {
        std::lock_guard lock(m_windowMutex);
        m_window.onCodecOpened();
        m_window.setShouldReceive(true);
    }
    if (m_delegate != nullptr) {
        m_delegate->onPrepared(*this);
    }
    schedule(platform::Millis{0});
}

void VideoDecoder::closeCodec() {
    m_hasCodec.store(false);
    m_idle.store(false);
    m_loop->cancelTimers(this, kFlushTimer);
    m_flushArmed.store(false);
    ++m_rest;
    {
        std::lock_guard lock(m_windowMutex);
        m_window.setShouldReceive(false);
        m_window.reset();
    }
    m_needIgnores = false;
    m_lastDecodedSeq = UINT32_MAX;
    m_encoded.clear();
    m_pictures.clear();
    if (m_delegate != nullptr) {
        m_delegate->onCompleted(m_exitCode.load());
    }
    m_exitCode.store(0);
    m_codec.reset();
}

void VideoDecoder::onFrameExtracted(VideoFramePtr frame) {
    m_received.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_windowMutex);
        m_window.onFrameExtracted(std::move(frame));
        askFillIfDry();
    }
}

void VideoDecoder::onFlush() {
    std::lock_guard lock(m_windowMutex);
    m_window.fillJitter();
}

std::shared_ptr<VideoImage> VideoDecoder::nextFrame() {
    auto picture = m_pictures.poll();
    if (picture) {
        m_syncTimestamp.store(picture->timestamp);
        askFillIfDry();
    }
    return picture;
}

std::uint64_t VideoDecoder::getFrameCount() const {
    return static_cast<std::uint64_t>(std::max(m_window.heldCount(), 0)) + m_encoded.count() +
           m_pictures.count();
}

VideoDecoder::Counters VideoDecoder::counters() const {
    Counters c;
    c.received = m_received.load(std::memory_order_relaxed);
    c.taken = m_taken.load(std::memory_order_relaxed);
    c.discarded = m_discarded.load(std::memory_order_relaxed);
    c.keySkipped = m_keySkipped.load(std::memory_order_relaxed);
    c.noPicture = m_noPicture.load(std::memory_order_relaxed);
    c.refused = m_refused.load(std::memory_order_relaxed);
    c.pictures = m_pushed.load(std::memory_order_relaxed);
    c.poolDropped = m_pool->refused();
    c.made = m_pool->made();
    c.oversized = m_oversized.load(std::memory_order_relaxed);
    return c;
}

VideoDisplayDelegate::Size VideoDecoder::video_size() const {
    std::lock_guard lock(m_sizeMutex);
    return m_videoSize;
}

VideoDisplayDelegate::Size VideoDecoder::output_size() const {
    std::lock_guard lock(m_sizeMutex);
    return m_outputSize;
}

double VideoDecoder::video_acc_interval() const {
    std::lock_guard lock(m_sizeMutex);
    return m_interval;
}

void VideoDecoder::schedule(platform::Millis delay) {
    if (m_step.valid()) {
        m_loop->cancelTimer(m_step);
    }
    m_step = m_loop->startTimer(
        delay,
        [this] {
            m_step = {};
            doDecode();
        },
        platform::TimerTag{this, kStepTimer});
}

void VideoDecoder::rest(platform::Millis notBefore, platform::Millis nextStep, bool flowing) {
    m_notBefore.store(notBefore.count());
    m_flushArmed.store(false);
    const std::uint64_t rest = ++m_rest;
    if (m_window.ready() && m_window.fillRequested()) {
        // The request stands until the download releases frames, which wakes the decoder; if it
        // does not, the display is asked to flush when the steps not taken would have counted to it.
        const int steps = kFlushAfterSteps - m_fillWaitSteps + 1;
        m_flushArmed.store(true);
        armFlush(rest, nextStep + kIdleStep * (steps - 1));
    } else if (flowing && m_window.ready()) {
        // While frames flow the download may ask for a fill in the decoder's place: its flush is
        // timed now, while the decoder runs, rather than by waking the resting decoder later.
        m_flushArmed.store(true);
        armFlush(rest, nextStep + kIdleStep * kFlushAfterSteps);
    }
    m_idle.store(true);
    // What came while the step ran found the flag clear and woke nobody.
    wakeIfIdle();
    askFillIfDry();
}

void VideoDecoder::askFillIfDry() {
    // A decoder resting dry would ask for a fill at its next step: whoever finds it so asks in its
    // place, and the held frames leave with the next one, as they would have. A rest without a
    // flush timed gets one.
    if (!m_idle.load() || !runsDry()) {
        return;
    }
    m_fillAskedAt.store(m_clock.now().count());
    m_window.requestFill();
    if (!m_flushArmed.exchange(true)) {
        armFlush(m_rest.load(), kIdleStep * kFlushAfterSteps);
    }
}

void VideoDecoder::armFlush(std::uint64_t rest, platform::Millis delay) {
    m_loop->startTimer(delay, m_liveness.wrap([this, rest] { onFlushDue(rest); }),
                       platform::TimerTag{this, kFlushTimer});
}

void VideoDecoder::onFlushDue(std::uint64_t rest) {
    if (m_rest.load() != rest) {
        return;
    }
    m_flushArmed.store(false);
    const bool stands = m_window.ready() && m_window.fillRequested();
    if (stands && m_fillWaitSteps == 0) {
        // The download's request: its flush comes as long after it as after the decoder's own.
        const platform::Millis due = platform::Millis{m_fillAskedAt.load()} + kIdleStep * kFlushAfterSteps;
        const platform::Millis now = m_clock.now();
        if (now < due && !m_flushArmed.exchange(true)) {
            armFlush(rest, due - now);
            return;
        }
    }
    if (!m_idle.exchange(false)) {
        return;  // woken meanwhile: the wake steps
    }
    if (stands) {
        m_fillWaitSteps = kFlushAfterSteps;
    }
    doDecode();
}

void VideoDecoder::wakeIfIdle() {
    if (!m_idle.load() || m_encoded.count() == 0 || !m_idle.exchange(false)) {
        return;
    }
    const std::uint64_t rest = m_rest.load();
    const platform::Millis wait = platform::Millis{m_notBefore.load()} - m_clock.now();
    m_loop->startTimer(std::max(wait, platform::Millis{0}), m_liveness.wrap([this, rest] { onWake(rest); }),
                       platform::TimerTag{this, kWakeTimer});
}

void VideoDecoder::onWake(std::uint64_t rest) {
    // A stop or a new codec came first, and scheduled its own steps.
    if (!m_codec || m_rest.load() != rest) {
        return;
    }
    m_loop->cancelTimers(this, kFlushTimer);
    m_flushArmed.store(false);
    doDecode();
}

bool VideoDecoder::runsDry() const {
    return m_window.ready() && !m_window.fillRequested() && m_window.heldCount() > 0 &&
           m_encoded.count() <= 5 && m_pictures.count() <= 2;
}

bool VideoDecoder::shouldDiscard(const VideoFrame& frame) {
    if (!m_shouldDiscard.load()) {
        return false;
    }
    bool discard = false;
    if (auto sync = m_delegate != nullptr ? m_delegate->getSyncTimestamp() : std::nullopt) {
        discard = std::uint64_t{frame.timestamp} + 1000 < *sync;
    } else if (m_discardCount > 0) {
        --m_discardCount;
        discard = true;
    }
    if (!discard) {
        m_shouldDiscard.store(false);
    }
    return discard;
}

platform::Millis VideoDecoder::paceDelay(platform::Millis spent) const {
    platform::Millis base{0};
    switch (m_accStatus.load()) {
        case 0:
            base = seconds(video_acc_interval());
            break;
        case 1:
            base = platform::Millis{100};
            break;
        case 2:
            base = platform::Millis{40};
            break;
        case 3:
            base = platform::Millis{20};
            break;
        default:
            return kIdleStep;
    }
    return std::max(base - spent - kMargin, platform::Millis{0});
}

void VideoDecoder::doDecode() {
    // Without a codec there is nothing to decode: opening one schedules the next step.
    if (!m_codec) {
        return;
    }
    if (auto frame = m_encoded.poll()) {
        m_taken.fetch_add(1, std::memory_order_relaxed);
        if (m_enableIgnoresCheck.load()) {
            // Unsigned arithmetic on purpose: the first frame after a start counts as a gap unless
            // its number is 0, so decoding begins at a key frame.
            if (!m_needIgnores && frame->seq > m_lastDecodedSeq + 1) {
                m_needIgnores = true;
            }
            m_lastDecodedSeq = frame->seq;
            if (m_needIgnores) {
                if (frame->type != 2) {
                    m_keySkipped.fetch_add(1, std::memory_order_relaxed);
                    schedule(kRetryStep);
                    return;
                }
                m_needIgnores = false;
            }
        }
        const platform::Millis began = m_clock.now();
        const bool discard = shouldDiscard(*frame);
        const std::uint64_t refusedBefore = m_pool->refused();
        const std::uint64_t oversizedBefore = m_codec->oversized();
        auto picture = m_codec->decodeFrame(*frame, discard ? nullptr : m_pool.get());
        frame.reset();
        const std::uint64_t oversized = m_codec->oversized() - oversizedBefore;
        m_oversized.fetch_add(oversized, std::memory_order_relaxed);
        if (!picture || discard) {
            // A frame the pool had no picture for is counted by the pool, one too large by the codec.
            if (discard || (m_pool->refused() == refusedBefore && oversized == 0)) {
                (discard ? m_discarded : m_noPicture).fetch_add(1, std::memory_order_relaxed);
            }
            schedule(kRetryStep);
            return;
        }
        if (m_pictures.push(std::move(picture))) {
            m_pushed.fetch_add(1, std::memory_order_relaxed);
        } else {
            m_refused.fetch_add(1, std::memory_order_relaxed);
        }
        const platform::Millis now = m_clock.now();
        const platform::Millis delay = paceDelay(now - began);
        checkStarvation();
        if (m_encoded.count() > 0) {
            schedule(delay);
        } else {
            rest(now + delay, delay, true);
        }
        return;
    }
    checkStarvation();
    rest(m_clock.now(), kIdleStep, false);
}

void VideoDecoder::checkStarvation() {
    if (!m_window.ready()) {
        return;
    }
    if (m_window.fillRequested()) {
        if (m_fillWaitSteps >= kFlushAfterSteps) {
            m_fillWaitSteps = 0;
            if (m_delegate != nullptr) {
                m_delegate->onFlush();
            }
        } else {
            ++m_fillWaitSteps;
        }
        return;
    }
    m_fillWaitSteps = 0;
    if (runsDry()) {
        m_window.requestFill();
        m_fillWaitSteps = 1;
    }
}

}  // namespace video
