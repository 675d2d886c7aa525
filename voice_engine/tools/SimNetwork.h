// A simulated network between engines: what one engine sends reaches another after a delay with
// seeded jitter and loss, as the room session would hand it over.
//
// Owner: the thread that steps the engines. SendNetPacket is called by the sending engine's render
// thread, Deliver by the stepping loop; with stepped engines both are the same thread, and a mutex
// covers free-running ones.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "INetworkSink.h"
#include "libCSys/SysTime.h"

class ISpeechEngine;

namespace voicelab {

struct NetConditions {
    int delayMs = 40;
    int jitterMs = 0;       // extra delay, uniform in 0..jitterMs
    double lossRate = 0.0;  // share of packets lost, independently
    std::uint32_t seed = 1;
};

class SimLink final : public INetworkSink {
public:
    // Packets of sender uid towards target, timed on clock (the target engine's), which must outlive
    // the link.
    SimLink(ISpeechEngine& target, std::uint32_t senderUid, NetConditions conditions,
            IClockSource& clock = SysMonotonicClock());

    int SendNetPacket(const std::uint8_t* data, int len, int seq) override;
    // Ends of speech go where the room session sends them: to the slot that ignores them.
    int SendEOS(int seq) override;

    // Hands every packet due by now to the target.
    void Deliver();
    // How long until the next packet in flight is due, in ms of the link's clock (0 when one is due
    // now); nullopt when none is in flight.
    [[nodiscard]] std::optional<std::uint32_t> MsUntilNextArrival() const;

    [[nodiscard]] int Sent() const;
    [[nodiscard]] int Lost() const;
    [[nodiscard]] int Delivered() const;

private:
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::uint16_t seq = 0;
    };

    ISpeechEngine& m_target;
    IClockSource& m_clock;
    const std::uint32_t m_uid;
    const NetConditions m_conditions;
    mutable std::mutex m_mutex;  // guards every field below
    std::mt19937 m_rng;
    std::uint64_t m_order = 0;
    std::multimap<std::uint64_t, Packet> m_inFlight;  // arrival ms << 20 | send order
    int m_sent = 0;
    int m_lost = 0;
    int m_delivered = 0;
};

}  // namespace voicelab
