/*
 * Turns held packets into PCM through a codec that can be thrown away and built again. A caller
 * hands one packet to Decode and then calls GetFrame, which picks normal decoding or concealment
 * from the packet's flags, writes PCM or silence, and lets the packet go. The 20-ms adapters share
 * one GetFrame that delivers a full frame whatever the codec did, while the AAC+ adapter reports
 * failure through its result and rebuilds its codec by itself. Codec, state and held packet live
 * in the base class, and Reset is where the first two change together.
 */
#include "framework/DecAdapter.h"

#include <cstring>
#include <utility>

#include "libOSCpp/SysLog.h"

IDecBase::IDecBase(int codecType, int sampleRate, int channels, int bitRate, DecoderFactory factory)
    : m_codecType(codecType),
      m_sampleRate(sampleRate),
      m_channels(channels),
      m_bitRate(bitRate),
      m_factory(std::move(factory)) {
    // Runs in the body because it reads the format members and the factory, which must be
    // initialised first.
    Reset();
}

IDecBase::~IDecBase() = default;

int IDecBase::Decode(CDatBuf* frame) {
    if (frame == nullptr) {
        return -1;
    }
    // One GetFrame has to follow each accepted packet; a second Decode before it stops here.
    ENGINE_ASSERT(!m_held);
    m_held = CRefPtr<CDatBuf>(frame);
    return 0;
}

int IDecBase::Reset() {
    // The old codec goes before the new one is requested, so two never exist side by side. If the
    // build then fails, the adapter has no codec at all, and the broken state keeps GetFrame from
    // calling Codec().
    m_codec.reset();
    m_codec = BuildDecoder(m_factory, m_codecType, m_sampleRate, m_bitRate, m_channels);
    m_state = m_codec ? kStateUsable : kStateBroken;
    return m_codec ? 0 : -1;
}

// ---- 20-ms decoders ----

CFrameDecBase::CFrameDecBase(int codecType, int sampleRate, int channels, int bitRate, DecoderFactory factory)
    : IDecBase(codecType, sampleRate, channels, bitRate, std::move(factory)),
      m_samplesPerChannel(sampleRate / 50) {}

int CFrameDecBase::GetFrame(std::uint8_t* out, int outSize) {
    const int frameBytes = FrameBytes();
    ENGINE_ASSERT(out != nullptr && outSize >= frameBytes);
    std::memset(out, 0, static_cast<std::size_t>(frameBytes));
    CDatBuf* frame = Held();
    if (frame == nullptr || IsBroken()) {
        // A broken adapter also lets its packet go; otherwise the next Decode would hit the
        // assertion on m_held.
        ReleaseHeld();
        return frameBytes;
    }
    int pcmLength = outSize;
    bool decoded;
    // A lost packet whose codec cannot conceal takes the other branch and is decoded from whatever
    // bytes it carries.
    if ((frame->GetFlags() & DBF_LOST) != 0 && Codec()->CanConceal()) {
        // Null data with length 0 is the request for concealment.
        decoded = Codec()->Decode(nullptr, 0, out, &pcmLength);
    } else {
        const auto bytes = frame->View();
        decoded = Codec()->Decode(bytes.data(), static_cast<int>(bytes.size()), out, &pcmLength);
    }
    // A refused packet may have left partial output, so the frame is cleared again. For a short
    // one, take 48000 Hz stereo with a frame of 3840 bytes: a result of 3836 copies bytes 3832 to
    // 3835 into 3836 to 3839, while a result of 3000 clears the last 840 bytes.
    if (!decoded) {
        std::memset(out, 0, static_cast<std::size_t>(frameBytes));
    } else if (pcmLength == frameBytes - 4) {
        // A codec that leaves the last sample pair out would otherwise click on every frame.
        std::memcpy(out + frameBytes - 4, out + frameBytes - 8, 4);
    } else if (pcmLength >= 0 && pcmLength < frameBytes) {
        std::memset(out + pcmLength, 0, static_cast<std::size_t>(frameBytes - pcmLength));
    }
    ReleaseHeld();
    return frameBytes;
}

COPUSDec::COPUSDec(int sampleRate, int channels, int bitRate, DecoderFactory factory)
    : CFrameDecBase(audiocodec::kCodecTypeOpus, sampleRate, channels, bitRate, std::move(factory)) {}

std::unique_ptr<COPUSDec> COPUSDec::CreateDec(int sampleRate, int channels, int bitRate,
                                              DecoderFactory factory) {
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<COPUSDec>(new COPUSDec(sampleRate, channels, bitRate, std::move(factory)));
}

CITUG718Dec::CITUG718Dec(int sampleRate, int channels, int bitRate, DecoderFactory factory)
    : CFrameDecBase(audiocodec::kCodecTypeG718, sampleRate, channels, bitRate, std::move(factory)) {}

std::unique_ptr<CITUG718Dec> CITUG718Dec::CreateDec(int sampleRate, int channels, int bitRate,
                                                    DecoderFactory factory) {
    return std::unique_ptr<CITUG718Dec>(new CITUG718Dec(sampleRate, channels, bitRate, std::move(factory)));
}

// ---- AAC+ ----

CEAACPLUSDec::CEAACPLUSDec(int sampleRate, int channels, int bitRate, DecoderFactory factory)
    : IDecBase(audiocodec::kCodecTypeAacPlus, sampleRate, channels, bitRate, std::move(factory)) {}

std::unique_ptr<CEAACPLUSDec> CEAACPLUSDec::CreateDec(int sampleRate, int channels, int bitRate,
                                                      DecoderFactory factory) {
    return std::unique_ptr<CEAACPLUSDec>(new CEAACPLUSDec(sampleRate, channels, bitRate, std::move(factory)));
}

int CEAACPLUSDec::GetFrame(std::uint8_t* out, int outSize) {
    ENGINE_ASSERT(out != nullptr && outSize >= kFrameBytes);
    // The codec leaves the PCM untouched for a lost or refused frame: that frame plays as silence.
    std::memset(out, 0, kFrameBytes);
    CDatBuf* frame = Held();
    // With no packet held the flags are 0, which DecodeByFlags reports as a failure, so such a
    // call ends in the rebuild loop.
    const std::uint32_t flags = frame != nullptr ? frame->GetFlags() : 0;
    // DBF_FIRST is handled apart from the other flags: the rebuild drops the history of the
    // previous stream, then the same packet is decoded by its remaining flags.
    if ((flags & DBF_FIRST) != 0) {
        if (Reset() != 0) {
            EngineLog(GeneralLog(),
                      "[Error][CEAACPLUSDec::GetFrame]: DBF_FIRST received, failed to rebuild.\n");
        } else {
            EngineLog(GeneralLog(), "[Info][CEAACPLUSDec::GetFrame]: DBF_FIRST received, do flushing.\n");
        }
    }
    // Tested after DBF_FIRST, so that the first packet of a stream can bring a broken adapter
    // back.
    if (IsBroken()) {
        ReleaseHeld();
        return kResultNotRebuilt;
    }
    int pcmLength = kFrameBytes;
    const char* failure = nullptr;
    if (DecodeByFlags(flags, out, &pcmLength, &failure)) {
        ReleaseHeld();
        return pcmLength;
    }
    EngineLog(GeneralLog(), "%s", failure);
    std::memset(out, 0, kFrameBytes);
    // The frame goes in every case: a decoder that kept it would refuse the next one.
    ReleaseHeld();
    // Stops at the first rebuild that works. The result 0 then says that this frame gave no PCM
    // but the next one can be decoded.
    for (int attempt = 0; attempt < kRebuildTries; ++attempt) {
        const bool rebuilt = Reset() == 0;
        EngineLog(GeneralLog(), "[Info][CEAACPLUSDec::GetFrame]: Now reset decoder.\n");
        if (rebuilt) {
            return 0;
        }
    }
    EngineLog(GeneralLog(), "[Error][CEAACPLUSDec::GetFrame]: My god, failed to reset decoder!\n");
    return kResultNotRebuilt;
}

bool CEAACPLUSDec::DecodeByFlags(std::uint32_t flags, std::uint8_t* out, int* pcmLength,
                                 const char** failure) {
    audiocodec::IAudioDec* codec = Codec();
    // The order of the tests is the priority when several flags are set: DBF_NOTNEED, then
    // DBF_TSO, then DBF_LOST. Each branch sets the message before its codec call, so it is ready
    // when the call fails.
    if ((flags & DBF_NOTNEED) != 0) {
        *failure =
            "[Error][CEAACPLUSDec::GetFrame]: DBF_NOTNEED received, but failed to get a frame from decoder's "
            "buffer.\n";
        // Length 1 with null data sets this request apart from concealment, which passes 0.
        return codec->Decode(nullptr, 1, out, pcmLength);
    }
    if ((flags & DBF_TSO) != 0) {
        *failure = "[Error][CEAACPLUSDec::GetFrame]: DBF_TSO received, but failed to decode.\n";
        // A packet is certainly held here, since flags other than 0 come only from one.
        const auto bytes = Held()->View();
        return codec->Decode(bytes.data(), static_cast<int>(bytes.size()), out, pcmLength);
    }
    // Without concealment pcmLength keeps its starting value, so a full 8192 bytes of silence are
    // returned as a success.
    if ((flags & DBF_LOST) != 0) {
        *failure = "[Error][CEAACPLUSDec::GetFrame]: DBF_LOST received, failed to do concealment.\n";
        // A codec that cannot conceal leaves the cleared frame: silence.
        return !codec->CanConceal() || codec->Decode(nullptr, 0, out, pcmLength);
    }
    *failure = "[Error][CEAACPLUSDec::GetFrame]: No flag received.\n";
    return false;
}
