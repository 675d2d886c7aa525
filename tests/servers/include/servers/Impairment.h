#pragma once
// A bad network in front of the voice role, for soaking the client: loss, jitter, duplicates and
// reordering, each direction on its own, drawn from a seeded generator so that a run can be
// repeated. Loopback only; the machine's own network settings are never touched.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peers/Waker.h"

namespace servers {

// What happens to the datagrams of one direction. Probabilities run from 0 to 1.
struct ImpairmentRates {
    double loss = 0;
    // Each datagram waits a delay drawn evenly from 0 to this.
    std::chrono::milliseconds jitter{0};
    double duplicate = 0;
    // A datagram held back goes right behind the next one of its direction.
    double reorder = 0;

    [[nodiscard]] bool any() const { return loss > 0 || jitter.count() > 0 || duplicate > 0 || reorder > 0; }
};

// "in" is what clients send to the voice server, "out" what it sends them.
struct VoiceImpairment {
    ImpairmentRates in;
    ImpairmentRates out;
    std::uint64_t seed = 1;
    // Everything the server sends a user is lost for this long from the user's first join the relay
    // sees: the network fails while the clients rejoin after the servers were started again.
    std::chrono::milliseconds answersLostFromJoin{0};

    [[nodiscard]] bool any() const { return in.any() || out.any() || answersLostFromJoin.count() > 0; }
};

// Reads "[in:|out:]loss=P,jitter=MS,dup=P,reorder=P" (any of the four, in any order) into the
// direction it names, or both without a prefix. An error names the part it could not read.
[[nodiscard]] std::optional<std::string> parseImpairment(const std::string& text, VoiceImpairment& into);

// The decisions for one direction; the relay's thread only.
class Impairment {
public:
    Impairment(const ImpairmentRates& rates, std::uint64_t seed);

    struct Release {
        std::chrono::milliseconds delay{0};
        std::vector<std::uint8_t> datagram;
    };
    // What becomes of one datagram, in sending order: nothing (lost or held back), once, or twice.
    // A datagram held back before goes out behind the first one that passes after it.
    [[nodiscard]] std::vector<Release> pass(std::vector<std::uint8_t> datagram);
    // The held datagram, for when nothing has come behind it for long enough.
    [[nodiscard]] std::optional<Release> releaseHeld();
    [[nodiscard]] bool holding() const { return m_held.has_value(); }

private:
    [[nodiscard]] bool chance(double probability);
    [[nodiscard]] std::chrono::milliseconds delay();

    ImpairmentRates m_rates;
    std::mt19937_64 m_random;
    std::optional<std::vector<std::uint8_t>> m_held;
};

// When the server's answers to a user are lost: for one period from the user's first join, once
// for the relay's life, whichever socket the user joins from (a client that gives up a round of
// joins tries again from a new one). The relay's thread only.
class AnswerOutage {
public:
    using Clock = std::chrono::steady_clock;
    explicit AnswerOutage(std::chrono::milliseconds length) : m_length(length) {}

    // A join of the user: true when it starts the user's period.
    bool joined(std::uint32_t uin, Clock::time_point now);
    [[nodiscard]] bool losesTo(std::uint32_t uin, Clock::time_point now) const;
    [[nodiscard]] std::chrono::milliseconds length() const { return m_length; }

private:
    std::chrono::milliseconds m_length;
    std::map<std::uint32_t, Clock::time_point> m_until;
};

// A UDP relay on a loopback port in front of a server: every client address gets a socket of its
// own towards the server (so the server still tells its clients apart by address), and each
// direction passes its Impairment. Runs its own thread; built and destroyed on the owner's.
class ImpairedUdpRelay {
public:
    // A datagram lost on the way, with its client's socket towards the server (the port the
    // server sees); on the relay's thread.
    using LossHook = std::function<void(bool toServer, std::uint16_t clientPort,
                                        const std::vector<std::uint8_t>& datagram)>;
    // A user's answers begin to be lost (VoiceImpairment::answersLostFromJoin); on the relay's thread.
    using OutageHook = std::function<void(std::uint32_t uin, std::uint16_t clientPort)>;
    // Throws std::runtime_error when the front port cannot be bound.
    ImpairedUdpRelay(std::uint16_t frontPort, std::uint16_t serverPort, const VoiceImpairment& impairment,
                     LossHook onLoss = nullptr, OutageHook onOutage = nullptr);
    ~ImpairedUdpRelay();
    ImpairedUdpRelay(const ImpairedUdpRelay&) = delete;
    ImpairedUdpRelay& operator=(const ImpairedUdpRelay&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // A datagram held back for reordering goes anyway once nothing came behind it for this long.
    static constexpr std::chrono::milliseconds kReorderHoldLimit{100};
    // A client address silent for this long loses its socket towards the server (probes come from
    // sockets used once; a joined client says hello every few seconds).
    static constexpr std::chrono::seconds kIdleMapping{60};

private:
    using Clock = std::chrono::steady_clock;
    struct Mapping {
        sockaddr_in client{};
        int upstream = -1;
        std::uint16_t upstreamPort = 0;
        Clock::time_point lastUsed;
        // The user its frames name; 0 until one came.
        std::uint32_t uin = 0;
    };
    struct Due {
        Clock::time_point at;
        std::uint64_t order = 0;  // sending order among datagrams due at once
        bool toServer = false;
        std::uint64_t client = 0;
        std::vector<std::uint8_t> datagram;
        bool operator>(const Due& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };
    struct Direction {
        Impairment impairment;
        // The client of the datagram held back, and since when.
        std::uint64_t heldClient = 0;
        Clock::time_point heldSince;
    };

    void run();
    void fromClient(Clock::time_point now);
    void fromServer(std::uint64_t client, Mapping& mapping, Clock::time_point now);
    void schedule(Direction& direction, bool toServer, std::uint64_t client,
                  std::vector<std::uint8_t> datagram, Clock::time_point now);
    // Notes the user of a client's frame, and the start of the user's outage at its first join.
    void noteClientFrame(Mapping& mapping, const std::vector<std::uint8_t>& datagram, Clock::time_point now);
    void sendDue(Clock::time_point now);
    void releaseStaleHolds(Clock::time_point now);
    void dropIdleMappings(Clock::time_point now);
    [[nodiscard]] Mapping* mappingFor(const sockaddr_in& client, Clock::time_point now);
    [[nodiscard]] int waitMilliseconds(Clock::time_point now) const;

    int m_front = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_server{};
    LossHook m_onLoss;
    OutageHook m_onOutage;
    peers::Waker m_wake;
    std::atomic<bool> m_quit{false};
    // Everything below: the relay's thread only.
    Direction m_in;
    Direction m_out;
    AnswerOutage m_outage;
    std::map<std::uint64_t, Mapping> m_mappings;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_due;
    std::uint64_t m_order = 0;
    std::thread m_thread;
};

}  // namespace servers
