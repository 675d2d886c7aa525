#include "framework/AutoEnc.h"

#include <cstring>
#include <span>

#include "framework/EngineContext.h"
#include "libCSys/SysTime.h"
#include "libOSCpp/SysLog.h"

namespace {

constexpr int kAacRate = 48000;
constexpr int kAacChannels = 2;
constexpr int kAacBitRate = 32000;
constexpr int kOpusBitRate = 18000;
constexpr int kG718BitRate = 8000;

// Offsets of the fields of the synchronisation record that the encoder reads.
constexpr std::size_t kSyncVideoTsOffset = 8;
constexpr std::size_t kSyncSwitchOffset = 16;

// A u32 of a block parameter; 0 when the block is too short to hold it.
std::uint32_t BlockU32(std::span<const std::uint8_t> block, std::size_t offset) {
    std::uint32_t value = 0;
    // The switch at offset 16 needs a block of at least 20 bytes; from a shorter one it reads as
    // 0, which means off.
    if (block.size() >= offset + sizeof value) {
        std::memcpy(&value, block.data() + offset, sizeof value);
    }
    return value;
}

}  // namespace

AutoEnc::AutoEnc() : AutoEnc(CodecFactories{}, nullptr) {}

AutoEnc::AutoEnc(const CodecFactories& factories, IClockSource* wallClock)
    : TNode(kName), m_wallClock(wallClock) {
    // The encoders are made once and owned here, so the plain pointers that ChooseByRate and
    // FallbackFor hand out stay valid as long as the node.
    m_aac = CEAACPLUSEnc::CreateEnc(kAacRate, kAacChannels, kFrameDuration20Ms, kCodecIdAacPlus, kAacBitRate,
                                    factories.encoder);
    m_opus16k =
        COPUSEnc::CreateEnc(16000, 1, kFrameDuration20Ms, kCodecIdOpus, kOpusBitRate, factories.encoder);
    m_g718 =
        CITUG718Enc::CreateEnc(8000, 1, kFrameDuration20Ms, kCodecIdG718, kG718BitRate, factories.encoder);
    m_opus8k =
        COPUSEnc::CreateEnc(8000, 1, kFrameDuration20Ms, kCodecIdOpus, kOpusBitRate, factories.encoder);
    m_opus48k = COPUSEnc::CreateEnc(kAacRate, kAacChannels, kFrameDuration20Ms, kCodecIdOpus, kOpusBitRate,
                                    factories.encoder);
    // Gives ChooseByRate an encoder to keep while the rate is unknown, and OnEndOfStream one to
    // reset before the first frame.
    m_current = m_aac.get();
    m_active = m_current;
    CRefPtr<CDatBlk> block;
    if (CDatBuf::Create(m_output) == 0 && CDatBlk::Create(block, kOutputBlockSize) == 0) {
        m_output->SetBlk(block.Get(), 0, 0);
    }
    CRefPtr<CDatBlk> converted;
    if (CDatBuf::Create(m_converted) == 0 && CDatBlk::Create(converted, kConvertedBlockSize) == 0) {
        m_converted->SetBlk(converted.Get(), 0, 0);
    }
}

AutoEnc::~AutoEnc() = default;

int AutoEnc::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return -1;
    }
    if ((buffer->GetFlags() & DBF_EOS) != 0) {
        return OnEndOfStream(buffer);
    }
    const auto pcm = buffer->View();
    if (GetContext() != nullptr) {
        GetContext()->MicMeter().UpdateMeter(pcm.data(), static_cast<int>(pcm.size()));
    }
    m_current = ChooseByRate();
    IEncBase* encoder = Usable(m_current);
    // Compared with m_active, not m_current: when AAC+ breaks at 48000 Hz the choice stays AAC+
    // while the running encoder changes to Opus.
    if (encoder != m_active) {
        Activate(encoder);
    }
    // Tested after Activate, so that losing the last usable encoder still resets it, which may
    // repair it for a later frame.
    if (encoder == nullptr || !m_output) {
        return -1;
    }
    encoder->EncodeFrame(MatchChannels(buffer, encoder->Channels()));
    // The length is still that of the previous packet; the buffer is opened to its full size for
    // the encoder and cut to the real length below.
    m_output->SetLen(m_output->GetMaxLen());
    const int length = encoder->GetEncoded(m_output->View().data(), m_output->GetMaxLen());
    // No output is not an error. The counter stays put, so the packets that do go out remain
    // consecutively numbered.
    if (length <= 0) {
        return 0;
    }
    m_output->SetLen(length);
    m_output->SetSeq(m_frameCounter++);
    m_output->SetStrmType(encoder->StrmType());
    // The buffer is reused for every frame: a capture time is stamped only on frames that carry one.
    m_output->SetFlags(0);
    m_output->SetTime(0);
    if (m_videoMode && encoder->SampleRate() == kAacRate) {
        m_lastCaptureMs = WallClock().NowMs();
        m_output->SetTime(m_lastCaptureMs);
        m_output->SetFlags(DBF_RECV);
    }
    if (TNode* next = GetLink(0)) {
        // The next node receives the very buffer that the next frame overwrites, so bytes it wants
        // to keep after this call must be copied.
        next->Process(m_output.Get());
    }
    return 0;
}

int AutoEnc::OnEndOfStream(CDatBuf* buffer) {
    m_lastCaptureMs = 0;
    // A broken encoder gets its rebuild here, once per talk spurt, as well as the one in use.
    m_current->Reset();
    if (m_active != nullptr && m_active != m_current) {
        m_active->Reset();
    }
    // The cast wraps the sum at 65536: 65500 becomes 14.
    m_frameCounter = static_cast<std::uint16_t>(m_frameCounter + kSeqGapAfterEos);
    if (TNode* next = GetLink(0)) {
        next->Process(buffer);
    }
    return 0;
}

std::int32_t AutoEnc::FrameChannels(const CDatBuf& buffer) const {
    std::int32_t channels = 0;
    buffer.GetFormat(nullptr, &channels);
    if (channels == 0 && GetContext() != nullptr && GetContext()->GetSettings() != nullptr) {
        channels = GetContext()->GetSettings()->format.load(std::memory_order_relaxed).channels;
    }
    return channels;
}

CDatBuf* AutoEnc::MatchChannels(CDatBuf* buffer, int encoderChannels) {
    // The encoders are built for fixed channel counts (AAC+ stereo, the others mono) while the
    // engine may capture either: without this a mono room at 48000 Hz would send nothing at all.
    const std::int32_t channels = FrameChannels(*buffer);
    // Other pairs, including a channel count of 0 that neither the frame nor the settings could
    // supply, leave the frame as it is.
    const bool upmix = channels == 1 && encoderChannels == 2;
    const bool downmix = channels == 2 && encoderChannels == 1;
    if ((!upmix && !downmix) || !m_converted) {
        return buffer;
    }
    const std::span<const std::uint8_t> in = buffer->View();
    // Samples are 16 bits wide and counted over both channels: 20 ms of mono at 48000 Hz is 1920
    // bytes or 960 samples and grows to 1920 samples, 3840 bytes.
    const std::size_t samples = in.size() / 2;
    const std::size_t outSamples = upmix ? samples * 2 : samples / 2;
    if (outSamples * 2 > static_cast<std::size_t>(m_converted->GetMaxLen())) {
        return buffer;
    }
    // Properties are copied before the length and format are set, so that nothing copied can
    // overwrite the converted values.
    buffer->CopyPropertiesTo(m_converted.Get());
    m_converted->SetLen(static_cast<std::int32_t>(outSamples * 2));
    const std::span<std::uint8_t> out = m_converted->View();
    for (std::size_t i = 0; i < outSamples; ++i) {
        std::int16_t sample = 0;
        if (upmix) {
            // Outputs 0 and 1 both read the input at byte 0, outputs 2 and 3 at byte 2, so each
            // mono sample lands in left and right.
            std::memcpy(&sample, &in[i / 2 * 2], 2);
        } else {
            std::int16_t left = 0;
            std::int16_t right = 0;
            std::memcpy(&left, &in[i * 4], 2);
            std::memcpy(&right, &in[i * 4 + 2], 2);
            // Halving before adding keeps the sum within 16 bits: 32767 on both sides gives 16383
            // + 16383 = 32766.
            sample = static_cast<std::int16_t>(left / 2 + right / 2);
        }
        std::memcpy(&out[i * 2], &sample, 2);
    }
    std::int32_t rate = 0;
    buffer->GetFormat(&rate, nullptr);
    m_converted->SetFormat(rate, encoderChannels);
    return m_converted.Get();
}

IClockSource& AutoEnc::WallClock() const {
    if (m_wallClock != nullptr) {
        return *m_wallClock;
    }
    return GetContext() != nullptr ? GetContext()->WallClock() : SysWallClock();
}

IEncBase* AutoEnc::ChooseByRate() const {
    const EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr;
    const int rate = settings != nullptr ? settings->format.load(std::memory_order_relaxed).rate : 0;
    switch (rate) {
        case 48000:
            return m_aac.get();
        case 16000:
            return m_opus16k.get();
        case 8000:
            return m_alt8k ? static_cast<IEncBase*>(m_opus8k.get()) : m_g718.get();
        default:
            return m_current;
    }
}

IEncBase* AutoEnc::FallbackFor(const IEncBase* encoder) const {
    if (encoder == m_aac.get()) {
        return m_opus48k.get();
    }
    if (encoder == m_g718.get()) {
        return m_opus8k.get();
    }
    return nullptr;
}

IEncBase* AutoEnc::Usable(IEncBase* chosen) const {
    if (!chosen->IsBroken()) {
        return chosen;
    }
    IEncBase* fallback = FallbackFor(chosen);
    return fallback != nullptr && !fallback->IsBroken() ? fallback : nullptr;
}

void AutoEnc::Activate(IEncBase* next) {
    // Each encoder starts fresh when it is taken again; for a broken one this is its rebuild.
    if (m_active != nullptr) {
        m_active->Reset();
    }
    if (next != nullptr) {
        // ENG_EVT_ENABLE_FEC reaches just the encoder in use at that moment, so another one learns
        // the switch when it takes over.
        next->EnableFEC(m_fec);
    }
    m_active = next;
}

void AutoEnc::SetVideoMode(bool on, std::uint32_t videoTimestamp) {
    EngineLog(GeneralLog(), "[Info][CAutoEnc][SetVideoMode] bVideoMode: %d, dwVideoTimestamp: %u\n",
              on ? 1 : 0, videoTimestamp);
    // The video time stamp is merely logged; capture times come from WallClock.
    m_videoMode = on;
    m_lastCaptureMs = 0;
}

int AutoEnc::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_SET_CODEC:
            m_codecId = record.ParamInt();
            return 0;
        case ENG_EVT_SET_BITRATE:
            return 0;
        case ENG_EVT_ENABLE_FEC:
            m_fec = record.ParamByte() != 0;
            InUse()->EnableFEC(m_fec);
            EngineLog(GeneralLog(), "[Info][AutoEnc][EnableFEC] bEnable: %d\n", m_fec ? 1 : 0);
            return 0;
        case ENG_EVT_SET_ENC_PARAM:
            InUse()->SetLossRate(record.ParamInt());
            return 0;
        case ENG_EVT_SYNC_VIDEO_AUDIO:
            // This record can switch video mode on but not off; a repeat while it is on leaves the
            // last capture time alone.
            if (!m_videoMode) {
                SetVideoMode(true, BlockU32(record.ParamBlock(), kSyncVideoTsOffset));
            }
            return 0;
        case ENG_EVT_SYNC_VIDEO_AUDIO_EX: {
            const auto block = record.ParamBlock();
            const bool on = BlockU32(block, kSyncSwitchOffset) != 0;
            if (on != m_videoMode) {
                SetVideoMode(on, BlockU32(block, kSyncVideoTsOffset));
            }
            return 0;
        }
        case ENG_EVT_USE_ALT_8K_ENC:
            m_alt8k = true;
            return 0;
        case ENG_EVT_USE_MAIN_8K_ENC:
            m_alt8k = false;
            return 0;
        default:
            return -1;
    }
}
