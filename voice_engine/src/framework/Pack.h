// The packer: collects the encoder's frames into version-4 voice packets and marks the end of each
// talk spurt.
//
// A packet carries frames-per-packet frames (2 until ENG_EVT_SET_PACKET_SPAN; the engine setting of
// that name is not read), an AAC+ frame always travels alone. Its head names the codec of the
// stream type its frames carry, or the engine's codec setting for frames without one; the rate
// index, the channel bit and the length-prefix size follow the engine's format. A frame with a
// capture time adds a 4-byte tail after the frames. The packet buffer and the prepared
// end-of-speech packet are reused for every packet; the next node must not keep them.
//
// Owner: the capture graph's thread (the render thread runs it); Process and DoCmd run only there.
#pragma once

#include <cstdint>

#include "Node.h"
#include "format/Format.h"

class Pack final : public TNode {
public:
    static constexpr const char* kName = "Pack";
    static constexpr std::int32_t kPacketBlockSize = 9216;
    static constexpr int kDefaultFramesPerPacket = 2;
    static constexpr std::uint32_t kNoUid = 0xFFFFFFFFu;
    // Frame numbers skipped at the end of a talk spurt.
    static constexpr std::uint32_t kSeqGapAfterEos = 50;
    // Options of data packets: 8-bit length prefixes, 16-bit sequence, codec byte; 16-bit prefixes
    // are added at 48000 Hz. End-of-speech packets carry the uid instead of a codec byte.
    static constexpr std::uint8_t kDataOptions = FMT_OPT_LEN | FMT_OPT_SEQ | FMT_OPT_CODEC;
    static constexpr std::uint8_t kEosOptions = FMT_OPT_UID | FMT_OPT_LEN;

    Pack();
    ~Pack() override;

    // An encoded frame, or an end-of-stream buffer (which sends the end-of-speech packet at once).
    // Always 0.
    int Process(CDatBuf* buffer) override;

    // Rebuilds both head descriptions from the engine's settings; rate and channels stand in for
    // settings that hold 0. A rate other than 8000, 16000 or 48000 keeps the rate index.
    void SetV4Para(std::int32_t rate, std::int32_t channels);
    // Rewrites the end-of-speech packet with the local uid and restarts the head of the packet in
    // progress (its frames are lost).
    void SetV4Head();

    std::uint32_t GetSequence() const { return m_sequence; }
    std::uint32_t GetLocalUid() const { return m_localUid; }
    int GetHeaderVersion() const { return m_headerVersion; }
    int GetFramesPerPacket() const { return m_framesPerPacket; }
    int GetFramesInPacket() const { return m_framesInPacket; }
    const FmtInfo& GetDataInfo() const { return m_dataInfo; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    // The codec type for a frame: from its stream type, else the description's.
    std::uint8_t CodecTypeOf(const CDatBuf& buffer) const;
    // A new head with the local uid and the next frame's number.
    void StartPacket(std::uint8_t codecType);
    // Clears the packet buffer and writes the data head naming codecType.
    void WriteHead(std::uint8_t codecType);
    // Whether a frame of this length still joins the packet in progress: its prefix can count it,
    // and it fits with the room a close needs and a capture-time tail.
    bool Fits(std::size_t frameLength) const;
    // Closes the packet in progress and passes it on.
    void FinishPacket();
    void WriteEosPacket();
    std::int32_t SettingsRate() const;

    int m_headerVersion = 4;
    int m_framesPerPacket = kDefaultFramesPerPacket;
    int m_framesInPacket = 0;
    std::uint32_t m_sequence = 0;
    std::uint32_t m_localUid = kNoUid;
    FmtInfo m_dataInfo;
    FmtInfo m_eosInfo;
    FmtEncState m_enc;
    std::uint8_t m_packetCodecType = 0;  // the codec named by the head in progress
    bool m_headHasFrames = false;
    CRefPtr<CDatBuf> m_packet;
    CRefPtr<CDatBuf> m_eos;
    bool m_hasCaptureTime = false;
    std::uint32_t m_captureTime = 0;  // ms
};
