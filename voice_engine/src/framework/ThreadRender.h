// The render thread: every 20 ms it applies the queued commands to the receive chain and the four
// playback chains, pulls
// frames from the jitter nodes through the decoders into the play mixer while the renderer wants
// data, has the device mix its render channels ahead of the hardware stream, runs the periods of a
// stream that has no clock of its own, and then runs the capture graph once.
//
// Playback chains: CJitterEx i -> AutoDec i -> CPlayMix -> renderer. The jitter nodes belong to the
// engine (the receive path writes into them); this thread owns the decoders, the mixer and the
// renderer, which no other thread touches once it runs.
#pragma once

#include <array>
#include <memory>

#include "framework/AudRnd.h"
#include "framework/AutoDec.h"
#include "framework/CJitterEx.h"
#include "framework/EngineThread.h"
#include "framework/JitterPeers.h"
#include "framework/PlayMix.h"

class EngineContext;
class IAudioDevice;
class RecvProc;
class ThreadCapture;

class ThreadRender final : public CEngineThread {
public:
    static constexpr unsigned kTickMs = 20;
    static constexpr int kChannels = 4;
    static constexpr int kMaxRounds = 10;
    // 400 ms: twice what the renderer holds ahead of the stream (200 ms, counting what the device
    // mixed ahead, and the frame that crosses it), so that what the last frame left has played
    // before the stream sleeps. Each tick past that would only play the renderer's silence, and a
    // wake-up costs about as much as decoding a frame.
    static constexpr int kQuietTicksBeforeSleep = 20;

    ThreadRender();
    ~ThreadRender() override;

    void SetContext(EngineContext* context) { m_context = context; }
    // The device whose render rings a jitter reset empties; null for none. Only while stopped.
    void SetAudioDevice(IAudioDevice* device) { m_device = device; }
    // The engine's four jitter nodes; not owned.
    void SetJitterNodes(const std::array<CJitterEx*, kChannels>& nodes) { m_jitter = nodes; }
    // The receive processor whose queued commands each tick applies; null for none. Only while
    // stopped.
    void SetRecvProc(RecvProc* recv) { m_recv = recv; }
    // The capture graph the thread runs after its mixing; null for none. Only while stopped.
    void SetCapture(ThreadCapture* capture) { m_capture = capture; }
    // Builds the playback chains on a new renderer. -1 without a context or with a jitter node
    // missing.
    int Init();
    // Stops and deletes the renderer; 0.
    int Uninit();

    // The renderers' factories, for tests that replace the platform's.
    RenderFactoryList& Factories() { return m_factories; }
    // The mixing rounds of the last tick.
    [[nodiscard]] int LastRounds() const { return m_lastRounds; }
    // For tests and diagnostics only, while the thread is stopped or from inside a tick.
    CAudRnd* GetRenderer() const { return m_renderer.get(); }
    CPlayMix& GetMixer() { return m_mixer; }
    AutoDec& GetDecoder(int channel) { return m_decoders[static_cast<std::size_t>(channel)]; }

protected:
    // Until the engine's settings say it is started.
    bool WaitingToBegin() override;
    // Without a renderer nothing is mixed or captured.
    bool CanRun() override { return m_renderer != nullptr; }
    // False while nothing has played for kQuietTicksBeforeSleep ticks and nothing is captured, on a
    // device whose stream runs from this tick: the microphone is off, every jitter node is idle and
    // no command waits. A tick would then only mix silence for a stream that plays it, so the thread
    // and the stream sleep until the receive processor wakes it with a frame or a command, or a
    // command is queued for it or the capture graph. A hardware stream keeps its own pace and fills
    // the capture ring, which the ticks must keep draining, so its thread never sleeps.
    bool HasTimedWork() override;
    void Tick() override;
    // Applies what is still queued for the playback and capture chains (so no setter's command is
    // lost at a stop), resets every jitter node and stops the renderer.
    void AfterLoop() override;

private:
    // What the jitter nodes ask of the renderer: its buffer level, also from the statistics
    // caller's thread, and the emptying of the device's render rings.
    class RendererLink final : public IJitterRenderer {
    public:
        explicit RendererLink(ThreadRender& owner) : m_owner(owner) {}
        bool IsBufferLow() override;
        int GetPlayDelay() override;
        void ClearRender() override;

    private:
        ThreadRender& m_owner;
    };
    // The mixer's input of the channel being pulled.
    class MixerLink final : public IJitterMixer {
    public:
        explicit MixerLink(CPlayMix& mixer) : m_mixer(mixer) {}
        bool IsNeedFillData() override { return m_mixer.IsNeedFillData(); }

    private:
        CPlayMix& m_mixer;
    };

    void DrainCommands();
    // The mixing rounds of one tick; returns how many ran.
    int MixRounds();
    bool AllJitterIdle() const;

    EngineContext* m_context = nullptr;
    IAudioDevice* m_device = nullptr;
    std::array<AutoDec, kChannels> m_decoders;
    std::unique_ptr<CAudRnd> m_renderer;
    std::array<CJitterEx*, kChannels> m_jitter{};
    CPlayMix m_mixer;
    ThreadCapture* m_capture = nullptr;
    RecvProc* m_recv = nullptr;
    RendererLink m_rendererLink{*this};
    MixerLink m_mixerLink{m_mixer};
    RenderFactoryList m_factories;
    int m_lastRounds = 0;
    int m_quietTicks = 0;  // ticks since a jitter node last held or played a frame, up to the limit
};
