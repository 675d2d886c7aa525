// A deterministic scenario runner for the receive path: talkers whose packets are written with the
// packet format's writers, a seeded network that delays, loses, reorders and duplicates them, and
// a render loop standing in for the play mixer and renderer that pulls the jitter nodes every
// 20 ms. Time is a manual clock; nothing sleeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "format/Format.h"
#include "recvtest/RecvFakes.h"

namespace recv_test {

// A sender and the form of its packets.
struct Talker {
    std::uint32_t uid = 1001;
    std::uint8_t codecType = 5;  // 4102
    std::uint8_t rateIdx = 2;    // 16000 Hz
    std::uint8_t channels = 1;
    int framesPerPacket = 1;
    std::size_t frameBytes = 40;
};

// Codec types of the codecs the engine decodes.
inline constexpr std::uint8_t kTypeOpus = 5;  // 4102
inline constexpr std::uint8_t kTypeAac = 9;   // 4106, 40-ms frames

// A version-4 audio packet: uid, 16-bit frame sequence, codec byte, 8-bit length prefixes; the
// frames' bytes are derived from seq. A non-zero video time stamp is written after the last frame.
inline std::vector<std::uint8_t> BuildPacketV4(const Talker& talker, std::uint32_t seq,
                                               std::uint32_t videoTs = 0) {
    FmtInfo info;
    info.cOptions = FMT_OPT_UID | FMT_OPT_LEN | FMT_OPT_SEQ | FMT_OPT_CODEC;
    info.nUid = talker.uid;
    info.nSeq = seq;
    info.cChannels = talker.channels;
    info.cRateIdx = talker.rateIdx;
    info.cCodecType = talker.codecType;
    const std::size_t payload = talker.frameBytes * static_cast<std::size_t>(talker.framesPerPacket);
    std::vector<std::uint8_t> packet(fmt_enc_size_v4(info, talker.framesPerPacket, payload) + 4);
    FmtEncState state;
    fmt_enc_head_v4(info, packet, state);
    for (int f = 0; f < talker.framesPerPacket; ++f) {
        std::vector<std::uint8_t> frame(talker.frameBytes, static_cast<std::uint8_t>(seq + f));
        fmt_enc_frame_v4(state, frame);
    }
    std::size_t length = 0;
    if (fmt_enc_close_v4(state, length) != 0) {
        return {};
    }
    packet.resize(length);
    if (videoTs != 0) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            packet.push_back(static_cast<std::uint8_t>(videoTs >> shift));
        }
    }
    return packet;
}

// What the network does to a stream of packets. Delays in ms.
struct NetProfile {
    const char* name = "clean";
    int baseDelayMs = 40;
    int jitterMs = 0;          // extra delay, uniform in 0..jitterMs
    double spikeRate = 0.0;    // chance of a delay spike on a packet
    int spikeMs = 0;           // extra delay of a spike
    double lossRate = 0.0;     // long-run share of lost packets
    double burstLength = 1.0;  // mean length of a loss run (1: independent losses)
    double reorderRate = 0.0;  // chance that a packet is held back behind its successor
    double duplicateRate = 0.0;
    int duplicateDelayMs = 5;  // the copy arrives this much after the original
};

// One copy of a packet as the receiver gets it.
struct Delivery {
    std::uint32_t index = 0;  // packet number in send order
    std::uint32_t sendMs = 0;
    std::uint32_t arriveMs = 0;
    bool duplicate = false;
};

struct NetOutcome {
    std::vector<Delivery> deliveries;  // in arrival order
    std::vector<bool> lost;            // by packet number
    int lostCount = 0;
    int reordered = 0;
    int duplicates = 0;
};

// Seeded network: packets sent every intervalMs from startMs.
inline NetOutcome SimulateNetwork(const NetProfile& p, int packets, std::uint32_t startMs, std::uint32_t seed,
                                  int intervalMs = 20) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    NetOutcome out;
    out.lost.assign(static_cast<std::size_t>(packets), false);
    // Two-state loss: runs of mean burstLength, long-run share lossRate.
    const double leaveBad = 1.0 / std::max(1.0, p.burstLength);
    const double enterBad = p.lossRate >= 1.0 ? 1.0 : p.lossRate * leaveBad / (1.0 - p.lossRate);
    bool bad = false;
    for (int i = 0; i < packets; ++i) {
        const std::uint32_t send = startMs + static_cast<std::uint32_t>(i * intervalMs);
        bad = bad ? unit(rng) >= leaveBad : unit(rng) < enterBad;
        const double jitter = unit(rng);
        const double spike = unit(rng);
        const double reorder = unit(rng);
        const double duplicate = unit(rng);
        if (bad) {
            out.lost[static_cast<std::size_t>(i)] = true;
            ++out.lostCount;
            continue;
        }
        std::uint32_t arrive = send + static_cast<std::uint32_t>(p.baseDelayMs) +
                               static_cast<std::uint32_t>(jitter * (p.jitterMs + 1) * 0.999999);
        if (spike < p.spikeRate) {
            arrive += static_cast<std::uint32_t>(p.spikeMs);
        }
        if (reorder < p.reorderRate) {
            // Held back until just after the next packet would arrive.
            arrive += static_cast<std::uint32_t>(intervalMs + 1);
            ++out.reordered;
        }
        out.deliveries.push_back({static_cast<std::uint32_t>(i), send, arrive, false});
        if (duplicate < p.duplicateRate) {
            out.deliveries.push_back({static_cast<std::uint32_t>(i), send,
                                      arrive + static_cast<std::uint32_t>(p.duplicateDelayMs), true});
            ++out.duplicates;
        }
    }
    std::stable_sort(out.deliveries.begin(), out.deliveries.end(),
                     [](const Delivery& a, const Delivery& b) { return a.arriveMs < b.arriveMs; });
    return out;
}

// Drives a RecvChain on a manual clock: scheduled packet arrivals, and a render loop every 20 ms.
//
// The render loop stands in for the render thread, the play mixer and the renderer: each tick the
// renderer plays 20 ms; then, while it holds less than 200 ms and for at most 10 rounds, each
// channel whose mixer input is below one frame is pulled once; a frame or a concealment adds the
// frame's length to the channel's input, a prefetch notice (and a nothing-to-play notice once the
// channel had data) adds 20 ms of silence, and the inputs are mixed into the renderer in lockstep.
// A further round follows only when some channel played a stored frame.
class ScenarioRunner {
public:
    static constexpr std::uint32_t kTickMs = 20;
    static constexpr int kRendererFullMs = 200;
    static constexpr int kMaxRounds = 10;

    // When a normal frame was pulled and when it is heard.
    struct Played {
        int channel = 0;
        std::uint32_t seq = 0;
        std::uint32_t pulledMs = 0;
        std::uint32_t heardMs = 0;
    };

    explicit ScenarioRunner(std::uint32_t startMs = 1000000)
        : m_clock(startMs), m_nextTick(startMs + kTickMs) {
        m_clock.Bind(m_chain.context);
    }

    ScopedClock& Clock() { return m_clock; }
    RecvChain& Chain() { return m_chain; }
    CJitterEx& Jitter(int channel) { return m_chain.jitter[static_cast<std::size_t>(channel)]; }
    const std::vector<Output>& Outputs(int channel) const {
        return m_chain.sinks[static_cast<std::size_t>(channel)].outputs;
    }
    const std::vector<Played>& PlayedFrames() const { return m_played; }
    std::uint32_t Now() { return m_clock.Now(); }

    // The render loop runs only while enabled (a test may pull by hand instead); it restarts one
    // tick after the current time.
    void SetRendering(bool on) {
        m_rendering = on;
        m_nextTick = m_clock.Now() + kTickMs;
    }

    // A packet that arrives at atMs from uidLow.
    void ArriveAt(std::uint32_t atMs, std::uint32_t uidLow, std::vector<std::uint8_t> packet,
                  bool resend = false) {
        m_arrivals.emplace(atMs, Arrival{uidLow, std::move(packet), resend, {}});
    }
    void ArriveAt(std::uint32_t atMs, std::uint32_t uidLow, std::vector<std::uint8_t> packet,
                  std::vector<std::uint8_t> extra) {
        m_arrivals.emplace(atMs, Arrival{uidLow, std::move(packet), false, std::move(extra)});
    }
    // Every delivery of a simulated network for a talker whose packet i has frame sequence
    // firstSeq + i.
    void Schedule(const NetOutcome& net, const Talker& talker, std::uint32_t firstSeq) {
        for (const Delivery& d : net.deliveries) {
            ArriveAt(d.arriveMs, talker.uid, BuildPacketV4(talker, firstSeq + d.index));
        }
    }

    // Advances the clock to atMs, delivering arrivals and running render ticks in time order
    // (arrivals first when both fall on the same ms).
    void RunUntil(std::uint32_t atMs) {
        while (true) {
            const bool haveArrival = !m_arrivals.empty() && m_arrivals.begin()->first <= atMs;
            const bool haveTick = m_rendering && m_nextTick <= atMs;
            if (!haveArrival && !haveTick) {
                break;
            }
            if (haveArrival && (!haveTick || m_arrivals.begin()->first <= m_nextTick)) {
                auto it = m_arrivals.begin();
                m_clock.Set(std::max(m_clock.Now(), it->first));
                const Arrival& a = it->second;
                m_chain.recv.Receive(a.packet.data(), static_cast<std::int32_t>(a.packet.size()), a.uidLow, 0,
                                     0, a.resend ? 1 : 0, a.extra.empty() ? nullptr : a.extra.data(),
                                     static_cast<std::int32_t>(a.extra.size()));
                m_arrivals.erase(it);
            } else {
                m_clock.Set(std::max(m_clock.Now(), m_nextTick));
                RenderTick();
                m_nextTick += kTickMs;
            }
        }
        m_clock.Set(std::max(m_clock.Now(), atMs));
    }
    void RunFor(std::uint32_t ms) { RunUntil(m_clock.Now() + ms); }

    // One pull of a channel outside the render loop.
    int Pull(int channel) { return Jitter(channel).Process(nullptr); }

    JitterReport Report(int channel) {
        JitterReport report;
        Jitter(channel).GetReport(report);
        return report;
    }

private:
    struct Arrival {
        std::uint32_t uidLow = 0;
        std::vector<std::uint8_t> packet;
        bool resend = false;
        std::vector<std::uint8_t> extra;
    };

    void RenderTick() {
        FakeRenderer& renderer = m_chain.renderer;
        renderer.bufferedMs = std::max(0, renderer.bufferedMs.load() - static_cast<int>(kTickMs));
        for (int round = 0; round < kMaxRounds && renderer.bufferedMs < kRendererFullMs; ++round) {
            bool anyPlayed = false;
            for (int c = 0; c < RecvProc::kStreams; ++c) {
                anyPlayed |= PullChannel(c);
            }
            MixEnd();
            if (!anyPlayed) {
                break;
            }
        }
    }

    // Pulls channel c when its mixer input wants data; true when it played a stored frame.
    bool PullChannel(int c) {
        const auto i = static_cast<std::size_t>(c);
        m_chain.mixer[i].needsData = m_ring[i] < static_cast<int>(kTickMs);
        const std::size_t before = m_chain.sinks[i].outputs.size();
        const int result = m_chain.jitter[i].Process(nullptr);
        const auto& outputs = m_chain.sinks[i].outputs;
        if (outputs.size() == before) {
            return false;
        }
        const Output& out = outputs.back();
        const int frameMs = m_chain.jitter[i].GetState().frameMs;
        if ((out.flags & (DBF_TSO | DBF_LOST)) != 0) {
            if ((out.flags & DBF_TSO) != 0) {
                m_played.push_back(
                    {c, out.cursor, out.timeMs,
                     out.timeMs + static_cast<std::uint32_t>(m_chain.renderer.bufferedMs + m_ring[i])});
            }
            m_ring[i] += frameMs;
            m_hadData[i] = true;
        } else if (m_ring[i] < static_cast<int>(kTickMs) &&
                   ((out.flags & DBF_PREFETCH) != 0 || ((out.flags & DBF_NODATA) != 0 && m_hadData[i]))) {
            m_ring[i] += static_cast<int>(kTickMs);
        }
        return result == 0;
    }

    void MixEnd() {
        int smallest = 0;
        for (int fill : m_ring) {
            if (fill > 0 && (smallest == 0 || fill < smallest)) {
                smallest = fill;
            }
        }
        const int mixed = smallest / static_cast<int>(kTickMs) * static_cast<int>(kTickMs);
        if (mixed == 0) {
            return;
        }
        for (int& fill : m_ring) {
            fill = std::max(0, fill - mixed);
        }
        m_chain.renderer.bufferedMs += mixed;
    }

    ScopedClock m_clock;
    RecvChain m_chain;
    std::multimap<std::uint32_t, Arrival> m_arrivals;
    std::uint32_t m_nextTick;
    bool m_rendering = true;
    std::array<int, RecvProc::kStreams> m_ring{};  // ms of audio in each channel's mixer input
    std::array<bool, RecvProc::kStreams> m_hadData{};
    std::vector<Played> m_played;
};

}  // namespace recv_test
