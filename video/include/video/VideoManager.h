#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/ChannelDelegate.h"
#include "core/SessionObjects.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "video/StreamFrameExtractor.h"
#include "video/StreamSource.h"
#include "video/SyncAudioVideo.h"
#include "video/VideoDecoder.h"
#include "video/VideoViewDelegate.h"
#include "video/VoiceSync.h"
#include "video/http_cdn_connection.h"

namespace core {
class InterfaceManager;
}

namespace video {

// Posted on the main loop each time the decoder has opened a codec for a stream; the payload is
// the decoder (std::shared_ptr<VideoDecoder>), whose video_size() is the picture's size.
inline constexpr const char* kRVVideoCodecStatueBeginNotification = "kRVVideoCodecStatueBeginNotification";

// What the live-video manager runs on and asks of the room around it.
struct VideoManagerEnvironment {
    platform::Loop& mainLoop;
    platform::NotificationCenter& notifications;
    StreamSource& source;
    const platform::Reachability& reachability;
    // The room's stream URL, asked at each play (main loop).
    std::function<std::string()> videoUrl;
    // The voice session to keep step with, called at each synchronisation tick on the display loop
    // (so it must be safe from there); none without one. The room's session owner hands in one that
    // follows the room's current voice session.
    std::shared_ptr<VoiceSync> voiceSync;
    // The process-wide channel delegate that asks the user about the mobile network (main loop).
    std::function<core::ChannelDelegate*()> channelDelegate;
    // Makes the display loop at each play; a thread "video_player" of its own when empty.
    std::function<std::shared_ptr<platform::Loop>()> makeDisplayLoop;
    // The decoder's and the download's loops; threads "decoder" and "cdn_download" when none.
    std::shared_ptr<platform::Loop> decodeLoop;
    std::shared_ptr<platform::Loop> downloadLoop;
    // The largest picture decoded; a stream announcing a larger one shows nothing new.
    PictureBound pictureBound{};
    // H.264 over libavcodec within the picture bound when empty.
    CodecFactory codecs{};
};

// The locator's channel delegate.
[[nodiscard]] std::function<core::ChannelDelegate*()> channelDelegateOfLocator(
    core::InterfaceManager& locator);

// The controller of one room's live video: it owns the stream download, the frame extractor, the
// decoder with its queues and the display loop that paces the pictures and keeps them in step with
// the voice, and tells the player view what to show.
// Threads: play, stop, shutdown, start and the view run on the main loop; the display step, the
// synchronisation tick and the fields they share (the display interval, the last time stamp shown,
// the estimator) live on the display loop only; the decoder and the download call in from their
// own loops.
class VideoManager final : public core::IVideoManager,
                           public core::ChannelAsker,
                           private VideoDisplayDelegate,
                           private SyncTarget {
public:
    static constexpr float kStartSpeed = 0.067F;
    static constexpr std::int32_t kFirstInterval = 67;
    static constexpr std::uint32_t kNoFrameTime = 0xFFFFFFFFu;
    // Causes of a stop.
    static constexpr std::int32_t kCauseStop = 0;
    static constexpr std::int32_t kCauseMobileOff = 2;
    static constexpr std::int32_t kCauseChannelLost = 3;
    // The break-down code that means the mobile network is not to be used.
    static constexpr int kBreakDownNoMobile = -3;

    explicit VideoManager(VideoManagerEnvironment environment);
    ~VideoManager() override;
    VideoManager(const VideoManager&) = delete;
    VideoManager& operator=(const VideoManager&) = delete;

    // Main loop.
    void start(std::uint32_t uin);
    void play();
    void shutdown(std::int32_t cause) override;
    void stop() { shutdown(kCauseStop); }
    void pause() {}
    // The synchronisation runs on the display loop: called from elsewhere they are posted there.
    // While idle there is nothing to keep in step, and play starts it anyway.
    void startSync();
    void stopSync();
    [[nodiscard]] std::uint32_t getUin() const override { return m_uin.load(); }
    [[nodiscard]] VideoViewDelegate* delegate() const { return m_delegate; }
    // Not owned: the view outlives the manager or is unset first.
    void setDelegate(VideoViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] bool isPlaying() const { return !m_done.load(); }

    // Answers yes at once; the channel delegate hears the question on the main loop, which is
    // waited for. Not for the pipeline's own loops, which the main loop waits for when it stops.
    bool askChannelSupportWWAN();
    int channelType() override { return core::kChannelTypeVideo; }
    [[nodiscard]] std::optional<platform::LivenessToken> askerLife() const override {
        return m_liveness.token();
    }

    // Display and synchronisation.
    void displayNextFrame();
    bool getCurrentFrameTime(std::uint32_t& timestamp) override;
    [[nodiscard]] std::int32_t getFrameCount() override;
    void setActTime(std::int32_t status) override;
    void analysisSpeed(std::int32_t diff) override;
    [[nodiscard]] float getFrameInterval() const;
    // The size pictures are made at until a stream's metadata gives its own.
    std::optional<VideoDisplayDelegate::Size> getDisplaySize() override { return Size{640, 480}; }

    // Display loop: the display interval, the last time stamp shown and the estimator (none while
    // the synchronisation is stopped).
    [[nodiscard]] float speed() const { return m_speed; }
    [[nodiscard]] std::uint32_t lastFrameTime() const { return m_lastFrameTime; }
    [[nodiscard]] const VideoSpeedAnalysis* speedAnalysis() const { return m_speedAnalysis.get(); }
    [[nodiscard]] bool isSyncRunning() const { return m_sync.isRunning(); }

    [[nodiscard]] const std::shared_ptr<VideoDecoder>& decoder() const { return m_decoder; }
    [[nodiscard]] http_cdn_connection& cdn_conn() { return *m_connection; }
    [[nodiscard]] const std::shared_ptr<StreamFrameExtractor>& streamExtractor() const { return m_extractor; }
    // The exit code the decoder closed its last codec with.
    [[nodiscard]] std::int32_t lastExitCode() const { return m_lastExitCode.load(); }
    // Pictures taken for display since construction.
    [[nodiscard]] std::uint64_t shownFrames() const { return m_shownFrames.load(); }

private:
    class DownloadChannel;

    // VideoDisplayDelegate, from the decoder's and the download's loops.
    void onPrepared(VideoDecoder& decoder) override;
    void onFlush() override;
    void onCompleted(int code) override;
    // SyncTarget.
    VoiceSync* voiceSync() override;

    void startDisplay();
    void stopDisplay();
    void stopPipeline();
    void startSyncHere();
    void stopSyncHere();
    void scheduleDisplayStep();
    void showPicture(std::shared_ptr<const VideoImage> picture);
    void deliverPicture();
    void onBreakDown(int code);

    VideoManagerEnvironment m_env;
    std::shared_ptr<platform::Loop> m_decodeLoop;
    std::shared_ptr<platform::Loop> m_downloadLoop;
    std::shared_ptr<StreamFrameExtractor> m_extractor;
    std::shared_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<http_cdn_connection> m_connection;
    std::shared_ptr<DownloadChannel> m_channel;

    // Main loop.
    VideoViewDelegate* m_delegate = nullptr;
    std::shared_ptr<platform::Loop> m_displayLoop;

    std::atomic<bool> m_done{true};
    // One per play (written on the main loop), so that nothing of an earlier play shows.
    std::atomic<std::uint64_t> m_play{0};
    std::atomic<std::uint32_t> m_uin{0};
    std::atomic<std::int32_t> m_lastExitCode{0};
    std::atomic<std::uint64_t> m_shownFrames{0};

    // Display loop.
    platform::Loop* m_here = nullptr;  // the display loop, as its own tasks see it
    float m_speed = kStartSpeed;
    std::uint32_t m_lastFrameTime = kNoFrameTime;
    std::uint64_t m_displayPlay = 0;
    std::unique_ptr<VideoSpeedAnalysis> m_speedAnalysis;
    SyncAudioVideo m_sync{*this};

    // The latest picture on its way to the main loop; a newer one replaces it.
    std::mutex m_pictureMutex;
    std::shared_ptr<const VideoImage> m_pendingPicture;  // guarded by m_pictureMutex
    std::uint64_t m_pendingPlay = 0;                     // guarded by m_pictureMutex

    // Tasks posted to other loops may come due after the manager is gone.
    platform::Liveness m_liveness;
};

}  // namespace video
