/*
 * Gathers the buffers of one capture cycle into m_mix and forwards the result when the cycle ends.
 * Process stores a buffer as the running mix, adds it through Mix, or sends a leading end of
 * stream straight to link 0. EndCycle chooses the output from m_eosSeen and the mix's length and
 * flags, then clears them; without it, the next cycle's audio would be added to this one's.
 */
#include "framework/CapMix.h"

#include <algorithm>
#include <cstring>

#include "framework/EngineContext.h"
#include "libOSCpp/SysLog.h"

CapMix::CapMix() : TNode(kName), m_util(audioutil::GetAudioUtil()) {
    ENGINE_ASSERT(m_util != nullptr);
    ENGINE_ASSERT(CDatBuf::Create(m_mix) == 0);
}

CapMix::~CapMix() = default;

void CapMix::PassTo(int link, CDatBuf* buffer) {
    if (TNode* next = GetLink(link)) {
        next->Process(buffer);
    }
}

int CapMix::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return -1;
    }
    // Counting the end of stream as an input keeps a second one from being forwarded, and
    // m_eosSeen makes EndCycle discard whatever else the cycle brings.
    if ((buffer->GetFlags() & DBF_EOS) != 0 && m_inputs == 0) {
        PassTo(0, buffer);
        m_inputs = 1;
        m_eosSeen = true;
        return 0;
    }
    ++m_frameCounter;
    if (m_frameCounter % kReportEvery == 0 && m_micOn && GetContext() != nullptr) {
        GetContext()->FireEvent(kEventMicOutput, 2, 0);
    }
    // An empty first buffer is replaced by the next one; a later frame of another length is left
    // out but still counted.
    if (m_inputs == 0 || m_mix->GetLen() == 0) {
        buffer->CopyTo(m_mix.Get());
    } else if (buffer->GetLen() == m_mix->GetLen()) {
        Mix(*buffer);
    }
    ++m_inputs;
    return 0;
}

// If the helper fails, the mix keeps its earlier content.
void CapMix::Mix(const CDatBuf& input) {
    const std::span<std::uint8_t> sum = m_mix->View();
    const std::span<std::uint8_t> add = input.View();
    const std::size_t samples = sum.size() / 2;
    m_sum.resize(std::max(m_sum.size(), samples));
    m_add.resize(std::max(m_add.size(), samples));
    std::memcpy(m_sum.data(), sum.data(), 2 * samples);
    std::memcpy(m_add.data(), add.data(), 2 * samples);
    if (m_util->MixSamples(m_sum.data(), m_add.data(), static_cast<int>(2 * samples)) == 0) {
        std::memcpy(sum.data(), m_sum.data(), 2 * samples);
    }
}

void CapMix::EndCycle() {
    m_inputs = 0;
    if (m_eosSeen) {
        m_eosSeen = false;
    } else if (m_mix->GetLen() == 0 && m_mix->GetFlags() == 0) {
        if (GetLink(1) != nullptr) {
            if (CDatBuf* silence = Silence()) {
                PassTo(1, silence);
            }
        }
    } else {
        m_mix->SetFlags(m_mix->GetFlags() | DBF_TSO);
        PassTo(1, m_mix.Get());
        PassTo(0, m_mix.Get());
    }
    // The mix lets go of the source's block, which goes back to its pool.
    m_mix->SetBlk(nullptr, 0, 0);
    // A DBF_TSO left over from this cycle would send an empty next one down the output branch
    // instead of the silence branch.
    m_mix->SetFlags(0);
}

CDatBuf* CapMix::Silence() {
    if (!m_silence) {
        CRefPtr<CDatBuf> silence;
        CRefPtr<CDatBlk> block;
        if (CDatBuf::Create(silence) != 0 || CDatBlk::Create(block, kSilenceBytes) != 0) {
            return nullptr;
        }
        // At 48000 Hz with two channels of two-byte samples, 3840 bytes are 960 samples per
        // channel, or 20 ms.
        silence->SetBlk(block.Get(), 0, kSilenceBytes);
        silence->SetFormat(48000, 2);
        silence->SetFlags(DBF_SILENCE);
        // Kept only once complete, so a failed allocation is tried again at the next call.
        m_silence = std::move(silence);
    }
    return m_silence.Get();
}

int CapMix::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_ENABLE_MIC: {
            m_micOn = record.ParamByte() != 0;
            EngineLog(GeneralLog(), "[info] capmix enablemic %d\n", m_micOn ? 1 : 0);
            if (GetContext() != nullptr) {
                GetContext()->FireEvent(kEventMicOutput, m_micOn ? 1 : 0, 0);
            }
            EngineLog(FrameworkLog(),
                      "framework| CapMix(%p).DoCmd ENG_EVT_ENABLE_MIC. NotifyEvent with m_bEnableOut = %s",
                      static_cast<void*>(this), m_micOn ? "true" : "false");
            return 0;
        }
        case ENG_EVT_SET_UID:
            m_uid = static_cast<std::uint32_t>(record.ParamInt());
            return 0;
        default:
            return -1;
    }
}
