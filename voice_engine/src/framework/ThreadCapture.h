// The owner of the capture graph: capture source -> CResamplePrep -> CMicDataProcess -> CapMix ->
// AutoEnc -> Pack -> NetSink.
//
// It has no thread of its own: the render thread calls Run once per tick, after its mixing. Its
// command queue takes records from any thread; Run applies them before it captures. Init, Uninit,
// Start and Stop are called by the engine while the render thread is stopped.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "BufAlloc.h"
#include "BufQueue.h"
#include "framework/AudCap.h"
#include "framework/AutoEnc.h"
#include "framework/CapMix.h"
#include "framework/MicDataProcess.h"
#include "framework/NetSink.h"
#include "framework/Pack.h"
#include "framework/ResamplePrep.h"

class EngineContext;
class IPacketTarget;

class ThreadCapture final : public BufAlloc {
public:
    static constexpr int kSourceSlots = 3;
    static constexpr int kMaxRounds = 2;
    static constexpr std::int32_t kNodeBlockSize = 10240;
    static constexpr int kFrameMs = 20;

    ThreadCapture() = default;
    ~ThreadCapture() override;

    void SetContext(EngineContext* context) { m_context = context; }
    // The owner of the thread that runs the capture passes (the render thread's); its nodes check it.
    // Before Init.
    void SetOwner(const ThreadOwner* owner) { m_owner = owner; }
    // Builds the chain on a new capture source, applies the commands queued so far and initialises
    // the sources; 0.
    int Init();
    // Uninitialises and deletes the sources; 0.
    int Uninit();
    // Starts the active sources; 0.
    int Start();
    // Stops the active sources and drops the secondary selection; queued commands stay; 0.
    int Stop();
    // -1 for null or a full queue.
    [[nodiscard]] int QueueCmd(CDatBuf* command);
    // Where NetSink loops packets back; -1 for null.
    int SetLoopTarget(IPacketTarget* target) { return m_netSink.SetLoopTarget(target); }
    // One capture pass, from the render thread: nothing while the engine is not started; else the
    // queued commands, then at most kMaxRounds rounds of reading the sources and mixing while the
    // microphone is on and a source says more is waiting.
    int Run();
    // Applies the queued records in order; -1 when a buffer that is not a record ended the drain
    // (it and the rest stay queued).
    int DrainCommands();

    // The capture sources' factories, for tests that replace the platform's.
    CaptureFactoryList& Factories() { return m_factories; }
    [[nodiscard]] int QueuedCount() const { return m_commands.GetCount(); }
    std::vector<CRefPtr<CDatBuf>> TakeQueued();
    // The last Run's capture rounds (0 when the microphone was off).
    [[nodiscard]] int LastRounds() const { return m_lastRounds; }

    // The graph's nodes; for tests and diagnostics only, while the render thread is stopped.
    CAudCap* GetSource(int slot) const;
    CAudCap* GetActive(int index) const;
    CResamplePrep& GetResamplePrep(int slot) { return m_prep[slot]; }
    CMicDataProcess& GetMicDataProcess() { return m_micProcess; }
    CapMix& GetCapMix() { return m_capMix; }
    AutoEnc& GetAutoEnc() { return m_encoder; }
    Pack& GetPack() { return m_pack; }
    NetSink& GetNetSink() { return m_netSink; }

private:
    void BuildSource(int slot);
    // The active sources from the selection flags.
    void SelectSources();
    // The thread's own handling of a record; false when it goes no further.
    bool HandleOwn(CDatBuf* command, const CommandRecord& record);

    std::atomic<bool> m_running{false};
    CSafeBufQueue m_commands;
    EngineContext* m_context = nullptr;
    const ThreadOwner* m_owner = nullptr;
    int m_activeCount = 1;
    std::unique_ptr<CAudCap> m_sources[kSourceSlots];
    CAudCap* m_active[2] = {};
    CResamplePrep m_prep[kSourceSlots];
    CapMix m_capMix;
    AutoEnc m_encoder;
    Pack m_pack;
    NetSink m_netSink;
    CMicDataProcess m_micProcess;
    bool m_flagA = false;
    bool m_flagB = false;
    int m_lastRounds = 0;
    CaptureFactoryList m_factories;
};
