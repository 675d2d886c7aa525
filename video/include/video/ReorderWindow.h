#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "video/JitterBuffer.h"
#include "video/VideoFrame.h"

namespace video {

// Puts the frames of a stream back in sequence order before the decoder takes them. A frame with
// sequence number s lives in slot s mod 100; frames leave in order into the encoded-frame queue
// when the window shifts, when its room is used up, or when a frame arrives beyond its end. The
// window grows by 10 (up to 100) when frames come far ahead and shrinks again once whole runs
// arrive in order. Sequence numbers compare as plain unsigned numbers: streams do not wrap them.
// Used on the download's loop; the held count, the fill request and `ready` are also read (and the
// fill request set) by the decoder's thread.
class ReorderWindow {
public:
    static constexpr int kSlots = 100;
    static constexpr std::int32_t kMinSize = 30;
    static constexpr std::int32_t kMaxSize = 100;
    static constexpr std::int32_t kStep = 10;
    static constexpr std::uint32_t kReadyCount = 30;
    static constexpr int kAttempts = 4;

    // Receives the buffering percentage while the window fills up after a codec opening.
    using BufferingListener = std::function<void(int percent)>;

    explicit ReorderWindow(JitterBuffer<VideoFrame>& encoded, BufferingListener onBuffering = {});

    // Places one frame; frames are dropped while no codec is open, while a key frame is awaited
    // and when they come too late.
    void onFrameExtracted(VideoFramePtr frame);
    // The fill step: releases the in-order run at the start of the window and shrinks the window
    // after a long run.
    void fillJitter();

    // A codec was opened: the window is placed anew at the next key frame.
    void onCodecOpened();
    // The codec was closed: everything held is dropped and the window starts over. The queues are
    // the decoder's to clear.
    void reset();

    void setShouldReceive(bool on) { m_shouldReceive = on; }
    void requestFill() { m_needFill.store(true); }
    void clearReady() { m_ready.store(false); }

    [[nodiscard]] bool fillRequested() const { return m_needFill.load(); }
    [[nodiscard]] bool ready() const { return m_ready.load(); }
    [[nodiscard]] std::int32_t heldCount() const { return m_held.load(); }
    [[nodiscard]] std::uint32_t start() const { return m_start; }
    [[nodiscard]] std::int32_t size() const { return m_size; }
    [[nodiscard]] std::int32_t room() const { return m_room; }
    [[nodiscard]] std::uint32_t receivedCount() const { return m_received; }
    [[nodiscard]] bool needKeyFrame() const { return m_needKeyFrame; }
    // Frames given up for lost since construction.
    [[nodiscard]] std::uint64_t lostCount() const { return m_lost; }

private:
    void insert(VideoFramePtr frame);
    std::int32_t shift();
    void releaseAll();
    void release(std::uint32_t seq);
    VideoFramePtr& slot(std::uint32_t seq) { return m_slots[seq % kSlots]; }
    [[nodiscard]] bool holdsAny() const { return m_minSeq <= m_maxSeq; }

    JitterBuffer<VideoFrame>& m_encoded;
    BufferingListener m_onBuffering;

    std::array<VideoFramePtr, kSlots> m_slots{};
    std::uint32_t m_start = 0;
    std::int32_t m_size = kMinSize;
    std::int32_t m_room = 0;
    std::uint32_t m_minSeq = UINT32_MAX;
    std::uint32_t m_maxSeq = 0;
    std::atomic<std::int32_t> m_held{0};
    bool m_placed = false;
    bool m_needKeyFrame = false;
    bool m_shouldReceive = false;
    std::uint32_t m_received = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_needFill{false};
    int m_lastPercent = -1;
    std::uint64_t m_lost = 0;
};

}  // namespace video
