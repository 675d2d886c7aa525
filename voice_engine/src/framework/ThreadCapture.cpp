/*
 * Moves audio from the capture sources to the network, one pass at a time. Init hands the context
 * and owner pointers to the nodes and links them, so both must be set before it. In Run each
 * active source pushes frames through its own converter towards one shared mixer, and EndCycle
 * closes the round once the sources have been read. Queued records are applied ahead of the
 * reading and can change, through two flags, which sources take part.
 */
#include "framework/ThreadCapture.h"

#include <initializer_list>

#include "framework/EngineContext.h"

// The sources must go first: m_sources is declared ahead of the nodes they link to, and members
// are destroyed in reverse order, so without Uninit the sources would outlive their link targets.
ThreadCapture::~ThreadCapture() {
    Uninit();
    m_commands.Clear();
}

CAudCap* ThreadCapture::GetSource(int slot) const {
    return slot >= 0 && slot < kSourceSlots ? m_sources[slot].get() : nullptr;
}

CAudCap* ThreadCapture::GetActive(int index) const {
    return index >= 0 && index < 2 ? m_active[index] : nullptr;
}

// The slot must hold a source, as its pointer is used unchecked. Slot 0 passes through the
// microphone processing; the other slots go from their converter straight to the mixer.
void ThreadCapture::BuildSource(int slot) {
    CAudCap* source = m_sources[slot].get();
    CResamplePrep& prep = m_prep[slot];
    source->SetContext(m_context);
    source->SetOwner(m_owner);
    prep.SetOwner(m_owner);
    source->Register(source);
    source->ResetSize(kNodeBlockSize);
    source->Link(0, &prep);
    source->SetIndex(slot);
    prep.SetContext(m_context);
    prep.Register(&prep);
    prep.ResetSize(kNodeBlockSize);
    prep.SetIndex(slot);
    if (slot == 0) {
        prep.Link(0, &m_micProcess);
        m_micProcess.SetContext(m_context);
        m_micProcess.SetOwner(m_owner);
        m_micProcess.Register(&m_micProcess);
        m_micProcess.Link(0, &m_capMix);
        m_micProcess.SetIndex(0);
    } else {
        prep.Link(0, &m_capMix);
    }
}

int ThreadCapture::Init() {
    Uninit();
    m_sources[0] = m_factories.Create();
    m_flagA = false;
    m_flagB = false;
    SelectSources();
    for (int slot = 0; slot < kSourceSlots; ++slot) {
        if (m_sources[slot]) {
            BuildSource(slot);
        }
    }
    for (TNode* node : std::initializer_list<TNode*>{&m_capMix, &m_encoder, &m_pack, &m_netSink}) {
        node->SetOwner(m_owner);
    }
    m_capMix.SetContext(m_context);
    m_capMix.ResetSize(kNodeBlockSize);
    m_capMix.SetIndex(0);
    m_capMix.Link(0, &m_encoder);
    m_encoder.SetContext(m_context);
    m_encoder.ResetSize(kNodeBlockSize);
    m_encoder.SetIndex(0);
    m_encoder.Link(0, &m_pack);
    m_pack.SetContext(m_context);
    m_pack.SetIndex(0);
    m_pack.Link(0, &m_netSink);
    m_netSink.SetContext(m_context);
    m_netSink.SetIndex(0);
    // The chain is linked by now, so records queued before Init can travel down it, and they are
    // applied before the sources are initialised.
    DrainCommands();
    for (auto& source : m_sources) {
        if (source) {
            source->Init();
        }
    }
    return 0;
}

int ThreadCapture::Uninit() {
    for (auto& source : m_sources) {
        if (source) {
            source->UnInit();
            source.reset();
        }
    }
    m_active[0] = nullptr;
    m_active[1] = nullptr;
    return 0;
}

int ThreadCapture::Start() {
    for (CAudCap* source : m_active) {
        if (source != nullptr) {
            source->Start();
        }
    }
    m_running.store(true, std::memory_order_relaxed);
    return 0;
}

int ThreadCapture::Stop() {
    m_running.store(false, std::memory_order_relaxed);
    for (CAudCap* source : m_active) {
        if (source != nullptr) {
            source->Stop();
        }
    }
    m_activeCount = 1;
    m_flagA = false;
    m_flagB = false;
    // Both flags are down, so this empties m_active[1]. Slot 0 stays active for a later Start; a
    // second source needs a new selection record.
    SelectSources();
    return 0;
}

int ThreadCapture::QueueCmd(CDatBuf* command) {
    return command != nullptr ? m_commands.QueueIn(command) : -1;
}

std::vector<CRefPtr<CDatBuf>> ThreadCapture::TakeQueued() {
    return DrainQueue(m_commands);
}

// B picks slot 1, A picks slot 2, and B wins if both flags are up. An empty slot leaves
// m_active[1] null while m_activeCount is 2, which is why the loops over m_active test the
// pointer.
void ThreadCapture::SelectSources() {
    const bool two = m_flagA || m_flagB;
    m_activeCount = two ? 2 : 1;
    if (m_active[0] == nullptr) {
        m_active[0] = m_sources[0].get();
    }
    CAudCap* second = nullptr;
    if (m_flagB) {
        second = m_sources[1].get();
    } else if (m_flagA) {
        second = m_sources[2].get();
    }
    if (m_active[1] != nullptr && m_active[1] != second) {
        m_active[1]->Stop();
    }
    m_active[1] = two ? second : nullptr;
}

bool ThreadCapture::HandleOwn(CDatBuf* command, const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_SET_FORMAT:
            // Slot 0 is left out because it is m_active[0] and gets the record from DrainCommands
            // after the true below; a slot outside the selection would otherwise miss it.
            for (int slot = 1; slot < kSourceSlots; ++slot) {
                if (m_sources[slot]) {
                    m_sources[slot]->DoCmd(command);
                }
            }
            return true;
        case ENG_EVT_SOURCE_B_CMD:
            if (m_sources[2]) {
                m_sources[2]->DoCmd(command);
            }
            return true;
        case ENG_EVT_SELECT_SOURCE_A:
            m_flagA = record.ParamByte() != 0;
            // Choosing one source lowers the other's flag even when the parameter is 0, so at most
            // one flag is up.
            m_flagB = false;
            SelectSources();
            return false;
        case ENG_EVT_SELECT_SOURCE_B:
            m_flagA = false;
            m_flagB = record.ParamByte() != 0;
            SelectSources();
            return false;
        default:
            return true;
    }
}

int ThreadCapture::DrainCommands() {
    CRefPtr<CDatBuf> command;
    while (m_commands.QueueOut(command) == 0) {
        const CommandRecord* record = GetCmd(command.Get());
        if (record == nullptr) {
            return -1;
        }
        if (HandleOwn(command.Get(), *record)) {
            for (int i = 0; i < m_activeCount; ++i) {
                if (m_active[i] != nullptr) {
                    m_active[i]->DoCmd(command.Get());
                }
            }
        }
        command.Reset();
    }
    return 0;
}

int ThreadCapture::Run() {
    const EngineSettings* settings = m_context != nullptr ? m_context->GetSettings() : nullptr;
    m_lastRounds = 0;
    if (settings == nullptr || settings->started.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    m_running.store(true, std::memory_order_relaxed);
    DrainCommands();
    // One source answering 2 is enough for another round. A source that keeps answering 2 is read
    // twice here and then waits for the next Run, so a backlog cannot hold the render thread.
    for (int round = 0; round < kMaxRounds; ++round) {
        bool more = false;
        for (int i = 0; i < m_activeCount; ++i) {
            if (m_active[i] != nullptr && m_active[i]->Process(nullptr) == 2) {
                more = true;
            }
        }
        // Tested after the reading, so with the microphone off the active sources are still read
        // once per pass, and m_lastRounds stays 0.
        if (settings->micOn.load(std::memory_order_relaxed) == 0) {
            // Switching the microphone off sends an end of stream into a cycle that no mixing
            // closes; left open, it would swallow the first frame once the microphone is back on.
            if (m_capMix.HasInput()) {
                m_capMix.EndCycle();
            }
            break;
        }
        m_capMix.EndCycle();
        ++m_lastRounds;
        if (!more) {
            break;
        }
    }
    return 0;
}
