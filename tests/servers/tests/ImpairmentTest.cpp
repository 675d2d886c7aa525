// The soak's bad network: how the option reads, and what each direction does to the datagrams it
// passes, drawn from a seeded generator.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "peers/Wait.h"
#include "servers/Impairment.h"

namespace servers::impairmenttest {
namespace {

using std::chrono::milliseconds;

TEST(ImpairmentOption, ReadsEachDirectionOrBoth) {
    struct Row {
        const char* name;
        std::vector<const char*> options;
        ImpairmentRates in;
        ImpairmentRates out;
    };
    // An option without a prefix sets both directions. One with a prefix replaces its direction
    // whole instead of merging: after loss=0.5, out:jitter=40 leaves out with a loss of 0.
    const std::vector<Row> rows = {
        {"both directions",
         {"loss=0.3,jitter=200"},
         {0.3, milliseconds(200), 0, 0},
         {0.3, milliseconds(200), 0, 0}},
        {"each its own",
         {"in:loss=0.1", "out:dup=0.2,reorder=0.05"},
         {0.1, milliseconds(0), 0, 0},
         {0, milliseconds(0), 0.2, 0.05}},
        {"a later option replaces a direction",
         {"loss=0.5", "out:jitter=40"},
         {0.5, milliseconds(0), 0, 0},
         {0, milliseconds(40), 0, 0}},
        {"the bounds",
         {"loss=0,dup=1,jitter=60000"},
         {0, milliseconds(60000), 1, 0},
         {0, milliseconds(60000), 1, 0}},
    };
    for (const auto& row : rows) {
        VoiceImpairment impairment;
        // The options of a row go into the same VoiceImpairment in turn, as repeated --impair
        // arguments do.
        for (const char* option : row.options) {
            EXPECT_EQ(parseImpairment(option, impairment), std::nullopt) << row.name;
        }
        for (const auto& [got, want] :
             {std::pair{impairment.in, row.in}, std::pair{impairment.out, row.out}}) {
            // The rates are compared exactly, so the text 0.3 has to read as the same double as
            // the literal 0.3.
            EXPECT_EQ(got.loss, want.loss) << row.name;
            EXPECT_EQ(got.jitter, want.jitter) << row.name;
            EXPECT_EQ(got.duplicate, want.duplicate) << row.name;
            EXPECT_EQ(got.reorder, want.reorder) << row.name;
        }
    }
}

TEST(ImpairmentOption, RefusesWhatItCannotRead) {
    struct Row {
        const char* option;
        const char* named;
    };
    // The problem text repeats the setting as it was written and then tells what is accepted. A
    // bare loss counts as a known name with a bad value, not as an unknown name.
    const std::vector<Row> rows = {
        {"loss=30", "loss=30 (a probability from 0 to 1)"},
        {"loss=-0.1", "loss=-0.1 (a probability from 0 to 1)"},
        {"dup=0.1x", "dup=0.1x (a probability from 0 to 1)"},
        {"jitter=-5", "jitter=-5 (milliseconds from 0 to 60000)"},
        {"jitter=200ms", "jitter=200ms (milliseconds from 0 to 60000)"},
        {"delay=10", "delay=10 (loss, jitter, dup or reorder)"},
        {"loss", "loss (a probability from 0 to 1)"},
        {"up:loss=0.1", "direction up (in or out)"},
    };
    for (const auto& row : rows) {
        VoiceImpairment impairment;
        EXPECT_EQ(parseImpairment(row.option, impairment), std::string(row.named)) << row.option;
        // A refused option must not leave part of itself applied.
        EXPECT_FALSE(impairment.any()) << row.option << " left a setting behind";
    }
}

// Writes n high byte first, so 258 becomes 0, 0, 1, 2. The number is the datagram's identity,
// which lets the tests spot losses, repeats and swaps.
std::vector<std::uint8_t> datagram(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// Undoes datagram() and needs at least four bytes. The casts come before the shifts because a byte
// is promoted to int, where a high byte of 128 or more shifted by 24 does not fit.
std::uint32_t numberOf(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// What passes of 20000 datagrams, in sending order.
std::vector<Impairment::Release> passMany(const ImpairmentRates& rates, std::uint64_t seed) {
    Impairment impairment(rates, seed);
    std::vector<Impairment::Release> sent;
    for (std::uint32_t n = 0; n < 20000; ++n) {
        // One call can give nothing, when the datagram is lost or held, or several releases, when
        // it is doubled or takes a held one along.
        for (auto& release : impairment.pass(datagram(n))) {
            sent.push_back(std::move(release));
        }
    }
    // The last datagram may still be held with none behind it to take it along; without this step
    // the reordering test could come out one short of 20000.
    if (auto held = impairment.releaseHeld()) {
        sent.push_back(std::move(*held));
    }
    return sent;
}

TEST(Impairment, LossAndDuplicatesComeAtTheirRates) {
    struct Row {
        const char* name;
        ImpairmentRates rates;
        double sentPerDatagram;
    };
    // Duplicates are drawn from what survives the loss: with 0.2 lost and 0.5 doubled, 0.8 times
    // 1.5 gives 1.2 sent for each datagram.
    const std::vector<Row> rows = {
        {"clean", {}, 1.0},
        {"30 % lost", {0.3, milliseconds(0), 0, 0}, 0.7},
        {"all lost", {1.0, milliseconds(0), 0, 0}, 0.0},
        {"a quarter twice", {0, milliseconds(0), 0.25, 0}, 1.25},
        {"lost, then half of the rest twice", {0.2, milliseconds(0), 0.5, 0}, 1.2},
    };
    for (const auto& row : rows) {
        const auto sent = passMany(row.rates, 7);
        // The tolerance of 0.02 is 400 datagrams of the 20000, and the fixed seed makes the
        // outcome repeat from run to run.
        EXPECT_NEAR(static_cast<double>(sent.size()) / 20000, row.sentPerDatagram, 0.02) << row.name;
        std::set<std::uint32_t> distinct;
        for (const auto& release : sent) {
            distinct.insert(numberOf(release.datagram));
        }
        // Repeats drop out of the set, so this measures loss alone: a quarter sent twice gives
        // 1.25 sends but still 1.0 distinct.
        EXPECT_NEAR(static_cast<double>(distinct.size()) / 20000, 1 - row.rates.loss, 0.02) << row.name;
    }
}

TEST(Impairment, TheSeedDecides) {
    // All four rates are above zero, so loss, delay, doubling and reordering all take part in the
    // comparison.
    const ImpairmentRates rates{0.3, milliseconds(200), 0.1, 0.1};
    const auto numbersAndDelays = [&](std::uint64_t seed) {
        std::vector<std::pair<std::uint32_t, std::int64_t>> out;
        for (const auto& release : passMany(rates, seed)) {
            out.emplace_back(numberOf(release.datagram), release.delay.count());
        }
        return out;
    };
    // Each call builds a new Impairment, so an equal seed replays the same numbers and delays from
    // the start.
    EXPECT_EQ(numbersAndDelays(1), numbersAndDelays(1));
    EXPECT_NE(numbersAndDelays(1), numbersAndDelays(2));
}

TEST(Impairment, JitterSpreadsDelaysOverItsRange) {
    const auto sent = passMany({0, milliseconds(200), 0, 0}, 3);
    // The starting values lie outside or at the far end of the 0 to 200 range, so the first
    // release already replaces them where needed.
    std::int64_t shortest = 1000;
    std::int64_t longest = 0;
    double sum = 0;
    for (const auto& release : sent) {
        shortest = std::min<std::int64_t>(shortest, release.delay.count());
        longest = std::max<std::int64_t>(longest, release.delay.count());
        sum += static_cast<double>(release.delay.count());
    }
    // Both ends belong to the range. With 20000 whole-millisecond draws over 201 values, each
    // value is due about 99 times, so missing an end would point to a wrong range.
    EXPECT_EQ(shortest, 0);
    EXPECT_EQ(longest, 200);
    EXPECT_NEAR(sum / static_cast<double>(sent.size()), 100, 3);
}

TEST(Impairment, AHeldDatagramGoesBehindTheNextOne) {
    // Every datagram that may be held is: the first waits, the second passes and takes it along.
    Impairment impairment({0, milliseconds(0), 0, 1.0}, 5);
    EXPECT_TRUE(impairment.pass(datagram(1)).empty());
    EXPECT_TRUE(impairment.holding());
    // While one datagram waits the next is not held, even at a rate of 1.0, so the pair leaves
    // swapped.
    const auto second = impairment.pass(datagram(2));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(numberOf(second[0].datagram), 2u);
    EXPECT_EQ(numberOf(second[1].datagram), 1u);
    EXPECT_EQ(second[1].delay, second[0].delay) << "it goes right behind, not later";

    // Nothing comes behind the third: the relay lets it go after its limit.
    EXPECT_TRUE(impairment.pass(datagram(3)).empty());
    const auto held = impairment.releaseHeld();
    ASSERT_TRUE(held);
    EXPECT_EQ(numberOf(held->datagram), 3u);
    EXPECT_FALSE(impairment.holding());
    EXPECT_FALSE(impairment.releaseHeld());
}

TEST(Impairment, ReorderingLosesNothing) {
    const auto sent = passMany({0, milliseconds(0), 0, 0.3}, 11);
    ASSERT_EQ(sent.size(), 20000u);
    // Each swap makes one step down: in 0, 2, 1, 3 only the step from 2 to 1 counts. If h is the
    // share held, h = 0.3 * (1 - h), which gives 0.3 / 1.3, or about 0.23.
    std::size_t outOfOrder = 0;
    std::set<std::uint32_t> distinct;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        distinct.insert(numberOf(sent[i].datagram));
        if (i > 0 && numberOf(sent[i].datagram) < numberOf(sent[i - 1].datagram)) {
            ++outOfOrder;
        }
    }
    EXPECT_EQ(distinct.size(), 20000u);
    // A held datagram is one of those that could have been: about 0.3 of those not held just before.
    EXPECT_NEAR(static_cast<double>(outOfOrder) / 20000, 0.3 / 1.3, 0.02);
}

TEST(AnswerOutage, AUsersAnswersAreLostForOnePeriodFromItsFirstJoin) {
    using namespace std::chrono_literals;
    // The time is handed in with each call, so twelve seconds pass here without any waiting.
    const AnswerOutage::Clock::time_point t0{};
    AnswerOutage outage(12s);
    EXPECT_FALSE(outage.losesTo(10001, t0)) << "before any join";
    // The result of joined tells whether this join began a period, not whether one is running.
    EXPECT_TRUE(outage.joined(10001, t0));
    EXPECT_TRUE(outage.losesTo(10001, t0));
    EXPECT_FALSE(outage.joined(10001, t0 + 9s)) << "a later try does not start it again";
    // The period includes its start and excludes its end: still losing at 11.999 s, passing again
    // at 12 s.
    EXPECT_TRUE(outage.losesTo(10001, t0 + 12s - 1ms));
    EXPECT_FALSE(outage.losesTo(10001, t0 + 12s));
    EXPECT_FALSE(outage.joined(10001, t0 + 60s)) << "once for the relay's life";
    EXPECT_FALSE(outage.losesTo(10001, t0 + 60s));
    EXPECT_FALSE(outage.losesTo(10002, t0)) << "each user on its own";
    // This period counts from the user's own join at 5 s, so it runs to 17 s.
    EXPECT_TRUE(outage.joined(10002, t0 + 5s));
    EXPECT_TRUE(outage.losesTo(10002, t0 + 16s));
    EXPECT_FALSE(outage.losesTo(10002, t0 + 17s));

    // A length of zero turns the outage off: no join begins a period and nothing is lost.
    AnswerOutage none(0s);
    EXPECT_FALSE(none.joined(10001, t0));
    EXPECT_FALSE(none.losesTo(10001, t0));
}

// A loopback UDP socket that sends to one port and reads with a deadline.
class UdpEnd {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. EXPECT
    // is used because a fatal ASSERT cannot return from a constructor.
    UdpEnd() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~UdpEnd() { ::close(m_fd); }
    // The object owns its descriptor; a copy would close the same one twice.
    UdpEnd(const UdpEnd&) = delete;
    UdpEnd& operator=(const UdpEnd&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        // A failure here leaves only sendTo, and the test calling it goes on.
        ASSERT_EQ(::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The datagram and the port it came from; none by the deadline.
    [[nodiscard]] std::optional<std::pair<std::vector<std::uint8_t>, std::uint16_t>> receive() {
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(peers::kEventDeadline.count())) != 1) {
            return std::nullopt;
        }
        // A datagram longer than 2048 bytes would arrive cut to that size.
        std::vector<std::uint8_t> bytes(2048);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed read gives an empty datagram, not none; casting its -1 to a size would ask for
        // an enormous buffer.
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return std::pair{bytes, ntohs(from.sin_port)};
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// One loss as the relay's callback reported it, kept so that the test can check it under the
// mutex.
struct Lost {
    bool toServer;
    std::uint16_t clientPort;
    std::vector<std::uint8_t> datagram;
};

// The relay tells which datagram it lost, and names the client by the port the server knows it by.
TEST(ImpairedUdpRelay, ReportsEachLossUnderTheClientsPortAtTheServer) {
    // These are declared before the relay so that they outlive it, since its callback refers to
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Lost> lost;
    UdpEnd server;
    VoiceImpairment impairment;
    // Only the way out loses, and with certainty, so the client's datagram must arrive and the
    // answer must not; chance plays no part.
    ASSERT_EQ(parseImpairment("out:loss=1", impairment), std::nullopt);
    ImpairedUdpRelay relay(
        0, server.port(), impairment,
        [&](bool toServer, std::uint16_t clientPort, const std::vector<std::uint8_t>& datagram) {
            std::lock_guard lock(mutex);
            lost.push_back({toServer, clientPort, datagram});
            changed.notify_all();
        });
    UdpEnd client;
    client.sendTo(relay.port(), {1, 2, 3});
    const auto arrived = server.receive();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->first, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(arrived->second, client.port()) << "the server sees the relay's socket for the client";
    // The answer has to go to the port the datagram came from, or it would not pass through the
    // relay.
    server.sendTo(arrived->second, {4, 5});

    // The wait gives up the mutex so that the callback can report, and its condition also covers a
    // report that came earlier. The lock is declared after the relay and so is released before the
    // relay is destroyed.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, peers::kEventDeadline, [&] { return !lost.empty(); }));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_FALSE(lost[0].toServer);
    EXPECT_EQ(lost[0].clientPort, arrived->second);
    EXPECT_EQ(lost[0].datagram, (std::vector<std::uint8_t>{4, 5}));
}

// From a user's first join the server's datagrams to that user are lost, on each socket it joins
// from, while what the user sends and what other users get pass.
TEST(ImpairedUdpRelay, LosesWhatTheServerSendsAUserFromItsFirstJoin) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Lost> lost;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> outages;
    UdpEnd server;
    VoiceImpairment impairment;
    // No loss rate is set, so the outage alone can lose datagrams, and it must still be running
    // when the second join is answered.
    impairment.answersLostFromJoin = std::chrono::seconds(60);
    ImpairedUdpRelay relay(
        0, server.port(), impairment,
        [&](bool toServer, std::uint16_t clientPort, const std::vector<std::uint8_t>& datagram) {
            std::lock_guard lock(mutex);
            lost.push_back({toServer, clientPort, datagram});
            changed.notify_all();
        },
        [&](std::uint32_t uin, std::uint16_t clientPort) {
            std::lock_guard lock(mutex);
            outages.emplace_back(uin, clientPort);
        });
    // A client's frame: 02, version 8006, command 388, sequence 1, the uin, the sub-command, 03.
    const auto frame = [](std::uint32_t uin, std::uint8_t subcmd) {
        // The numbers go high byte first: 1F 46 is 8006 and 01 84 is 388. A uin of 10001 becomes
        // 00 00 27 11.
        std::vector<std::uint8_t> bytes{0x02, 0x1F, 0x46, 0x01, 0x84, 0x00, 0x01};
        for (const int shift : {24, 16, 8, 0}) {
            bytes.push_back(static_cast<std::uint8_t>(uin >> shift));
        }
        bytes.insert(bytes.end(), {subcmd, 0x03});
        return bytes;
    };
    // Sends from the client and answers from the server; the port the server saw.
    const auto exchange = [&](UdpEnd& client, const std::vector<std::uint8_t>& datagram) -> std::uint16_t {
        client.sendTo(relay.port(), datagram);
        const auto arrived = server.receive();
        // A lambda that returns a value cannot use ASSERT, so a missing datagram is noted here and
        // returned as port 0.
        EXPECT_TRUE(arrived) << "what a client sends passes";
        if (!arrived) {
            return 0;
        }
        EXPECT_EQ(arrived->first, datagram);
        // The answer holds no uin, so the relay has to know the user by the socket it goes back
        // through.
        server.sendTo(arrived->second, {0x02, 0xAA, 0x03});
        return arrived->second;
    };
    // Waits until at least n losses are reported. The mutex is free again on return, so the
    // callback can run during the next exchange.
    const auto lostCount = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, peers::kEventDeadline, [&] { return lost.size() >= n; });
    };

    UdpEnd joining;
    // A frame with sub-command 226 begins the outage; the other user's frame with 2 begins none.
    const std::uint16_t first = exchange(joining, frame(10001, 226));
    // Waiting here fixes the order of the reports, so lost[0] belongs to this socket and lost[1]
    // to the later one.
    ASSERT_TRUE(lostCount(1));
    UdpEnd other;
    (void)exchange(other, frame(10002, 2));
    ASSERT_TRUE(other.receive()) << "another user's answer passes";
    // The user's next round comes from a new socket: lost as well, and no second period begins.
    UdpEnd again;
    const std::uint16_t second = exchange(again, frame(10001, 226));
    ASSERT_TRUE(lostCount(2));

    std::lock_guard lock(mutex);
    // Exactly two also shows that the other user's answer was not reported lost, and it guards the
    // indexing below.
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_FALSE(lost[0].toServer);
    EXPECT_EQ(lost[0].clientPort, first);
    EXPECT_EQ(lost[1].clientPort, second);
    // The single entry carries the first socket's port: the second join lost its answer within the
    // period already running.
    EXPECT_EQ(outages, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{10001, first}}));
}

}  // namespace
}  // namespace servers::impairmenttest
