/*
 * Splits a received media packet into its frames and sends each on as a buffer of its own that
 * points into the packet's block. Process decodes the header, finds the video timestamp, reports
 * activity and refreshes the output type before it calls Deliver for each frame. m_packet,
 * m_arrival, m_streamUid and m_outType carry the packet's state into Deliver, so they must be set
 * before the frame loop. Undecodable, non-media and muted packets are counted and dropped, still
 * with a result of 0.
 */
#include "framework/Unpack.h"

#include <atomic>

#include "format/FmtBytes.h"
#include "framework/EngineContext.h"
#include "framework/RecvFlags.h"
#include "libOSCpp/SysLog.h"

namespace {

constexpr int kDefaultActivityFrames = 8;
constexpr int kShortFrameLogLimit = 10;
constexpr std::int64_t kFrame100Ns = kFrameDuration20Ms;
constexpr std::uint32_t kVideoTsStepMs = 20;

// Short-frame log lines left for the whole process.
std::atomic<int> g_shortFrameLogs{kShortFrameLogLimit};

}  // namespace

Unpack::Unpack() : TNode(kNodeName) {}

Unpack::~Unpack() = default;

std::int32_t Unpack::NominalBitRate(std::uint8_t codecType, int channels, std::int32_t sampleRate) {
    switch (codecType) {
        case 0:
            return channels == 2 ? 63200 : 15000;
        case 1:
            return 40000;
        case 2:
            return 15000;
        case 5:
            return channels == 1 ? 18000 : 40000;
        case 9:
            return channels == 2 && sampleRate == 48000 ? 32000 : 24000;
        case 11:
            return 12000;
        default:
            return 32000;
    }
}

// Steps over the length-prefixed frames to the four bytes that may follow them; 0 means none were
// found. With one-byte lengths and two 40-byte frames from position 12, pos goes 12, 53, 94; a
// zero byte there ends the walk, and in a 98-byte packet the last four bytes are read.
std::uint32_t Unpack::FindVideoTs(std::span<const std::uint8_t> packet, std::size_t firstFrame,
                                  bool wideLengths) {
    const std::size_t prefix = wideLengths ? 2 : 1;
    std::size_t pos = firstFrame;
    while (pos <= packet.size() && packet.size() - pos >= kMinFrameBytes) {
        const std::size_t length = wideLengths ? fmt_bytes::ReadBe16(packet.data() + pos) : packet[pos];
        const std::size_t rest = packet.size() - pos - prefix;
        if (length == 0 || length > rest) {
            break;
        }
        pos += prefix + length;
    }
    if (pos > packet.size() || packet.size() - pos < 4) {
        return 0;
    }
    return fmt_bytes::ReadBe32(packet.data() + pos);
}

int Unpack::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return -1;
    }
    // Held for Deliver, which needs the packet's block; each way out from here on resets it.
    m_packet = CRefPtr<CDatBuf>(buffer);
    if ((buffer->GetFlags() & DBF_EOS) != 0) {
        m_packet.Reset();
        if (TNode* next = GetLink(0)) {
            next->Process(buffer);
        }
        return 0;
    }
    const std::span<const std::uint8_t> packet = buffer->View();
    if (fmt_dec_head(packet, m_head) != FMT_OK) {
        ++m_counters.undecodable;
        m_packet.Reset();
        return 0;
    }
    if (!fmt_is_media(m_head)) {
        EngineLog(GeneralLog(), "[INFO] RVDec: Packet type error\n");
        ++m_counters.notMedia;
        m_packet.Reset();
        return 0;
    }
    std::uint32_t videoTs = FindVideoTs(packet, m_head.nPos, (m_head.cOptions & FMT_OPT_WLEN) != 0);
    m_streamUid = buffer->GetUid();

    // Counts media packets, not frames, and sits ahead of the muted check, so a muted stream still
    // reports activity. With activityFrames at 8, every eighth packet fires the event.
    if (--m_activityCountdown <= 0) {
        EngineContext* context = GetContext();
        if (context != nullptr) {
            context->FireEvent(kEngineEvtChannel, static_cast<int>(m_streamUid), kChannelActive);
        }
        const EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
        m_activityCountdown = settings != nullptr ? settings->activityFrames.load(std::memory_order_relaxed)
                                                  : kDefaultActivityFrames;
    }
    if ((buffer->GetFlags() & DBF_MUTED) != 0) {
        ++m_counters.muted;
        m_packet.Reset();
        return 0;
    }
    m_arrival = buffer->GetTime();
    // Version 4 carries the frame number itself; for the others a time is divided into 20 ms
    // steps, so 600 ms becomes frame 30.
    std::uint32_t frameTs =
        m_head.cVersion == 4 ? m_head.nSeq
                             : static_cast<std::uint32_t>(fmt_ts_to_100ns(m_head, m_head.nSeq) / kFrame100Ns);
    CheckFormatChange();

    std::span<const std::uint8_t> frame;
    while (fmt_dec_frame(m_head, frame) == FMT_OK) {
        Deliver(frame, frameTs, videoTs);
        // Moves on even when Deliver drops the frame, so the others keep their places: if the
        // middle one of 30, 31 and 32 is too short, 30 and 32 go out.
        ++frameTs;
    }
    m_packet.Reset();
    return 0;
}

void Unpack::Deliver(std::span<const std::uint8_t> frame, std::uint32_t frameTs, std::uint32_t& videoTs) {
    CRefPtr<CDatBuf> out;
    if (GetBuf(out) != 0) {
        ++m_counters.noBuffer;
        return;
    }
    if (frame.size() < kMinFrameBytes) {
        ++m_counters.shortFrames;
        // fetch_sub gives the value before the subtraction, so 10 down to 1 pass and the first ten
        // short frames are logged.
        if (g_shortFrameLogs.fetch_sub(1, std::memory_order_relaxed) > 0) {
            EngineLog(GeneralLog(), "[info] %s %d %u len error!!!!\n", GetName(), GetIndex(), m_streamUid);
        }
        return;
    }
    CRefPtr<CDatBlk> block;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    m_packet->GetBlk(&block, &offset, &length);
    const std::uint8_t* viewStart = m_packet->View().data();
    // The offset counts from the start of the block, not of the view: a view starting at 64 with
    // the frame 13 bytes in gives 77.
    const auto frameOffset = static_cast<std::int32_t>(offset + (frame.data() - viewStart));
    out->SetBlk(block.Get(), frameOffset, static_cast<std::int32_t>(frame.size()));
    out->SetStrmType(m_outType.Get());
    out->SetSeq(frameTs);
    out->SetTime(m_arrival);
    out->SetUid(m_streamUid);
    std::uint32_t flags = m_packet->GetFlags() | kUnpackFrameFlags;
    if (videoTs != 0) {
        // The video timestamp replaces the arrival time. It is held by reference, so the packet's
        // next frame gets 20 more: 5000, 5020, 5040.
        out->SetTime(videoTs);
        flags |= DBF_VIDEO_TS | DBF_RECV;
        videoTs += kVideoTsStepMs;
    }
    out->SetFlags(flags);
    out->SetType(m_head.cVersion);
    ++m_counters.framesOut;
    if (TNode* next = GetLink(0)) {
        next->Process(out.Get());
    }
}

void Unpack::CheckFormatChange() {
    // Compares the codec type as received, not the clamped one below, so a steady unknown type is
    // not logged again for each packet. A missing m_outType forces a new attempt.
    if (m_outType && m_hasFormat && m_head.cCodecType == m_codecType && m_head.cChannels == m_channels &&
        m_head.cRateIdx == m_rateIdx) {
        return;
    }
    m_hasFormat = true;
    m_codecType = m_head.cCodecType;
    m_channels = m_head.cChannels;
    m_rateIdx = m_head.cRateIdx;
    m_outType.Reset();
    std::uint8_t codecType = m_codecType;
    if (codecType > kLastCodecType) {
        EngineLog(GeneralLog(), "[INFO] RVDec: Packet CodecID error\n");
        codecType = kLastCodecType;
    }
    const std::int32_t rate = fmt_rate_from_index(m_rateIdx);
    CParStrmType::MakeAudioType(m_outType, fmt_codec_id_from_type(codecType), rate, m_channels, 16,
                                kFrameDuration20Ms, NominalBitRate(codecType, m_channels, rate));
}
