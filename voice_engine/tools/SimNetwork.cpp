/*
 * Simulates one sender's lossy, delayed link into an engine. SendNetPacket draws loss and jitter
 * and queues a surviving packet under its arrival time; Deliver later passes on the packets that
 * are due, in arrival order. The end-of-stream signal bypasses that queue and reaches the target
 * at once. One mutex guards the generator, the queue and the counters.
 */
#include "SimNetwork.h"

#include "ISpeechEngine.h"
#include "libCSys/SysTime.h"

namespace voicelab {

SimLink::SimLink(ISpeechEngine& target, std::uint32_t senderUid, NetConditions conditions,
                 IClockSource& clock)
    : m_target(target), m_clock(clock), m_uid(senderUid), m_conditions(conditions), m_rng(conditions.seed) {}

int SimLink::SendNetPacket(const std::uint8_t* data, int len, int seq) {
    const std::lock_guard lock(m_mutex);
    ++m_sent;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Both numbers are drawn before the loss decision, so a different loss rate with the same seed
    // leaves the jitter draws of the other packets unchanged.
    const double lossDraw = unit(m_rng);
    const double jitterDraw = unit(m_rng);
    if (lossDraw < m_conditions.lossRate || data == nullptr || len <= 0) {
        ++m_lost;
        return 0;
    }
    // A jitterMs of 10 gives 0 to 10 whole milliseconds; the last factor keeps a draw close to 1
    // from reaching 11.
    const auto extra = static_cast<std::uint32_t>(jitterDraw * (m_conditions.jitterMs + 1) * 0.999999);
    const std::uint64_t arrival =
        std::uint64_t{m_clock.NowMs()} + static_cast<std::uint32_t>(m_conditions.delayMs) + extra;
    // The arrival time sits above 20 bits of send order, so packets due in the same millisecond
    // leave in the order they were sent.
    m_inFlight.emplace((arrival << 20) | (m_order++ & 0xFFFFF),
                       Packet{std::vector<std::uint8_t>(data, data + len), static_cast<std::uint16_t>(seq)});
    return 0;
}

int SimLink::SendEOS(int seq) {
    m_target.RecvEos(m_uid, seq);
    return 0;
}

void SimLink::Deliver() {
    std::vector<Packet> due;
    {
        const std::lock_guard lock(m_mutex);
        // The smallest key of the next millisecond, so packets due right now are included.
        const std::uint64_t limit = (std::uint64_t{m_clock.NowMs()} + 1) << 20;
        auto end = m_inFlight.lower_bound(limit);
        for (auto it = m_inFlight.begin(); it != end; ++it) {
            due.push_back(std::move(it->second));
        }
        m_inFlight.erase(m_inFlight.begin(), end);
        m_delivered += static_cast<int>(due.size());
    }
    // Outside the lock: the target's receive path may run its own locks for a while.
    for (const Packet& packet : due) {
        m_target.ReceiveNetPacket(packet.bytes.data(), static_cast<int>(packet.bytes.size()), m_uid, 0,
                                  packet.seq, 0);
    }
}

std::optional<std::uint32_t> SimLink::MsUntilNextArrival() const {
    const std::lock_guard lock(m_mutex);
    if (m_inFlight.empty()) {
        return std::nullopt;
    }
    const std::uint64_t due = m_inFlight.begin()->first >> 20;
    const std::uint64_t now = m_clock.NowMs();
    // An overdue packet gives zero; the plain unsigned difference would wrap to a huge wait.
    return due > now ? static_cast<std::uint32_t>(due - now) : 0u;
}

int SimLink::Sent() const {
    const std::lock_guard lock(m_mutex);
    return m_sent;
}

int SimLink::Lost() const {
    const std::lock_guard lock(m_mutex);
    return m_lost;
}

int SimLink::Delivered() const {
    const std::lock_guard lock(m_mutex);
    return m_delivered;
}

}  // namespace voicelab
