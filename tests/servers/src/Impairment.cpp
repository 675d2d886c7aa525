/*
 * Relays UDP datagrams between loopback clients and a loopback server while losing, delaying,
 * doubling and reordering them by seeded random draws. parseImpairment turns text into rates per
 * direction, an Impairment decides what becomes of one datagram, and the relay's thread carries
 * the decisions out. That thread reads a datagram, finds or makes the sender's mapping, hands the
 * datagram to schedule(), and later sends what has come due from a time-ordered queue. A mapping
 * owns an upstream socket of its own, so the server can tell clients apart by port. Mappings,
 * holds and queue are worked on by that one thread, without a lock.
 */
#include "servers/Impairment.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace servers {

namespace {

// A probability from 0 to 1, or none.
std::optional<double> probabilityOf(const std::string& text) {
    // stod throws on text without a number, empty text included, and the catch turns that into
    // none.
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // The used count refuses trailing text: "0.5x" stops after 3 of 4 characters. The range
        // test is written as a negation so that "nan", which compares false with everything, is
        // refused too.
        if (used != text.size() || !(value >= 0 && value <= 1)) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Milliseconds from 0 to a minute, or none.
std::optional<int> millisecondsOf(const std::string& text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        // "60000" passes and "60001" does not; "5ms" fails because stoi stops after 1 of 3
        // characters.
        if (used != text.size() || value < 0 || value > 60000) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Packs the 32 address bits above the 16 port bits, so two different client addresses never share
// a key. Both parts stay in network byte order: the key is for comparing, not for reading a port
// back.
std::uint64_t keyOf(const sockaddr_in& address) {
    return static_cast<std::uint64_t>(address.sin_addr.s_addr) << 16 | address.sin_port;
}

int loopbackUdpSocket(std::uint16_t port) {
    // Non-blocking, because the read loops go on until a receive fails; on a blocking socket the
    // last receive would stall the relay thread.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose a free port, which the callers read back with getsockname.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Returns none on success and otherwise the offending part with what was expected. The rates are
// gathered in a local and stored at the end, so refused text leaves "into" as it was.
// "in:loss=0.1,jitter=20" changes the in direction alone; without the colon part both directions
// get the same rates.
std::optional<std::string> parseImpairment(const std::string& text, VoiceImpairment& into) {
    std::string settings = text;
    std::vector<ImpairmentRates*> directions{&into.in, &into.out};
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const std::string side = text.substr(0, colon);
        if (side != "in" && side != "out") {
            return "direction " + side + " (in or out)";
        }
        directions = {side == "in" ? &into.in : &into.out};
        settings = text.substr(colon + 1);
    }
    // Starts from the defaults, so a setting the text does not name is reset rather than kept from
    // an earlier call.
    ImpairmentRates rates;
    std::stringstream parts(settings);
    // Empty text gives no parts and so the default rates. A name given twice takes its last value,
    // and an empty part between two commas is refused as an unknown name.
    for (std::string part; std::getline(parts, part, ',');) {
        const auto equals = part.find('=');
        const std::string name = part.substr(0, equals);
        // A part without "=" gets an empty value, which neither number reader accepts.
        const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
        if (name == "jitter") {
            const auto ms = millisecondsOf(value);
            if (!ms) {
                return part + " (milliseconds from 0 to 60000)";
            }
            rates.jitter = std::chrono::milliseconds(*ms);
            continue;
        }
        double* field = name == "loss"      ? &rates.loss
                        : name == "dup"     ? &rates.duplicate
                        : name == "reorder" ? &rates.reorder
                                            : nullptr;
        const auto probability = probabilityOf(value);
        // The name is tested before the value, so "foo=7" is reported as an unknown setting and
        // not as a bad probability.
        if (field == nullptr) {
            return part + " (loss, jitter, dup or reorder)";
        }
        if (!probability) {
            return part + " (a probability from 0 to 1)";
        }
        *field = *probability;
    }
    for (ImpairmentRates* direction : directions) {
        *direction = rates;
    }
    return std::nullopt;
}

Impairment::Impairment(const ImpairmentRates& rates, std::uint64_t seed) : m_rates(rates), m_random(seed) {}

// A probability of 0 takes no number from the generator, so an effect that is off does not shift
// the draws of the others. The draw lies from 0 up to but not including 1, so a probability of 1
// hits each time.
bool Impairment::chance(double probability) {
    return probability > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < probability;
}

std::chrono::milliseconds Impairment::delay() {
    if (m_rates.jitter.count() == 0) {
        return std::chrono::milliseconds(0);
    }
    // Both ends are included: a jitter of 20 gives 0 to 20 ms.
    return std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(0, m_rates.jitter.count())(m_random));
}

// Decides the fate of one datagram. The draws come in a fixed order (loss, reorder, delay,
// duplicate), which makes a run repeatable for one seed and one sequence of datagrams. An empty
// result means lost or held back, and the caller tells the two apart by holding().
std::vector<Impairment::Release> Impairment::pass(std::vector<std::uint8_t> datagram) {
    std::vector<Release> releases;
    if (chance(m_rates.loss)) {
        return releases;
    }
    // One datagram is held at a time. While one is held no reorder draw is made, and the next
    // datagram that is not lost takes the held one along.
    if (!m_held && chance(m_rates.reorder)) {
        m_held = std::move(datagram);
        return releases;
    }
    const auto wait = delay();
    if (chance(m_rates.duplicate)) {
        // The copy has to be made before the datagram is moved below, and it draws a delay of its
        // own, so it can come due before the first one.
        releases.push_back({delay(), datagram});
    }
    releases.insert(releases.begin(), Release{wait, std::move(datagram)});
    if (m_held) {
        // The held datagram shares the wait of the one that passed and stands behind it in the
        // list. With a delay of its own it could come due first, which would undo the reordering.
        releases.push_back({wait, std::move(*m_held)});
        // Moving the value out leaves the optional engaged, so without the reset the relay would
        // go on believing that a datagram is held.
        m_held.reset();
    }
    return releases;
}

std::optional<Impairment::Release> Impairment::releaseHeld() {
    if (!m_held) {
        return std::nullopt;
    }
    Release release{delay(), std::move(*m_held)};
    m_held.reset();
    return release;
}

// True just when this call starts an outage. The entry stays after its time has run out, so a
// later join of the same uin starts no second one.
bool AnswerOutage::joined(std::uint32_t uin, Clock::time_point now) {
    if (m_length.count() == 0 || uin == 0 || m_until.contains(uin)) {
        return false;
    }
    m_until.emplace(uin, now + m_length);
    return true;
}

bool AnswerOutage::losesTo(std::uint32_t uin, Clock::time_point now) const {
    const auto it = m_until.find(uin);
    // The end is excluded: with an outage of 5 s from time 0, an answer at exactly 5 s gets
    // through.
    return it != m_until.end() && now < it->second;
}

// The directions get the seeds n and n + 1, so each repeats from run to run without both making
// the same draws.
ImpairedUdpRelay::ImpairedUdpRelay(std::uint16_t frontPort, std::uint16_t serverPort,
                                   const VoiceImpairment& impairment, LossHook onLoss, OutageHook onOutage)
    : m_onLoss(std::move(onLoss)),
      m_onOutage(std::move(onOutage)),
      m_in{Impairment(impairment.in, impairment.seed), 0, {}},
      m_out{Impairment(impairment.out, impairment.seed + 1), 0, {}},
      m_outage(impairment.answersLostFromJoin) {
    m_front = loopbackUdpSocket(frontPort);
    if (m_front < 0) {
        throw std::runtime_error("port " + std::to_string(frontPort) + ": cannot bind a loopback address");
    }
    sockaddr_in address{};
    // Read back because frontPort may be 0, in which case the system chose the port.
    socklen_t length = sizeof address;
    ::getsockname(m_front, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_server.sin_family = AF_INET;
    m_server.sin_port = htons(serverPort);
    m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Started last, since run() uses the front socket and the server address from its first round.
    m_thread = std::thread([this] { run(); });
}

ImpairedUdpRelay::~ImpairedUdpRelay() {
    // The flag goes up before the wake, so the thread finds it set when poll returns. The sockets
    // are closed after the join because the thread still polls them until then.
    m_quit = true;
    m_wake.wake();
    m_thread.join();
    for (const auto& [key, mapping] : m_mappings) {
        ::close(mapping.upstream);
    }
    ::close(m_front);
}

// Each round first sends, releases and drops what time has brought due, then sleeps until the next
// such moment or a socket event.
void ImpairedUdpRelay::run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> clients;
    while (!m_quit) {
        const auto now = Clock::now();
        sendDue(now);
        releaseStaleHolds(now);
        dropIdleMappings(now);
        fds.assign({{m_wake.fd(), POLLIN, 0}, {m_front, POLLIN, 0}});
        // Two fillers for the wake and front sockets keep clients[i] in step with fds[i].
        clients.assign(2, 0);
        for (const auto& [key, mapping] : m_mappings) {
            fds.push_back({mapping.upstream, POLLIN, 0});
            clients.push_back(key);
        }
        if (::poll(fds.data(), fds.size(), waitMilliseconds(now)) <= 0) {
            continue;
        }
        // The clock is read again because poll may have slept up to a second since the earlier
        // reading.
        const auto woken = Clock::now();
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents != 0) {
            fromClient(woken);
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            // Found by key in the current mappings. A mapping that fromClient has just added is
            // not in this round's list and is polled from the next round on.
            if (const auto it = m_mappings.find(clients[i]); it != m_mappings.end()) {
                fromServer(it->first, it->second, woken);
            }
        }
    }
}

void ImpairedUdpRelay::fromClient(Clock::time_point now) {
    // Larger than a UDP payload can be, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_front, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            return;
        }
        // Without an upstream socket this datagram is dropped, and the loop goes on with the next
        // sender.
        Mapping* mapping = mappingFor(from, now);
        if (mapping == nullptr) {
            continue;
        }
        std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        // Comes before the impairment, so a join starts the outage even if the join itself is then
        // lost or held.
        noteClientFrame(*mapping, datagram, now);
        schedule(m_in, true, keyOf(from), std::move(datagram), now);
    }
}

void ImpairedUdpRelay::noteClientFrame(Mapping& mapping, const std::vector<std::uint8_t>& datagram,
                                       Clock::time_point now) {
    // A client's voice frame: 02, version, command 388, sequence, the uin at 7, the sub-command at 11.
    constexpr std::uint8_t kJoin = 226;
    // The command is big-endian: 01 84 is 1 * 256 + 132 = 388. The size test comes first because
    // byte 11 is read below. Other datagrams leave the mapping's uin as it was.
    if (datagram.size() < 12 || datagram[0] != 0x02 || datagram[3] != 0x01 || datagram[4] != 0x84) {
        return;
    }
    mapping.uin = static_cast<std::uint32_t>(datagram[7]) << 24 |
                  static_cast<std::uint32_t>(datagram[8]) << 16 |
                  static_cast<std::uint32_t>(datagram[9]) << 8 | datagram[10];
    // joined() records the outage, so it stands before the hook test; the other way round, a relay
    // without a hook would have no outages.
    if (datagram[11] == kJoin && m_outage.joined(mapping.uin, now) && m_onOutage) {
        m_onOutage(mapping.uin, mapping.upstreamPort);
    }
}

void ImpairedUdpRelay::fromServer(std::uint64_t client, Mapping& mapping, Clock::time_point now) {
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const ssize_t n = ::recv(mapping.upstream, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            return;
        }
        mapping.lastUsed = now;
        std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        // An answer lost to the outage skips schedule(), so it uses up no random draw and does not
        // free a held datagram.
        if (m_outage.losesTo(mapping.uin, now)) {
            if (m_onLoss) {
                m_onLoss(false, mapping.upstreamPort, datagram);
            }
            continue;
        }
        schedule(m_out, false, client, std::move(datagram), now);
    }
}

// Returns the client's mapping, making it on first sight, and marks it used. Connecting the
// upstream socket lets it send without an address and take datagrams from the server alone. On
// failure the socket is closed and null returned.
ImpairedUdpRelay::Mapping* ImpairedUdpRelay::mappingFor(const sockaddr_in& client, Clock::time_point now) {
    const auto key = keyOf(client);
    auto it = m_mappings.find(key);
    if (it == m_mappings.end()) {
        const int upstream = loopbackUdpSocket(0);
        if (upstream < 0 ||
            ::connect(upstream, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server) != 0) {
            if (upstream >= 0) {
                ::close(upstream);
            }
            return nullptr;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(upstream, reinterpret_cast<sockaddr*>(&bound), &length);
        it = m_mappings.emplace(key, Mapping{client, upstream, ntohs(bound.sin_port), now}).first;
    }
    it->second.lastUsed = now;
    return &it->second;
}

// Runs one datagram through its direction and queues what comes out. pass() returns nothing for
// both a loss and a hold, so holding() is compared before and after to know which it was.
void ImpairedUdpRelay::schedule(Direction& direction, bool toServer, std::uint64_t client,
                                std::vector<std::uint8_t> datagram, Clock::time_point now) {
    const bool wasHolding = direction.impairment.holding();
    const std::uint64_t heldClient = direction.heldClient;
    // pass() takes the datagram over, so a copy is kept for the hook, and no copy is made when
    // there is none.
    const auto lost = m_onLoss ? datagram : std::vector<std::uint8_t>{};
    auto releases = direction.impairment.pass(std::move(datagram));
    if (!wasHolding && direction.impairment.holding()) {
        direction.heldClient = client;
        direction.heldSince = now;
    } else if (releases.empty() && m_onLoss) {
        if (const auto it = m_mappings.find(client); it != m_mappings.end()) {
            m_onLoss(toServer, it->second.upstreamPort, lost);
        }
    }
    // Only the last release can be the datagram held before (it goes behind the one that passed).
    for (std::size_t i = 0; i < releases.size(); ++i) {
        // The held datagram may belong to another client. With A's held and B's passing doubled,
        // the releases are B, B, A, and the last one must go to heldClient.
        const bool held = wasHolding && !direction.impairment.holding() && i + 1 == releases.size();
        m_due.push({now + releases[i].delay, m_order++, toServer, held ? heldClient : client,
                    std::move(releases[i].datagram)});
    }
}

// Frees a held datagram that no later one has taken along within the limit; on a quiet direction
// it would otherwise stay held.
void ImpairedUdpRelay::releaseStaleHolds(Clock::time_point now) {
    for (auto* direction : {&m_in, &m_out}) {
        if (direction->impairment.holding() && now - direction->heldSince >= kReorderHoldLimit) {
            auto release = direction->impairment.releaseHeld();
            m_due.push({now + release->delay, m_order++, direction == &m_in, direction->heldClient,
                        std::move(release->datagram)});
        }
    }
}

void ImpairedUdpRelay::sendDue(Clock::time_point now) {
    while (!m_due.empty() && m_due.top().at <= now) {
        // A reference into the queue, so the pop has to wait until the datagram is sent.
        const Due& due = m_due.top();
        // A client whose mapping went idle in the meantime is gone: its datagram with it.
        if (const auto it = m_mappings.find(due.client); it != m_mappings.end()) {
            if (due.toServer) {
                (void)::send(it->second.upstream, due.datagram.data(), due.datagram.size(), 0);
            } else {
                (void)::sendto(m_front, due.datagram.data(), due.datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&it->second.client),
                               sizeof it->second.client);
            }
        }
        m_due.pop();
    }
}

void ImpairedUdpRelay::dropIdleMappings(Clock::time_point now) {
    for (auto it = m_mappings.begin(); it != m_mappings.end();) {
        if (now - it->second.lastUsed >= kIdleMapping) {
            ::close(it->second.upstream);
            // erase gives the next mapping, as the iterator passed in is no longer valid.
            it = m_mappings.erase(it);
        } else {
            ++it;
        }
    }
}

// Sleeps until the earliest of the next due datagram, the end of a hold and one second; the second
// bounds how late an idle mapping is noticed.
int ImpairedUdpRelay::waitMilliseconds(Clock::time_point now) const {
    auto until = now + std::chrono::milliseconds(1000);
    if (!m_due.empty()) {
        until = std::min(until, m_due.top().at);
    }
    for (const auto* direction : {&m_in, &m_out}) {
        if (direction->impairment.holding()) {
            until = std::min(until, direction->heldSince + kReorderHoldLimit);
        }
    }
    // Rounded up: 0.4 ms becomes 1. Rounded down it would be 0, and the loop would spin until the
    // datagram came due. A moment already past gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::max<std::int64_t>(wait, 0));
}

}  // namespace servers
