/*
 * Tracks per sender which voice packets are missing and counts those that arrive in order, late or
 * by retransmission. recvVoicePacket compares the packet's number with the channel's lastSeq and
 * returns the gap it opens, if any. A late packet or recvRetransmitPacket takes a number off the
 * missing list through accept, and a jump beyond kWindow clears the channel.
 */
#include "room/VoiceChannelStatistics.h"

#include <algorithm>

namespace room {

bool VoiceChannel::isLost(std::uint32_t seq) const {
    return std::find(m_lost.begin(), m_lost.end(), seq) != m_lost.end();
}

bool VoiceChannel::accept(std::uint32_t seq) {
    const auto it = std::find(m_lost.begin(), m_lost.end(), seq);
    if (it == m_lost.end()) {
        return false;
    }
    m_lost.erase(it);
    return true;
}

void VoiceChannel::addLost(std::uint32_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        // The sum is cut to 32 bits, the width that isLost and accept search by.
        m_lost.push_back(static_cast<std::uint32_t>(first + i));
    }
}

VoiceChannel* VoiceChannelStatistics::getVoiceChannel(std::uint64_t uin) {
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [uin](const VoiceChannel& channel) { return channel.uin == uin; });
    return it == m_channels.end() ? nullptr : &*it;
}

VoiceChannel& VoiceChannelStatistics::getAndCreateVoiceChannel(std::uint64_t uin) {
    if (VoiceChannel* channel = getVoiceChannel(uin)) {
        return *channel;
    }
    return m_channels.emplace_back(uin);
}

bool VoiceChannelStatistics::isPacketLost(std::uint64_t uin, std::uint32_t seq) {
    const VoiceChannel* channel = getVoiceChannel(uin);
    return channel != nullptr && channel->isLost(seq);
}

SeqRange VoiceChannelStatistics::recvVoicePacket(std::uint64_t uin, std::uint64_t seq) {
    VoiceChannel& channel = getAndCreateVoiceChannel(uin);
    const std::uint64_t last = channel.lastSeq;
    // 0 stands for no packet yet: the first number is only the starting point, with no gap and no
    // count.
    if (last == 0) {
        channel.lastSeq = seq;
        return {};
    }
    if (seq == last + 1) {
        channel.lastSeq = seq;
        ++channel.normalCnt;
        return {};
    }
    if (seq > last + 1 && seq <= last + kWindow) {
        // With last 10 and seq 14 this is first 11, count 3: the numbers 11 to 13.
        const SeqRange missing{last + 1, seq - last - 1};
        channel.addLost(static_cast<std::uint32_t>(missing.first), missing.count);
        channel.lostCnt += missing.count;
        channel.lastSeq = seq;
        return missing;
    }
    if (seq <= last && last - seq <= kWindow) {
        // Late: a number still missing is recovered, any other (a repeat) changes nothing.
        if (channel.accept(static_cast<std::uint32_t>(seq))) {
            ++channel.reverseCnt;
            if (channel.lostCnt > 0) {
                --channel.lostCnt;
            }
        }
        return {};
    }
    // Far ahead, or so far behind that the sender's counter must have wrapped or restarted.
    channel.clear();
    // Set after clear(), so this packet is the reference for the next one.
    channel.lastSeq = seq;
    ++channel.normalCnt;
    return {};
}

void VoiceChannelStatistics::recvRetransmitPacket(std::uint64_t uin, std::uint32_t seq, bool ok) {
    VoiceChannel* channel = getVoiceChannel(uin);
    if (channel == nullptr) {
        return;
    }
    // accept runs whatever ok is: a failed retransmission also takes the number off the list, but
    // lostCnt keeps counting it.
    if (channel->accept(seq) && ok) {
        if (channel->lostCnt > 0) {
            --channel->lostCnt;
        }
        ++channel->retransmitCnt;
    }
}

}  // namespace room
