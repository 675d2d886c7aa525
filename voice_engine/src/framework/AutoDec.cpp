#include "framework/AutoDec.h"

#include <cstring>

#include "framework/EngineContext.h"
#include "libOSCpp/SysLog.h"

AutoDec::AutoDec() : AutoDec(CodecFactories{}) {}

AutoDec::AutoDec(const CodecFactories& factories) : TNode(kName) {
    ResetSize(kBlockSize);
    m_aac = CEAACPLUSDec::CreateDec(48000, 2, 32000, factories.decoder);
    m_opus16k = COPUSDec::CreateDec(16000, 1, 18000, factories.decoder);
    m_g718 = CITUG718Dec::CreateDec(8000, 1, 8000, factories.decoder);
    m_opus8k = COPUSDec::CreateDec(8000, 1, 18000, factories.decoder);
}

AutoDec::~AutoDec() = default;

int AutoDec::DoCmd(CDatBuf* command) {
    if (GetCmd(command) == nullptr) {
        return -1;
    }
    return PassCmd(command);
}

int AutoDec::PassOn(CDatBuf* buffer) {
    if (TNode* next = GetLink(0)) {
        next->Process(buffer);
    }
    return 0;
}

IDecBase* AutoDec::Choose(std::int32_t codecId, const CParStrmType& type) const {
    switch (codecId) {
        case kCodecIdOpus:
            return type.Details().sampleRate == 8000 ? m_opus8k.get() : m_opus16k.get();
        case kCodecIdG718:
            return m_g718.get();
        default:
            return m_aac.get();
    }
}

int AutoDec::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        EngineLog(GeneralLog(), "AUTODEC::data buf is null.\n");
        return PassOn(nullptr);
    }
    // An empty notice of the jitter node (nothing to play, still prefetching, end of stream) goes to
    // the mixer as it is: the mixer decides from its flags whether to fill silence.
    if (buffer->GetLen() == 0 && (buffer->GetFlags() & DBF_LOST) == 0) {
        return PassOn(buffer);
    }
    const CParStrmType* type = buffer->StrmType();
    if (type == nullptr) {
        return PassOn(nullptr);
    }
    if (type->GetCodecId() != m_codecId || m_current == nullptr) {
        m_codecId = type->GetCodecId();
        m_current = Choose(m_codecId, *type);
        m_current->Reset();
    }
    m_lastFlags = buffer->GetFlags();
    if ((m_lastFlags & DBF_EOS) != 0) {
        m_current->Reset();
        return 0;
    }
    if ((m_lastFlags & DBF_FIRST) != 0) {
        m_current->Reset();
    }
    if ((m_lastFlags & DBF_LOST) == 0) {
        buffer->SetFlags(m_lastFlags | DBF_TSO);
    }
    return DecodeAndPass(buffer);
}

int AutoDec::DecodeAndPass(CDatBuf* buffer) {
    // The output buffer comes first: a frame handed to the decoder must be taken out again.
    CRefPtr<CDatBuf> output;
    if (GetBuf(output) != 0) {
        return -1;
    }
    const int result = m_current->Decode(buffer);
    if (result != 0) {
        EngineLog(GeneralLog(), "[Info][AutoDec][ProcessInput] decode error %d\n", result);
    }
    output->SetFlags(buffer->GetFlags());
    std::uint32_t uidLow = 0;
    buffer->GetSource(&uidLow, nullptr);
    output->SetSource(uidLow, 0);

    const int channels = m_current->Channels();
    const int capacity = output->GetMaxLen();
    output->SetLen(capacity);
    std::uint8_t* pcm = output->View().data();
    int length = m_current->GetFrame(pcm, capacity);
    // Only whole samples of every channel keep the mixer aligned; anything else (the AAC+ decoder's
    // "not rebuilt" result of 1) plays as a silent frame.
    if (length <= 0 || length > capacity || length % (channels * 2) != 0) {
        length = m_current->FrameBytes();
        std::memset(pcm, 0, static_cast<std::size_t>(length));
    }
    output->SetLen(length);
    output->SetFormat(m_current->SampleRate(), channels);

    if (GetContext() != nullptr) {
        if (CAudioVolume* meter = GetContext()->ChannelMeter(GetIndex())) {
            meter->UpdateMeter(pcm, length);
        }
    }
    return PassOn(output.Get());
}
