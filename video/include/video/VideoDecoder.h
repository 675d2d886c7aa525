#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "video/AvcVideoDecoder.h"
#include "video/FrameExtractorDelegate.h"
#include "video/JitterBuffer.h"
#include "video/PicturePool.h"
#include "video/ReorderWindow.h"
#include "video/StreamMetadata.h"
#include "video/VideoFrame.h"

namespace video {

class VideoDecoder;

// What the decoder asks of the display side. Every call is optional: the defaults answer nothing.
class VideoDisplayDelegate {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };
    virtual ~VideoDisplayDelegate() = default;
    // Construction: the size pictures are made at until a codec opens.
    [[nodiscard]] virtual std::optional<Size> getDisplaySize() { return std::nullopt; }
    // Decoder loop: a codec was opened.
    virtual void onPrepared(VideoDecoder& decoder) { (void)decoder; }
    // Decoder loop: the queues have run low for three steps; the owner brings a fill request back
    // through the download (VideoDecoder::onFlush).
    virtual void onFlush() {}
    // Decoder loop: a codec was closed, with the exit code set for it.
    virtual void onCompleted(int code) { (void)code; }
    // Decoder loop: the display's time stamp; frames older by a second are decoded but not shown
    // while the decoder starts.
    [[nodiscard]] virtual std::optional<std::uint32_t> getSyncTimestamp() { return std::nullopt; }
    // Download loop: how far the reorder window has filled after a codec opening, in percent.
    virtual void onBuffering(int percent) { (void)percent; }
};

// The codec opened for one metadata block: valid once made, closed when destroyed.
class FrameCodec {
public:
    virtual ~FrameCodec() = default;
    // Decodes one frame into a picture of the pool. None when no picture came out, when the pool
    // had none free, or without a pool (a frame decoded and not shown): the frame is still decoded,
    // so that later ones find their references.
    [[nodiscard]] virtual std::shared_ptr<VideoImage> decodeFrame(const VideoFrame& frame,
                                                                  PicturePool* pool) = 0;
    // Frames refused for a picture beyond the bound, since opening.
    [[nodiscard]] virtual std::uint64_t oversized() const { return 0; }
    // Whether the codec converts pictures of the size; the announced size of a stream it would refuse
    // is not made ahead.
    [[nodiscard]] virtual bool admits(std::uint32_t width, std::uint32_t height) const {
        (void)width;
        (void)height;
        return false;
    }
};

// Opens a codec for a stream; none when it cannot be opened.
using CodecFactory = std::function<std::unique_ptr<FrameCodec>(const StreamMetadata& meta)>;

// H.264 over libavcodec, with the default picture bound.
[[nodiscard]] std::unique_ptr<FrameCodec> openAvcCodec(const StreamMetadata& meta);
// H.264 over libavcodec, refusing pictures beyond the bound.
[[nodiscard]] CodecFactory avcCodecs(PictureBound bound);

// Takes the frames of a stream from the download, puts them in order in its reorder window,
// decodes them at the pace the display asks for and queues the pictures for the display. With
// nothing to decode the decoder loop sleeps: a frame reaching the encoded queue wakes it, no
// earlier than the pace allows, and the fill request it would make while the queues run low is
// made by the download or the display that finds them so.
// Threads: the window is fed on the download loop (onFrameExtracted, onMetaPrepared, onFlush);
// decoding runs on the decoder loop, a loop of its own ("decoder") handed in by the owner; start,
// stop and setExitCode come from the owner's loop; the picture queue is drained by the display.
class VideoDecoder final : public FrameExtractorDelegate {
public:
    static constexpr std::uint64_t kEncodedCapacity = 200;
    static constexpr std::uint64_t kEncodedThreshold = 40;
    static constexpr std::uint64_t kPictureCapacity = 50;
    static constexpr std::uint64_t kPictureThreshold = 1;
    // Pictures in use at once: a full queue, the one the display step took, the one on its way to
    // the view, the one the view draws, and the one being converted. When a codec opens the pool
    // makes them at the stream's announced size, up to kPreparedBytes (all of them at 320x240,
    // 16.6 MB; two at 1920x1080), so that memory stays flat while the play lasts; a view that
    // holds on to more costs frames, not memory.
    static constexpr std::size_t kPicturePool = kPictureCapacity + 4;
    static constexpr std::size_t kPreparedBytes = std::size_t{16} << 20;
    static constexpr std::int32_t kStartupDiscard = 50;
    // A step while a fill request stands, counted towards the flush; the resting decoder takes
    // none, its flush comes when those steps would have brought it.
    static constexpr platform::Millis kIdleStep{30};
    static constexpr platform::Millis kRetryStep{10};
    static constexpr platform::Millis kMargin{10};
    static constexpr int kFlushAfterSteps = 3;

    // The delegate, the loop's owner and the clock must outlive the decoder. Decode times are
    // measured with the clock. `pictures` is the size of the picture pool.
    VideoDecoder(VideoDisplayDelegate* delegate, std::shared_ptr<platform::Loop> decodeLoop,
                 CodecFactory codecs = openAvcCodec,
                 const platform::MonotonicClock& clock = platform::systemMonotonicClock(),
                 std::size_t pictures = kPicturePool);
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // A loop named "decoder" with a thread of its own.
    [[nodiscard]] static std::shared_ptr<platform::Loop> makeDecodeLoop();

    // Starts decode steps; false when already started.
    bool start();
    // Closes the codec and ends the decode steps; returns once none runs. A step waiting to push
    // into a full picture queue is released.
    void stop();
    void setExitCode(std::int32_t code) { m_exitCode.store(code); }

    // Download loop. Opens a codec for the block on the decoder loop and waits for it.
    bool onMetaPrepared(std::span<const std::uint8_t> meta) override;
    void onFrameExtracted(VideoFramePtr frame) override;
    // The fill request, back from the download.
    void onFlush() override;

    // Display side.
    [[nodiscard]] bool hasNext() const { return m_pictures.isReady(); }
    // The first picture, without waiting; its time stamp becomes the sync time stamp.
    [[nodiscard]] std::shared_ptr<VideoImage> nextFrame();
    [[nodiscard]] std::uint32_t sync_frame_timestamp() const { return m_syncTimestamp.load(); }
    [[nodiscard]] std::uint64_t getFrameCount() const;
    [[nodiscard]] std::uint64_t getBufferedFrameCount() const { return m_pictures.count(); }

    [[nodiscard]] VideoDisplayDelegate::Size video_size() const;
    [[nodiscard]] VideoDisplayDelegate::Size output_size() const;
    [[nodiscard]] double video_acc_interval() const;
    [[nodiscard]] std::int32_t acc_status() const { return m_accStatus.load(); }
    void setAcc_status(std::int32_t status) { m_accStatus.store(status); }
    [[nodiscard]] bool enable_ignores_check() const { return m_enableIgnoresCheck.load(); }
    void setEnable_ignores_check(bool on) { m_enableIgnoresCheck.store(on); }
    void enableDiscard(bool on) { m_shouldDiscard.store(on); }

    // What became of the frames, since construction.
    struct Counters {
        std::uint64_t received = 0;     // handed in by the download
        std::uint64_t taken = 0;        // taken from the encoded queue by the decode loop
        std::uint64_t discarded = 0;    // decoded but not shown while starting
        std::uint64_t keySkipped = 0;   // dropped while a key frame was awaited after a gap
        std::uint64_t noPicture = 0;    // decoded without a picture coming out
        std::uint64_t refused = 0;      // refused by a closed picture queue
        std::uint64_t pictures = 0;     // pushed into the picture queue
        std::uint64_t poolDropped = 0;  // decoded but not shown: every pooled picture was in use
        std::uint64_t oversized = 0;    // refused by the codec: the picture is beyond the bound
        std::uint64_t made = 0;         // pictures of the pool in being
    };
    [[nodiscard]] Counters counters() const;

    [[nodiscard]] JitterBuffer<VideoFrame>& encodedQueue() { return m_encoded; }
    [[nodiscard]] JitterBuffer<VideoImage>& pictureQueue() { return m_pictures; }
    [[nodiscard]] bool hasCodec() const { return m_hasCodec.load(); }

private:
    void openCodec(std::span<const std::uint8_t> meta);
    void closeCodec();
    void doDecode();
    void schedule(platform::Millis delay);
    // Sleeps until woken, and steps no earlier than `notBefore`; `nextStep` is when a stepping
    // decoder would have looked again, from which a standing fill request's flush is timed.
    // `flowing` after a decode: frames are coming.
    void rest(platform::Millis notBefore, platform::Millis nextStep, bool flowing);
    void armFlush(std::uint64_t rest, platform::Millis delay);
    void onFlushDue(std::uint64_t rest);
    void onWake(std::uint64_t rest);
    // Any thread: wakes a resting decoder that has frames to decode, no earlier than its pace.
    void wakeIfIdle();
    // Any thread: asks for the fill a resting decoder would ask for at its next step.
    void askFillIfDry();
    // Whether checkStarvation would ask for a fill.
    [[nodiscard]] bool runsDry() const;
    [[nodiscard]] bool shouldDiscard(const VideoFrame& frame);
    [[nodiscard]] platform::Millis paceDelay(platform::Millis spent) const;
    void checkStarvation();

    VideoDisplayDelegate* m_delegate;
    std::shared_ptr<platform::Loop> m_loop;
    CodecFactory m_codecs;
    const platform::MonotonicClock& m_clock;

    JitterBuffer<VideoFrame> m_encoded;
    JitterBuffer<VideoImage> m_pictures;
    std::shared_ptr<PicturePool> m_pool;
    // The window is fed on the download loop and reset on the decoder loop.
    std::mutex m_windowMutex;
    ReorderWindow m_window;  // guarded by m_windowMutex, except its atomic counts

    mutable std::mutex m_sizeMutex;
    VideoDisplayDelegate::Size m_videoSize{320, 240};   // guarded by m_sizeMutex
    VideoDisplayDelegate::Size m_outputSize{320, 240};  // guarded by m_sizeMutex
    double m_interval = 0.067;                          // guarded by m_sizeMutex

    std::atomic<std::int32_t> m_accStatus{0};
    std::atomic<bool> m_enableIgnoresCheck{true};
    std::atomic<bool> m_shouldDiscard{true};
    std::atomic<std::uint32_t> m_syncTimestamp{0};
    std::atomic<std::int32_t> m_exitCode{0};
    std::atomic<bool> m_hasCodec{false};
    // Set by the resting decoder loop; whoever clears it wakes the loop.
    std::atomic<bool> m_idle{false};
    std::atomic<std::uint64_t> m_rest{0};        // one per rest, so that a late wake does nothing
    std::atomic<std::int64_t> m_notBefore{0};    // ms on the clock: no step of the rest before it
    std::atomic<bool> m_flushArmed{false};       // the rest has its flush timed
    std::atomic<std::int64_t> m_fillAskedAt{0};  // ms on the clock: the download's last fill request
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_taken{0};
    std::atomic<std::uint64_t> m_discarded{0};
    std::atomic<std::uint64_t> m_keySkipped{0};
    std::atomic<std::uint64_t> m_noPicture{0};
    std::atomic<std::uint64_t> m_refused{0};
    std::atomic<std::uint64_t> m_pushed{0};
    std::atomic<std::uint64_t> m_oversized{0};

    std::mutex m_runMutex;
    bool m_decoding = false;  // guarded by m_runMutex

    // Decoder loop only.
    std::unique_ptr<FrameCodec> m_codec;
    bool m_needIgnores = false;
    std::uint32_t m_lastDecodedSeq = UINT32_MAX;
    std::int32_t m_discardCount = kStartupDiscard;
    std::int32_t m_fillWaitSteps = 0;
    platform::TimerId m_step;

    // The decoder loop may outlive the decoder.
    platform::Liveness m_liveness;
};

}  // namespace video
