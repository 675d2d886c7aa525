// Stepped engines on virtual sound devices under one manual clock: each Tick is 20 ms of engine
// time in which the clock moves, the simulated network delivers, every device runs its callbacks
// and every engine runs its render tick (and every second tick its utility tick). Nothing sleeps,
// so a minute of audio runs in seconds and every run is the same.
//
// The rig replaces the process clock while it exists; one rig at a time. Owner: the thread that
// creates it, which does all the stepping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libCSys/SysTime.h"
#include "libinterface/Engine.h"
#include "libinterface/VirtualAudioBackend.h"

namespace voicelab {

inline constexpr int kStreamFrameRate = 48000;
inline constexpr int kTickMs = 20;
inline constexpr int kTickFrames = kStreamFrameRate * kTickMs / 1000;

// The microphone's script at 48000 Hz mono, read by stream time: the rig sets the position before
// each step, so a stream that stops for a while does not shift what follows.
class ScriptedMic final : public IVirtualSource {
public:
    ScriptedMic(std::vector<std::int16_t> mono, bool loop) : m_mono(std::move(mono)), m_loop(loop) {}
    void Fill(std::int16_t* out, int frames) override;
    void SetPosition(std::uint64_t frame) { m_position = frame; }
    // The sample the microphone hears at a stream frame.
    [[nodiscard]] std::int16_t At(std::uint64_t frame) const;

private:
    std::vector<std::int16_t> m_mono;
    bool m_loop;
    std::uint64_t m_position = 0;
};

class EngineRig {
public:
    explicit EngineRig(std::uint32_t startMs = 100000);
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // A stepped engine made by the factory on a virtual device, initialised, its stream running
    // from now on so that its output lines up with the rig's time. mic: 48000 Hz mono, played in a
    // loop or once; empty for silence. Returns the engine's index.
    int AddEngine(std::vector<std::int16_t> mic = {}, bool loopMic = true);
    CEngine& Engine(int index) { return *m_members[static_cast<std::size_t>(index)].engine; }
    CVirtualAudioBackend& Backend(int index) { return *m_members[static_cast<std::size_t>(index)].backend; }
    // What the engine played since it was added: 48000 Hz stereo, one tick's frames per tick (zeros
    // while its stream was stopped).
    [[nodiscard]] const std::vector<std::int16_t>& Output(int index) const {
        return m_members[static_cast<std::size_t>(index)].output;
    }
    // Whether ticks keep the played audio (the benchmark does not).
    void KeepOutput(bool keep) { m_keepOutput = keep; }
    // Called at the start of each tick with the new time, before any device or engine runs: the
    // place to deliver simulated network traffic.
    void OnTick(std::function<void()> hook) { m_hooks.push_back(std::move(hook)); }

    void Tick();
    void RunMs(int ms);
    [[nodiscard]] std::uint32_t NowMs() { return m_clock.NowMs(); }
    // The engines' monotonic clock, which each tick advances.
    IClockSource& Clock() { return m_clock; }
    [[nodiscard]] std::uint64_t Ticks() const { return m_ticks; }

private:
    struct Member {
        CEngine* engine = nullptr;
        CVirtualAudioBackend* backend = nullptr;  // owned by the engine
        ScriptedMic* mic = nullptr;               // owned by the backend
        std::vector<std::int16_t> output;
    };

    CManualClock m_clock;
    std::vector<Member> m_members;
    std::vector<std::function<void()>> m_hooks;
    std::uint64_t m_ticks = 0;
    bool m_keepOutput = true;
};

}  // namespace voicelab
