// The per-engine state that every node reaches: level meters, the test sound, the event link, the
// settings link, the node list and the microphone control.
//
// Threads: the links and the node list are set while the engine builds its graph, before its threads
// run. The meters, the test sound store and the event link are read and written from any thread, so
// each carries its own lock or is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "DatBuf.h"
#include "NodeRegistry.h"
#include "framework/AudioVolume.h"
#include "framework/EngineEvents.h"
#include "framework/EngineSettings.h"
#include "libCSys/SysTime.h"

class IMicControl;
class TNode;

class EngineContext {
    // Reads whichever clock the engine was given.
    class ClockLink final : public IClockSource {
    public:
        explicit ClockLink(IClockSource& clock) : m_target(&clock) {}
        std::uint32_t NowMs() override { return m_target.load(std::memory_order_acquire)->NowMs(); }
        void Use(IClockSource* clock) { m_target.store(clock, std::memory_order_release); }

    private:
        std::atomic<IClockSource*> m_target;
    };

public:
    static constexpr int kChannelMeters = 4;
    // Descriptors of the context's own buffer pool.
    static constexpr int kPoolDescriptors = 2;

    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Drops the buffer pool and the node list and makes a new pool. -1 when the pool could not be
    // made.
    int Prepare();
    // Drops the pool and the node list.
    void Release();

    // First node of the list of every registered node; used by TNode::FindNode and node insertion.
    TNode* GetNodeList() const { return m_nodes.Head(); }
    void SetNodeList(TNode* head) { m_nodes.SetHead(head); }
    NodeRegistry& Nodes() { return m_nodes; }

    // --- Clocks ---
    // The engine's monotonic clock, for every interval and arrival time, and its wall clock, for
    // the capture times that peers compare with their own. Null gives the system's. The references
    // stay valid across SetClocks, so nodes may keep them.
    void SetClocks(IClockSource* clock, IClockSource* wallClock) {
        m_clock.Use(clock != nullptr ? clock : &SysMonotonicClock());
        m_wallClock.Use(wallClock != nullptr ? wallClock : &SysWallClock());
    }
    IClockSource& Clock() { return m_clock; }
    IClockSource& WallClock() { return m_wallClock; }

    // --- Settings link and level meters ---
    // The engine's settings; null until the engine links them.
    EngineSettings* GetSettings() const { return m_settings.load(std::memory_order_acquire); }
    void SetSettings(EngineSettings* settings) { m_settings.store(settings, std::memory_order_release); }
    CAudioVolume& MicMeter() { return m_micMeter; }
    // The meter of playback channel 0 to 3; null for any other channel.
    CAudioVolume* ChannelMeter(int channel) {
        return channel >= 0 && channel < kChannelMeters ? &m_channelMeters[channel] : nullptr;
    }
    // The loudest channel meter times the level factor. -1 for a null out.
    int GetPlayLevel(std::uint32_t* out);
    float GetLevelFactor() const { return m_levelFactor; }
    // The volume as the speaker control last set it.
    void SetVolumeCopy(int volume) { m_volume.store(volume, std::memory_order_relaxed); }
    int GetVolumeCopy() const { return m_volume.load(std::memory_order_relaxed); }

    // --- Test sound ---
    // Keeps a copy of len bytes in place of the old sound; nothing for null bytes or len <= 0.
    void StoreTestSound(const std::uint8_t* bytes, int len);
    // The sound stored now, data and length together; null when none is stored.
    std::shared_ptr<const std::vector<std::uint8_t>> GetTestSound() const;

    // The engine's microphone control; null until the engine links it.
    IMicControl* GetMicControl() const { return m_micControl; }
    void SetMicControl(IMicControl* control) { m_micControl = control; }

    // --- Event link ---
    // The sink that the nodes' events go to (the engine's own); null until the engine links it.
    void SetEventLink(IEngineEventSink* sink) { m_eventLink.store(sink, std::memory_order_release); }
    IEngineEventSink* GetEventLink() const { return m_eventLink.load(std::memory_order_acquire); }
    // The event link's result, or -1 without a link. Nodes call it on their own threads.
    int FireEvent(int event, int param1, int param2) {
        IEngineEventSink* sink = GetEventLink();
        return sink != nullptr ? sink->HandleEngineEvent(event, param1, param2) : -1;
    }
    // Packets the packer could not write (a first frame too long for its length field). The capture
    // chain counts; anyone reads.
    void CountDroppedPacket() { m_droppedPackets.fetch_add(1, std::memory_order_relaxed); }
    [[nodiscard]] std::uint32_t DroppedPackets() const {
        return m_droppedPackets.load(std::memory_order_relaxed);
    }

    // The statistics report hook: nodes offer texts with a report id; this system keeps none.
    void ReportStat(int /*reportId*/, const char* /*text*/) {}

private:
    NodeRegistry m_nodes;
    ClockLink m_clock{SysMonotonicClock()};
    ClockLink m_wallClock{SysWallClock()};

    std::atomic<EngineSettings*> m_settings{nullptr};
    CAudioVolume m_micMeter;
    CAudioVolume m_channelMeters[kChannelMeters];
    const float m_levelFactor = 1.0F;
    std::atomic<int> m_volume{0};
    std::atomic<std::uint32_t> m_droppedPackets{0};

    mutable std::mutex m_testSoundMutex;  // guards m_testSound
    std::shared_ptr<const std::vector<std::uint8_t>> m_testSound;

    CRefPtr<CDatBufAlloc> m_bufAlloc;
    IMicControl* m_micControl = nullptr;
    std::atomic<IEngineEventSink*> m_eventLink{nullptr};
};

// The engine's monotonic time for a node bound to context; the system's for one without a context.
inline std::uint32_t EngineNowMs(EngineContext* context) {
    return context != nullptr ? context->Clock().NowMs() : SysGetTickMs();
}
