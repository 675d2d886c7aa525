#pragma once
// Loss bookkeeping of the voice stream the server sends to this client: gaps in the sequence
// numbers become retransmit requests, late and retransmitted packets are recorded. Plain data, used
// on the voice session's loop only.

#include <cstdint>
#include <optional>
#include <vector>

namespace room {

class VoiceChannel {
public:
    explicit VoiceChannel(std::uint64_t uin = 0) : uin(uin) {}

    [[nodiscard]] bool isLost(std::uint32_t seq) const;
    // Whether seq was lost; removes its first occurrence.
    bool accept(std::uint32_t seq);
    void addLost(std::uint32_t first, std::uint64_t count);
    void clear() { m_lost.clear(); }
    [[nodiscard]] const std::vector<std::uint32_t>& lostList() const { return m_lost; }

    std::uint64_t uin = 0;
    std::uint64_t lastSeq = 0;
    std::uint64_t lostCnt = 0;
    std::uint64_t normalCnt = 0;
    std::uint64_t reverseCnt = 0;
    std::uint64_t retransmitCnt = 0;

private:
    std::vector<std::uint32_t> m_lost;
};

struct SeqRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;  // 0: nothing to request
    friend bool operator==(const SeqRange&, const SeqRange&) = default;
};

class VoiceChannelStatistics {
public:
    // How far ahead a number may jump and still count as a gap, and how far behind it may come and
    // still count as late.
    static constexpr std::uint64_t kWindow = 1000;

    [[nodiscard]] VoiceChannel* getVoiceChannel(std::uint64_t uin);
    VoiceChannel& getAndCreateVoiceChannel(std::uint64_t uin);
    [[nodiscard]] bool isPacketLost(std::uint64_t uin, std::uint32_t seq);
    // The numbers to ask the server for again.
    SeqRange recvVoicePacket(std::uint64_t uin, std::uint64_t seq);
    void recvRetransmitPacket(std::uint64_t uin, std::uint32_t seq, bool ok);
    void clear() { m_channels.clear(); }

private:
    std::vector<VoiceChannel> m_channels;
};

}  // namespace room
