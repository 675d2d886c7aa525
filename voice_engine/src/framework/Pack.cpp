#include "framework/Pack.h"

#include <cstring>
#include <span>

#include "format/Codecs.h"
#include "framework/AudDevCmd.h"
#include "framework/EngineContext.h"
#include "libOSCpp/SysLog.h"

namespace {

constexpr std::uint8_t kCodecTypeAacPlus = FindCodec(kCodecIdAacPlus)->wireType;
constexpr std::size_t kTailBytes = 4;
constexpr std::uint32_t kFrameMs = 20;

// A buffer over its own zeroed block of size bytes; a failure is fatal.
CRefPtr<CDatBuf> MakeBuffer(std::int32_t size) {
    CRefPtr<CDatBuf> buffer;
    CRefPtr<CDatBlk> block;
    ENGINE_ASSERT(CDatBuf::Create(buffer) == 0 && CDatBlk::Create(block, size) == 0);
    buffer->SetBlk(block.Get(), 0, 0);
    return buffer;
}

}  // namespace

Pack::Pack() : TNode(kName), m_packet(MakeBuffer(kPacketBlockSize)), m_eos(MakeBuffer(kPacketBlockSize)) {
    // Until the engine's settings arrive: 16000 Hz mono Opus, the engine's own defaults.
    m_dataInfo.cOptions = kDataOptions;
    m_dataInfo.cType = FMT_TYPE_AUD;
    m_dataInfo.cChannels = 1;
    m_dataInfo.cRateIdx = 2;
    m_dataInfo.cCodecType = 5;
    m_dataInfo.cExtra = 1;
    m_eosInfo = m_dataInfo;
    m_eosInfo.cOptions = kEosOptions;
    // An end of speech before the engine sets a uid still goes out as an end-of-speech packet.
    WriteEosPacket();
}

Pack::~Pack() = default;

std::int32_t Pack::SettingsRate() const {
    const EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr;
    return settings != nullptr ? settings->format.load(std::memory_order_relaxed).rate : 0;
}

void Pack::SetV4Para(std::int32_t rate, std::int32_t channels) {
    const EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr;
    std::int32_t codecId = 0;
    if (settings != nullptr) {
        const AudioFormat stored = settings->format.load(std::memory_order_relaxed);
        if (stored.channels != 0) {
            channels = stored.channels;
        }
        if (stored.rate != 0) {
            rate = stored.rate;
        }
        codecId = settings->codecId.load(std::memory_order_relaxed);
    }
    m_dataInfo.cOptions = kDataOptions;
    m_dataInfo.cType = FMT_TYPE_AUD;
    if (channels > 0) {
        m_dataInfo.cChannels = static_cast<std::uint8_t>(channels > 1 ? 2 : 1);
    }
    switch (rate) {
        case 16000:
            m_dataInfo.cRateIdx = 2;
            break;
        case 8000:
            m_dataInfo.cRateIdx = 0;
            break;
        case 48000:
            m_dataInfo.cRateIdx = 7;
            break;
        default:
            // The rate can come from a server's audio configuration: it is logged, never asserted.
            EngineLog(GeneralLog(), "Pack::SetV4Para: nSampleRateIn=%d", rate);
            break;
    }
    // A codec the packer does not name keeps the head's codec type.
    if (const CodecInfo* codec = FindCodec(codecId); codec != nullptr && codec->packed) {
        m_dataInfo.cCodecType = codec->wireType;
        if (codec->wideLengths) {
            m_dataInfo.cOptions |= FMT_OPT_WLEN;
        }
    }
    m_dataInfo.cExtra = 1;
    m_eosInfo = m_dataInfo;
    m_eosInfo.cOptions = kEosOptions;
}

void Pack::WriteEosPacket() {
    m_eosInfo.nUid = m_localUid;
    std::size_t length = 0;
    const int result = fmt_enc_eos_v4(m_eosInfo, m_eos->Room(), length);
    ENGINE_ASSERT(result == 0);
    m_eos->SetLen(static_cast<std::int32_t>(length));
    m_eos->SetFlags(DBF_EOS);
}

void Pack::SetV4Head() {
    WriteEosPacket();
    m_dataInfo.nUid = m_localUid;
    m_dataInfo.nSeq = m_sequence;
    fmt_enc_head_v4(m_dataInfo, m_packet->Room(), m_enc);
    m_packetCodecType = m_dataInfo.cCodecType;
    m_headHasFrames = false;
}

std::uint8_t Pack::CodecTypeOf(const CDatBuf& buffer) const {
    if (const CParStrmType* type = buffer.StrmType()) {
        const int codecType = fmt_codec_type_from_id(type->GetCodecId());
        if (codecType >= 0) {
            return static_cast<std::uint8_t>(codecType);
        }
    }
    return m_dataInfo.cCodecType;
}

void Pack::StartPacket(std::uint8_t codecType) {
    m_dataInfo.nUid = m_localUid;
    m_dataInfo.nSeq = m_sequence;
    WriteHead(codecType);
}

void Pack::WriteHead(std::uint8_t codecType) {
    m_dataInfo.cOptions = SettingsRate() == 48000
                              ? static_cast<std::uint8_t>(m_dataInfo.cOptions | FMT_OPT_WLEN)
                              : kDataOptions;
    FmtInfo info = m_dataInfo;
    info.cCodecType = codecType;
    const std::span<std::uint8_t> room = m_packet->Room();
    std::memset(room.data(), 0, room.size());
    fmt_enc_head_v4(info, room, m_enc);
    m_packetCodecType = codecType;
    m_headHasFrames = false;
}

bool Pack::Fits(std::size_t frameLength) const {
    const std::size_t prefix = m_enc.bLen ? (m_enc.bWLen ? 2 : 1) : 0;
    const bool countable = prefix != 1 || frameLength < 256;
    return countable && m_enc.nLeft >= frameLength + 2 * prefix + kTailBytes;
}

int Pack::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return 0;
    }
    if ((buffer->GetFlags() & DBF_EOS) != 0) {
        m_eos->SetSeq(m_sequence);
        m_sequence += kSeqGapAfterEos;
        if (TNode* next = GetLink(0)) {
            next->Process(m_eos.Get());
        }
        return 0;
    }
    const std::span<std::uint8_t> frame = buffer->View();
    const std::uint8_t codecType = CodecTypeOf(*buffer);
    // One head names one codec for all its frames, and a packet never outgrows its buffer: the
    // packet in progress goes out first when the frame cannot join it.
    if (m_framesInPacket > 0 && m_headHasFrames && (codecType != m_packetCodecType || !Fits(frame.size()))) {
        FinishPacket();
    } else if (m_framesInPacket > 0 && codecType != m_packetCodecType) {
        // A head restarted by a new uid holds no frame yet: it names this frame's codec instead,
        // keeping its sequence.
        WriteHead(codecType);
    }
    if ((buffer->GetFlags() & DBF_RECV) != 0) {
        m_captureTime = buffer->GetTime();
        m_hasCaptureTime = true;
    }
    if (m_framesInPacket == 0) {
        StartPacket(codecType);
    }
    ++m_framesInPacket;
    ++m_sequence;
    if (frame.empty()) {
        return 0;
    }
    if (fmt_enc_frame_v4(m_enc, frame) != 0) {
        // Only a packet's first frame can fail (Fits sent the others ahead): it goes nowhere.
        FinishPacket();
        return 0;
    }
    m_headHasFrames = true;
    if (m_framesInPacket < m_framesPerPacket && m_packetCodecType != kCodecTypeAacPlus) {
        return 0;
    }
    FinishPacket();
    return 0;
}

void Pack::FinishPacket() {
    m_framesInPacket = 0;
    const bool withTail = m_hasCaptureTime;
    m_hasCaptureTime = false;
    std::size_t length = 0;
    if (fmt_enc_close_v4(m_enc, length) != 0) {
        // Counted in the engine's statistics; the first of an engine's drops is logged.
        if (EngineContext* context = GetContext()) {
            if (context->DroppedPackets() == 0) {
                EngineLog(GeneralLog(),
                          "Pack: a packet is dropped: its first frame is too long for its length field");
            }
            context->CountDroppedPacket();
        }
        return;
    }
    const std::span<std::uint8_t> room = m_packet->Room();
    if (withTail && length + kTailBytes <= room.size()) {
        // An AAC+ frame travels alone with its own time; other packets give the kept (last) frame's
        // time less one frame, which dates the first of two frames.
        const std::uint32_t tail =
            m_packetCodecType == kCodecTypeAacPlus ? m_captureTime : m_captureTime - kFrameMs;
        room[length] = static_cast<std::uint8_t>(tail >> 24);
        room[length + 1] = static_cast<std::uint8_t>(tail >> 16);
        room[length + 2] = static_cast<std::uint8_t>(tail >> 8);
        room[length + 3] = static_cast<std::uint8_t>(tail);
        length += kTailBytes;
    }
    m_packet->SetLen(static_cast<std::int32_t>(length));
    m_packet->SetSeq(m_sequence);
    m_packet->SetFlags(0);
    if (TNode* next = GetLink(0)) {
        next->Process(m_packet.Get());
    }
}

int Pack::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_SET_FORMAT: {
            std::int32_t rate = -1;
            std::int32_t channels = -1;
            ReadFormatParam(record, &rate, &channels);
            SetV4Para(rate, channels);
            return 0;
        }
        case ENG_EVT_SET_UID:
            m_localUid = static_cast<std::uint32_t>(record.ParamInt());
            if (m_headerVersion == 4) {
                SetV4Head();
                SetV4Para(-1, -1);
            }
            return 0;
        case ENG_EVT_SET_PACKET_SPAN:
            m_framesPerPacket = record.ParamInt();
            return 0;
        case ENG_EVT_SET_HEADER_VERSION: {
            const std::int32_t version = record.ParamInt();
            if (version >= 0 && version <= 4) {
                m_headerVersion = version;
                if (version == 4) {
                    SetV4Para(-1, -1);
                }
            }
            return 0;
        }
        case ENG_EVT_SET_CODEC:
            SetV4Para(-1, -1);
            return 0;
        default:
            return -1;
    }
}
