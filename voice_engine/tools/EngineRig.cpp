/*
 * Runs voice engines in simulated time, with all engines sharing one manual clock. A tick moves
 * the clock, calls the hooks, steps every device and only then steps the engines. Ownership is a
 * chain: the engine takes the backend and the backend takes the microphone, so the destructor
 * destroys just the engines and the other pointers are borrowed.
 */
#include "EngineRig.h"

#include "ISpeechEngine.h"

namespace voicelab {

std::int16_t ScriptedMic::At(std::uint64_t frame) const {
    // Also keeps the modulo below from dividing by zero.
    if (m_mono.empty()) {
        return 0;
    }
    if (m_loop) {
        return m_mono[frame % m_mono.size()];
    }
    return frame < m_mono.size() ? m_mono[frame] : std::int16_t{0};
}

void ScriptedMic::Fill(std::int16_t* out, int frames) {
    for (int f = 0; f < frames; ++f) {
        const std::int16_t sample = At(m_position++);
        out[2 * f] = sample;
        out[2 * f + 1] = sample;
    }
}

EngineRig::EngineRig(std::uint32_t startMs) : m_clock(startMs) {}

EngineRig::~EngineRig() {
    for (Member& member : m_members) {
        DestroySpeechEngine(member.engine);
    }
}

int EngineRig::AddEngine(std::vector<std::int16_t> mic, bool loopMic) {
    std::unique_ptr<CVirtualAudioBackend> backend = CVirtualAudioBackend::Create();
    Member member;
    member.backend = backend.get();
    if (!mic.empty()) {
        auto source = std::make_unique<ScriptedMic>(std::move(mic), loopMic);
        member.mic = source.get();
        backend->SetSource(std::move(source));
    }
    member.engine = CreateSpeechEngine(EngineOptions{std::move(backend), ThreadMode::kStepped, &m_clock});
    member.engine->InitEngine();
    static_cast<void>(member.engine->Device().StartGraph());
    m_members.push_back(std::move(member));
    return static_cast<int>(m_members.size()) - 1;
}

void EngineRig::Tick() {
    m_clock.Advance(kTickMs);
    for (const auto& hook : m_hooks) {
        hook();
    }
    // Derived from the tick count, not from frames consumed: tick 3 starts at frame 2880 even if
    // the stream stood still before.
    const std::uint64_t frame = m_ticks * kTickFrames;
    for (Member& member : m_members) {
        if (member.mic != nullptr) {
            member.mic->SetPosition(frame);
        }
        const int ran = member.backend->Step(kTickFrames);
        std::vector<std::int16_t> played = member.backend->TakeRecording();
        if (m_keepOutput) {
            // A stopped stream still adds 960 stereo frames of silence, so an output index keeps
            // mapping to rig time.
            if (ran == 0) {
                played.assign(static_cast<std::size_t>(kTickFrames) * 2, 0);
            }
            member.output.insert(member.output.end(), played.begin(), played.end());
        }
    }
    ++m_ticks;
    for (Member& member : m_members) {
        member.engine->StepRender();
        // m_ticks is already incremented, so the utility step falls on the second, fourth and
        // later even ticks.
        if (m_ticks % 2 == 0) {
            member.engine->StepUtil();
        }
    }
}

void EngineRig::RunMs(int ms) {
    // A remainder below one tick is dropped: 50 ms runs two ticks.
    for (int t = 0; t < ms / kTickMs; ++t) {
        Tick();
    }
}

}  // namespace voicelab
