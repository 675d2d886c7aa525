/*
 * Copies captured PCM into an input buffer of its own and encodes it on request, with a codec that
 * can be rebuilt at a new bit rate. EncodeFrame stores one frame, and GetEncoded consumes it,
 * returning the encoded length or 0 when there is nothing to send. The base class owns buffer,
 * codec and state, while the three adapters differ in which PCM lengths they accept, how they
 * react to a failed encode and which bit rates they take. A change of rate replaces the codec, so
 * it can leave an adapter broken.
 */
#include "framework/EncAdapter.h"

#include <cstring>
#include <utility>

#include "audiocodec/libopus/OpusCodec.h"
#include "libOSCpp/SysLog.h"

namespace {

// Bytes of 20 ms of 16-bit PCM.
int EncFrameBytes(int sampleRate, int channels) {
    return audiocodec::PcmFrameBytes(sampleRate, channels, 16);
}

// Negative as an int and different from -1, so a caller can tell a refused rate from a failed
// rebuild.
constexpr int kBitRateRefused = static_cast<int>(0x80000002U);

}  // namespace

IEncBase::IEncBase(int codecType, int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                   int maxEncoded, EncoderFactory factory)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_bitRate(bitRate),
      m_codecType(codecType),
      m_codecId(codecId),
      m_maxEncoded(maxEncoded),
      m_factory(std::move(factory)) {
    // The block is attached with length 0, so there is nothing to encode until the first
    // EncodeFrame.
    CRefPtr<CDatBlk> block;
    if (CDatBuf::Create(m_input) == 0 && CDatBlk::Create(block, kInputBlockSize) == 0) {
        m_input->SetBlk(block.Get(), 0, 0);
    }
    (void)CParStrmType::MakeAudioType(m_strmType, codecId, sampleRate, channels, 16, frameDuration, bitRate);
    // Comes last because it reads the format, the rate and the factory set above.
    Rebuild();
}

IEncBase::~IEncBase() = default;

// Copies the PCM, so the caller may reuse its buffer at once. A second call before GetEncoded
// replaces the stored frame, while a refused call leaves it as it was.
int IEncBase::EncodeFrame(const CDatBuf* pcm) {
    if (pcm == nullptr || !m_input || pcm->GetLen() > m_input->GetMaxLen()) {
        return -1;
    }
    pcm->CopyPropertiesTo(m_input.Get());
    const auto bytes = pcm->View();
    // The length comes first, because the View written to below spans only the current length.
    m_input->SetLen(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(m_input->View().data(), bytes.data(), bytes.size());
    }
    return 0;
}

int IEncBase::Reset() {
    return Rebuild();
}

int IEncBase::Rebuild() {
    // The old codec is destroyed before the new one is built, so after a failure there is none to
    // fall back on.
    m_codec.reset();
    m_codec = BuildEncoder(m_factory, m_codecType, m_sampleRate, m_bitRate, m_channels);
    m_state = m_codec ? kStateUsable : kStateBroken;
    return m_codec ? 0 : -1;
}

int IEncBase::ChangeBitRate(int bitRate) {
    // Rebuild reads m_bitRate, so the new rate has to be in place before the call. If a change
    // from 24000 to 32000 fails, BitRate() gives 24000 again but the adapter is broken until a
    // rebuild succeeds.
    const int previous = std::exchange(m_bitRate, bitRate);
    if (Rebuild() != 0) {
        // A later Reset rebuilds with the rate that worked, so that the adapter can recover.
        m_bitRate = previous;
        return -1;
    }
    return 0;
}

// The span points into m_input, so it is good only until the next EncodeFrame or DropHeld.
std::span<const std::uint8_t> IEncBase::HeldPcm() const {
    if (!m_input) {
        return {};
    }
    return m_input->View();
}

void IEncBase::DropHeld() {
    if (m_input) {
        // Only the length is reset; the block stays attached for the next frame.
        m_input->SetLen(0);
    }
}

int IEncBase::EncodeHeld(std::uint8_t* out, int outSize) {
    ENGINE_ASSERT(out != nullptr && outSize >= m_maxEncoded);
    std::memset(out, 0, static_cast<std::size_t>(outSize));
    const auto pcm = HeldPcm();
    if (pcm.empty() || IsBroken()) {
        // PCM that arrives while the adapter is broken is discarded, so no stale frame is encoded
        // after a recovery.
        DropHeld();
        return 0;
    }
    int outLength = outSize;
    const bool encoded = m_codec->Encode(pcm.data(), static_cast<int>(pcm.size()), out, &outLength);
    // Follows the encode, which still reads the buffer, and applies to a failed one too: the frame
    // is not tried again.
    DropHeld();
    return encoded ? outLength : 0;
}

// ---- Opus ----

COPUSEnc::COPUSEnc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                   EncoderFactory factory)
    : IEncBase(audiocodec::kCodecTypeOpus, sampleRate, channels, frameDuration, codecId, bitRate, kMaxEncoded,
               std::move(factory)) {}

std::unique_ptr<COPUSEnc> COPUSEnc::CreateEnc(int sampleRate, int channels, int frameDuration, int codecId,
                                              int bitRate, EncoderFactory factory) {
    return std::unique_ptr<COPUSEnc>(
        new COPUSEnc(sampleRate, channels, frameDuration, codecId, bitRate, std::move(factory)));
}

int COPUSEnc::GetEncoded(std::uint8_t* out, int outSize) {
    // The codec stops the process on PCM that is not whole 20-ms frames; such a frame (a capture
    // chain whose format disagrees with the engine rate) is dropped here instead.
    const int frame = EncFrameBytes(SampleRate(), Channels());
    // An empty buffer passes the check below, since 0 is a multiple of the frame, and EncodeHeld
    // then returns 0.
    const auto length = static_cast<int>(HeldPcm().size());
    // Multiplying before dividing keeps the integer division from losing a part of the limit.
    const int maxLength = frame * audiocodec::kOpusMaxPacketMs / audiocodec::kFrameMs;
    if (length % frame != 0 || length > maxLength) {
        EngineLog(GeneralLog(), "[Error][COPUSEnc][GetEncoded] PCM of %d bytes is not whole frames\n",
                  length);
        // EncodeHeld still runs after this; it finds no PCM, clears out and returns 0. With frames
        // of 3840 bytes, a length of 5000 leaves a remainder of 1160 and ends here.
        DropHeld();
    }
    return EncodeHeld(out, outSize);
}

int COPUSEnc::SetBitRate(int bitRate) {
    if (bitRate == BitRate() || IsBroken()) {
        return 0;
    }
    if (ChangeBitRate(bitRate) != 0) {
        return -1;
    }
    EngineLog(GeneralLog(), "[INFO] COPUSEnc: SetBitRate [SampleRate=%d, Ch=%d, BitRate=%d]\n", SampleRate(),
              Channels(), BitRate());
    return 0;
}

int COPUSEnc::EnableFEC(bool on) {
    if (IsBroken()) {
        return -1;
    }
    // Goes to the running codec, with no rebuild as for a bit rate.
    Codec()->SetParam(audiocodec::COpusEnc::kParamFec, on ? 1 : 0);
    EngineLog(GeneralLog(), "[Info][COPUSEnc][EnableFEC] nVal: %d\n", on ? 1 : 0);
    return 0;
}

int COPUSEnc::SetLossRate(int value) {
    // A value out of range or a broken adapter leaves the codec as it is, and the result is 0 just
    // the same.
    if (value >= 0 && value <= kMaxLossRate && !IsBroken()) {
        Codec()->SetParam(audiocodec::COpusEnc::kParamLossRate, value);
    }
    return 0;
}

// ---- AAC+ ----

CEAACPLUSEnc::CEAACPLUSEnc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                           EncoderFactory factory)
    : IEncBase(audiocodec::kCodecTypeAacPlus, sampleRate, channels, frameDuration, codecId, bitRate,
               kMaxEncoded, std::move(factory)),
      m_frameBytes(EncFrameBytes(sampleRate, channels)) {}

std::unique_ptr<CEAACPLUSEnc> CEAACPLUSEnc::CreateEnc(int sampleRate, int channels, int frameDuration,
                                                      int codecId, int bitRate, EncoderFactory factory) {
    return std::unique_ptr<CEAACPLUSEnc>(
        new CEAACPLUSEnc(sampleRate, channels, frameDuration, codecId, bitRate, std::move(factory)));
}

int CEAACPLUSEnc::GetEncoded(std::uint8_t* out, int outSize) {
    // Nothing can be written without an output, but the stored frame is still consumed.
    if (out == nullptr) {
        EngineLog(GeneralLog(), "CEAAC::OUT PTR IS NULL.");
        DropHeld();
        return 0;
    }
    ENGINE_ASSERT(outSize >= kMaxEncoded);
    std::memset(out, 0, static_cast<std::size_t>(outSize));
    const auto pcm = HeldPcm();
    const auto length = static_cast<int>(pcm.size());
    if (IsBroken()) {
        DropHeld();
        return 0;
    }
    // Exactly one 20-ms frame is accepted, where the Opus adapter also takes several at once. An
    // empty buffer is refused here too.
    if (length != m_frameBytes) {
        EngineLog(GeneralLog(), "error:::encode  AAC -- %d --- %d.\n", m_frameBytes, length);
        DropHeld();
        return 0;
    }
    int outLength = outSize;
    if (!Codec()->Encode(pcm.data(), length, out, &outLength)) {
        EngineLog(GeneralLog(), "[INFO] CEAACPLUSEnc::GetEncoded: aac encode failed, now try to reset\n");
        // Reset replaces the codec and leaves m_input alone, so pcm still refers to the same frame
        // for the second try.
        if (Reset() != 0) {
            // The adapter is broken now; the encoder node moves to its fallback.
            EngineLog(GeneralLog(), "[ERROR] CEAACPLUSEnc::GetEncoded: aac reset failed\n");
            DropHeld();
            return 0;
        }
        EngineLog(GeneralLog(),
                  "[INFO] CEAACPLUSEnc::GetEncoded: aac reset succeeded, now try to encode again\n");
        // The failed call may have changed outLength, so the full capacity is set again.
        outLength = outSize;
        if (!Codec()->Encode(pcm.data(), length, out, &outLength)) {
            EngineLog(GeneralLog(),
                      "[ERROR] CEAACPLUSEnc::GetEncoded: aac encode failed again, let it try for the next "
                      "time\n");
            // The rebuilt codec stays in use for the next frame; only this one is given up.
            DropHeld();
            return 0;
        }
    }
    DropHeld();
    return outLength;
}

int CEAACPLUSEnc::SetBitRate(int bitRate) {
    // A broken adapter is not turned away here: a different rate leads to a rebuild, which can
    // make it usable again.
    if (bitRate == BitRate()) {
        return 0;
    }
    if (ChangeBitRate(bitRate) != 0) {
        return -1;
    }
    EngineLog(GeneralLog(), "[INFO] CEAACPLUSEnc: SetBitRate [SampleRate=%d, Ch=%d, BitRate=%d]\n",
              SampleRate(), Channels(), BitRate());
    return 0;
}

// ---- G.718 ----

CITUG718Enc::CITUG718Enc(int sampleRate, int channels, int frameDuration, int codecId, int bitRate,
                         EncoderFactory factory)
    : IEncBase(audiocodec::kCodecTypeG718, sampleRate, channels, frameDuration, codecId, bitRate, kMaxEncoded,
               std::move(factory)) {}

std::unique_ptr<CITUG718Enc> CITUG718Enc::CreateEnc(int sampleRate, int channels, int frameDuration,
                                                    int codecId, int bitRate, EncoderFactory factory) {
    return std::unique_ptr<CITUG718Enc>(
        new CITUG718Enc(sampleRate, channels, frameDuration, codecId, bitRate, std::move(factory)));
}

int CITUG718Enc::GetEncoded(std::uint8_t* out, int outSize) {
    // Passes on PCM of any length, with no check for whole frames.
    return EncodeHeld(out, outSize);
}

int CITUG718Enc::SetBitRate(int bitRate) {
    // Only 8000 and 12000 are taken. Asking for the rate already in use is refused as well, where
    // the other two adapters answer 0.
    if ((bitRate != 8000 && bitRate != 12000) || bitRate == BitRate() || IsBroken()) {
        EngineLog(GeneralLog(), "[INFO] CITUG718Enc: Failed to set bitrate %d\n", bitRate);
        return kBitRateRefused;
    }
    // Logged before the rebuild, when BitRate() would still give the old rate, hence the
    // parameter.
    EngineLog(GeneralLog(), "[INFO] CITUG718Enc: SetBitRate [SampleRate=%d, Ch=%d, BitRate=%d]\n",
              SampleRate(), Channels(), bitRate);
    return ChangeBitRate(bitRate);
}
