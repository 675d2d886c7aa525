/*
 * Pulls playback audio on the render thread's tick. MixRounds names a channel to the mixer, has
 * that channel's jitter node push a frame through its decoder, and closes the round when the four
 * channels have been asked. The device then mixes, and the capture pass comes last. m_quietTicks
 * counts idle ticks, from which HasTimedWork decides whether the thread may sleep. The mixing uses
 * the renderer unchecked, so Init must have made one before the loop runs.
 */
#include "framework/ThreadRender.h"

#include <algorithm>

#include "framework/AudioDevice.h"
#include "framework/EngineContext.h"
#include "framework/RecvProc.h"
#include "framework/ThreadCapture.h"

ThreadRender::ThreadRender() : CEngineThread(kTickMs) {
    SetName("voice render");
}

// The thread is stopped before the renderer goes, as a running tick would still use it.
ThreadRender::~ThreadRender() {
    Stop();
    Uninit();
}

// Without a renderer the buffer counts as low and, in GetPlayDelay, the delay as 0.
bool ThreadRender::RendererLink::IsBufferLow() {
    CAudRnd* renderer = m_owner.m_renderer.get();
    return renderer == nullptr || renderer->IsBufferLow();
}

int ThreadRender::RendererLink::GetPlayDelay() {
    CAudRnd* renderer = m_owner.m_renderer.get();
    // Before its first format the renderer holds nothing to measure.
    if (renderer == nullptr || renderer->GetPlayRate() == 0 || renderer->GetPlayChannels() == 0) {
        return 0;
    }
    return renderer->GetPlayDelay();
}

void ThreadRender::RendererLink::ClearRender() {
    if (m_owner.m_device != nullptr) {
        m_owner.m_device->ClearRender();
    }
}

int ThreadRender::Init() {
    if (m_context == nullptr) {
        return -1;
    }
    for (CJitterEx* jitter : m_jitter) {
        if (jitter == nullptr) {
            return -1;
        }
    }
    // Comes only after the checks, so a refused Init leaves a renderer that is already there in
    // place.
    Uninit();
    m_renderer = m_factories.Create();
    for (int i = 0; i < kChannels; ++i) {
        CJitterEx* jitter = m_jitter[static_cast<std::size_t>(i)];
        AutoDec& decoder = m_decoders[static_cast<std::size_t>(i)];
        if (jitter->GetContext() == nullptr) {
            jitter->SetContext(m_context);
        }
        jitter->Register(jitter);
        jitter->Link(0, &decoder);
        jitter->SetRenderer(&m_rendererLink);
        jitter->SetMixer(&m_mixerLink);
        jitter->SetIndex(i);
        decoder.SetContext(m_context);
        decoder.SetOwner(&Owner());
        decoder.Link(0, &m_mixer);
        decoder.SetIndex(i);
        decoder.ResetSize(AutoDec::kBlockSize);
    }
    m_mixer.Reset();
    m_mixer.SetContext(m_context);
    m_mixer.SetOwner(&Owner());
    m_mixer.SetIndex(0);
    if (m_renderer) {
        m_mixer.Link(0, m_renderer.get());
        m_renderer->SetContext(m_context);
        m_renderer->SetOwner(&Owner());
        m_renderer->SetIndex(0);
        m_renderer->Init();
    }
    return 0;
}

int ThreadRender::Uninit() {
    if (m_renderer) {
        m_renderer->Stop();
        m_renderer.reset();
    }
    return 0;
}

bool ThreadRender::WaitingToBegin() {
    const EngineSettings* settings = m_context != nullptr ? m_context->GetSettings() : nullptr;
    return settings == nullptr || settings->started.load(std::memory_order_relaxed) == 0;
}

void ThreadRender::Tick() {
    if (m_recv != nullptr) {
        m_recv->ApplyQueuedCommands();
    }
    DrainCommands();
    m_lastRounds = MixRounds();
    // Climbs to 20 and stays there, which at 20 ms a tick is the 400 ms of quiet; one tick that
    // ends with a busy jitter node sets it back to 0.
    m_quietTicks = AllJitterIdle() ? std::min(m_quietTicks + 1, kQuietTicksBeforeSleep) : 0;
    if (m_device != nullptr) {
        m_device->MixRender();
        // Before the capture graph, so that it reads the microphone's period in the same tick.
        m_device->RunDuePeriods();
    }
    if (m_capture != nullptr) {
        m_capture->Run();
    }
}

bool ThreadRender::HasTimedWork() {
    const EngineSettings* settings = m_context->GetSettings();
    if (m_device == nullptr || !m_device->RunsOnTicks() || settings == nullptr ||
        settings->micOn.load(std::memory_order_relaxed) != 0) {
        return true;
    }
    if ((m_recv != nullptr && m_recv->QueuedCount() != 0) ||
        (m_capture != nullptr && m_capture->QueuedCount() != 0)) {
        return true;
    }
    // The idle test is repeated because a frame may have arrived since the last tick counted,
    // while m_quietTicks still stands at its limit.
    return m_quietTicks < kQuietTicksBeforeSleep || !AllJitterIdle();
}

bool ThreadRender::AllJitterIdle() const {
    return std::all_of(m_jitter.begin(), m_jitter.end(), [](CJitterEx* jitter) { return jitter->IsIdle(); });
}

void ThreadRender::DrainCommands() {
    CRefPtr<CDatBuf> command;
    while (NextCommand(command) == 0) {
        if (GetCmd(command.Get()) == nullptr) {
            return;
        }
        for (CJitterEx* jitter : m_jitter) {
            jitter->DoCmd(command.Get());
        }
        // Comes once per record, after all four chains have had it, not once per chain.
        m_mixer.EndCommand();
        command.Reset();
    }
}

int ThreadRender::MixRounds() {
    int rounds = 0;
    // A round in which no channel played is still closed and counted, but it ends the loop, so
    // silence costs one round instead of ten. If one channel holds two frames and the renderer
    // keeps asking, rounds 1 and 2 play, round 3 finds nothing, and the result is 3.
    while (rounds < kMaxRounds) {
        m_mixer.SetCurChannel(-1);
        if (!m_renderer->IsNeedData()) {
            break;
        }
        ++rounds;
        bool played = false;
        for (int ch = 0; ch < kChannels; ++ch) {
            m_mixer.SetCurChannel(ch);
            if (m_jitter[static_cast<std::size_t>(ch)]->Process(nullptr) == 0) {
                played = true;
            }
        }
        m_mixer.MixEnd();
        if (!played) {
            break;
        }
    }
    m_mixer.SetCurChannel(-1);
    return rounds;
}

void ThreadRender::AfterLoop() {
    DrainCommands();
    if (m_capture != nullptr) {
        m_capture->DrainCommands();
    }
    for (CJitterEx* jitter : m_jitter) {
        jitter->Reset(CJitterEx::kResetRenderStop);
    }
    m_renderer->Stop();
}
