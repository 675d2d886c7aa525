// The encoder node: turns each 20-ms PCM frame of the capture chain into one encoded frame for the
// packer, with the codec chosen by the engine's sample rate.
//
// 48000 Hz uses AAC+ (stereo, 32 kbit/s), 16000 Hz Opus, 8000 Hz G.718 or, after
// ENG_EVT_USE_ALT_8K_ENC, Opus at 8000 Hz; any other rate keeps the encoder in use. An encoder whose
// codec cannot be built (or rebuilt) is skipped for Opus at the same rate - AAC+ falls back to an Opus
// encoder at 48000 Hz stereo, G.718 to the 8000-Hz Opus - until a later reset repairs it. Every output
// buffer carries the stream type of the encoder that made it. A frame whose channel count the encoder
// does not take (mono at 48000 Hz, stereo at 8000 or 16000 Hz) is doubled or mixed down for it first.
//
// Owner: the capture thread; Process and DoCmd run only there.
#pragma once

#include <cstdint>
#include <memory>

#include "Node.h"
#include "framework/EncAdapter.h"

class IClockSource;

class AutoEnc final : public TNode {
public:
    static constexpr const char* kName = "AutoEnc";
    static constexpr int kOutputBlockSize = 8192;
    // Sequence numbers skipped at the end of a talk spurt.
    static constexpr std::uint16_t kSeqGapAfterEos = 50;
    // Holds a captured frame brought to the encoder's channel count (20 ms of 48000 Hz stereo fits).
    static constexpr int kConvertedBlockSize = 8192;

    // Real codecs; capture times from the context's wall clock.
    AutoEnc();
    // Codecs from factories and capture times from wallClock, which must outlive the node (null:
    // the context's wall clock).
    AutoEnc(const CodecFactories& factories, IClockSource* wallClock);
    ~AutoEnc() override;

    // -1 for null or when no encoder can encode; else 0. An end-of-stream buffer resets the encoder
    // and is passed on as it is.
    int Process(CDatBuf* buffer) override;

    // The codec id of the last ENG_EVT_SET_CODEC; it does not steer the choice.
    std::int32_t GetCodecId() const { return m_codecId; }
    bool IsVideoMode() const { return m_videoMode; }
    // The encoder the sample rate chose, and the one that encoded the last frame.
    const IEncBase* Current() const { return m_current; }
    const IEncBase* Active() const { return m_active; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    IEncBase* ChooseByRate() const;
    // The encoder that takes over from a broken one, or null.
    IEncBase* FallbackFor(const IEncBase* encoder) const;
    // The encoder for this frame: the chosen one when usable, else its usable fallback, else null.
    IEncBase* Usable(IEncBase* chosen) const;
    // Resets the encoder it leaves and gives the new one the FEC switch.
    void Activate(IEncBase* next);
    // The encoder that commands apply to.
    IEncBase* InUse() const { return m_active != nullptr ? m_active : m_current; }
    int OnEndOfStream(CDatBuf* buffer);
    // The frame's channel count, or the engine's when the frame names none.
    std::int32_t FrameChannels(const CDatBuf& buffer) const;
    // The frame itself when its channels suit the encoder; else a mono frame doubled onto both
    // channels, or a stereo frame mixed down as (left / 2 + right / 2), in the node's own buffer.
    CDatBuf* MatchChannels(CDatBuf* buffer, int encoderChannels);
    void SetVideoMode(bool on, std::uint32_t videoTimestamp);

    // The wall clock that capture times are read from.
    IClockSource& WallClock() const;
    IClockSource* m_wallClock;
    std::unique_ptr<CEAACPLUSEnc> m_aac;
    std::unique_ptr<COPUSEnc> m_opus16k;
    std::unique_ptr<CITUG718Enc> m_g718;
    std::unique_ptr<COPUSEnc> m_opus8k;
    std::unique_ptr<COPUSEnc> m_opus48k;  // stands in for a broken AAC+ encoder
    IEncBase* m_current = nullptr;
    IEncBase* m_active = nullptr;
    std::uint16_t m_frameCounter = 0;
    CRefPtr<CDatBuf> m_output;
    CRefPtr<CDatBuf> m_converted;  // a frame converted for the encoder, reused like m_output
    bool m_videoMode = false;
    std::uint32_t m_lastCaptureMs = 0;
    bool m_fec = false;
    bool m_alt8k = false;
    std::int32_t m_codecId = 0;
};
