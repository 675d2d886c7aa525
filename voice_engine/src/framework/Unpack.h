// The unpacker of one receive stream: splits a received voice packet into its codec frames and
// hands each frame, with its stream type and frame time stamp, to the stream's jitter node.
//
// Frames are not copied: each output buffer views the packet's data block. Runs on the receive
// caller's thread under the receive processor's mutex.
#pragma once

#include <cstdint>

#include "Node.h"
#include "format/Format.h"

class Unpack final : public TNode {
public:
    static constexpr const char* kNodeName = "Unpack";
    // Frames shorter than this are skipped.
    static constexpr std::size_t kMinFrameBytes = 7;
    static constexpr int kFirstActivityCountdown = 4;
    // Codec types above this are taken as this one.
    static constexpr std::uint8_t kLastCodecType = 11;

    struct Counters {
        int undecodable = 0;  // packets whose head cannot be read
        int notMedia = 0;     // command packets other than end of speech
        int muted = 0;        // packets of a muted stream
        int shortFrames = 0;  // frames under kMinFrameBytes
        int noBuffer = 0;     // frames skipped for want of an output buffer
        int framesOut = 0;
    };

    Unpack();
    ~Unpack() override;

    // -1 for null, else 0.
    int Process(CDatBuf* buffer) override;
    // Commands stop here: 0, nothing passed on.
    int DoCmd(CDatBuf*) override { return 0; }

    // Rebuilds the output stream type when the packet's format differs from the last one.
    void CheckFormatChange();

    const Counters& GetCounters() const { return m_counters; }
    const CParStrmType* OutputType() const { return m_outType.Get(); }

    // Nominal bit rate of a codec type with that channel count and rate.
    static std::int32_t NominalBitRate(std::uint8_t codecType, int channels, std::int32_t sampleRate);
    // The video time stamp written after the last frame, or 0: a scan over the frames from the
    // first frame's offset, as the packer lays them out.
    static std::uint32_t FindVideoTs(std::span<const std::uint8_t> packet, std::size_t firstFrame,
                                     bool wideLengths);

private:
    void Deliver(std::span<const std::uint8_t> frame, std::uint32_t frameTs, std::uint32_t& videoTs);

    CRefPtr<CDatBuf> m_packet;
    FmtDecState m_head;
    bool m_hasFormat = false;
    std::uint8_t m_codecType = 0;
    std::uint8_t m_channels = 0;
    std::uint8_t m_rateIdx = 0;
    CRefPtr<CParStrmType> m_outType;
    int m_activityCountdown = kFirstActivityCountdown;
    std::uint32_t m_arrival = 0;
    std::uint32_t m_streamUid = 0;
    Counters m_counters;
};
