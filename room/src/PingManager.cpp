/*
 * Measures the delay to voice servers by sending one UDP probe to each pairing of host and port.
 * PingManager runs one round at a time: it creates a PingTask, starts a timer, matches replies to
 * probes and reports through a weakly held callback. Replies and the start of a round pass through
 * the loop as posted calls. Each of these carries the sweep number current when it was made, and
 * ending or clearing a round raises that number, so leftovers of an earlier round do nothing. The
 * public entry points must be called on the loop.
 */
#include "room/PingManager.h"

#include <algorithm>
#include <charconv>

#include "core/SendLog.h"

namespace room {

// The lowest byte is the first octet, so 0x0100007F becomes 127.0.0.1. Bits above the low 32 are
// ignored.
std::string dottedAddress(std::uint64_t ip) {
    std::string text;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            text += '.';
        }
        text += std::to_string((ip >> (8 * octet)) & 0xFF);
    }
    return text;
}

std::optional<std::uint32_t> parseDottedAddress(std::string_view text) {
    std::uint32_t ip = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        unsigned value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // from_chars takes no sign or blank for an unsigned value. The length limit turns away
        // 0001, though 001 still passes as 1, and the last test turns away 256 to 999.
        if (error != std::errc{} || next == at || next - at > 3 || value > 255) {
            return std::nullopt;
        }
        ip |= static_cast<std::uint32_t>(value) << (8 * octet);
        at = next;
    }
    if (at != end) {
        return std::nullopt;
    }
    return ip;
}

// The manager is passed to the driver as its delegate, so replies arrive in
// PingManager::onReceive(). The task keeps only a raw pointer to the manager, which owns it and
// must outlive it. Binding to port 0 lets the system choose a local port.
PingTask::PingTask(std::vector<PingHost> hosts, std::vector<std::int32_t> ports, PingManager& manager)
    : m_hosts(std::move(hosts)),
      m_ports(std::move(ports)),
      m_pingManager(&manager),
      m_driver(std::make_unique<core::UdpProtocolDriver>(*manager.m_loop, manager.m_network, &manager)) {
    (void)m_driver->bindToPort(0);
}

PingTask::~PingTask() {
    close();
}

// Probes are numbered from 1. Two hosts with three ports give a maximum of 6, and after the last
// probe the index stands at 7.
void PingTask::ping() {
    m_max_ping_count = static_cast<std::int32_t>(m_hosts.size() * m_ports.size());
    m_current_ping_index = 1;
    for (const PingHost& host : m_hosts) {
        for (const std::int32_t port : m_ports) {
            if (host.host) {
                (void)sendPing(*host.host, port, host.type);
            } else {
                (void)sendPingTo(host.ip, port, host.type);
            }
        }
    }
}

// Tells whether every probe has been handed out, not whether it was answered.
bool PingTask::isAllPingFinished() const {
    return m_current_ping_index > m_max_ping_count;
}

// The delegate is removed before the socket is closed, and sendPing() sends nothing once it is
// gone. This runs twice when closeTask() destroys a task, because the destructor closes too.
void PingTask::close() {
    if (m_driver) {
        m_driver->setProtocol_delegate(nullptr);
        m_driver->close();
    }
}

PingAddr PingTask::sendPingTo(std::uint32_t ip, std::int32_t port, std::int32_t type) {
    return sendPing(dottedAddress(ip), port, type);
}

PingAddr PingTask::sendPing(const std::string& host, std::int32_t port, std::int32_t type) {
    PingManager& manager = *m_pingManager;
    PingAddr addr;
    // A host that is not a dotted address gets ip 0. The same value goes into the probe, and
    // onReceive() compares it with the address in the reply.
    addr.ip = parseDottedAddress(host).value_or(0);
    addr.port = port;
    addr.type = type;
    addr.index = static_cast<std::uint32_t>(m_current_ping_index++);

    core::Request request;
    request.commond = kVoiceCommand;
    request.uin = manager.m_uin;
    request.subcmd = voice_subcmd::kProbe;
    request.needSequenceNumber = true;
    request.payload =
        buildProbe(addr.index, static_cast<std::uint32_t>(addr.ip), manager.nowMillis32(), kProbeMarker);
    auto extra = buildProbeExtra(manager.m_stKey, type);
    // A probe that cannot be built is not sent and stays unanswered, like one the server ignored.
    if (extra && manager.m_codec.canSend(request.subcmd, request.payload.size()) && m_driver &&
        m_driver->protocol_delegate() != nullptr) {
        request.extra = std::move(*extra);
        if (!m_driver->sendRequest(request, core::InetAddress{host, static_cast<std::uint32_t>(port)})) {
            core::logSendFailure("ping", request.commond, request.subcmd, "refused by the socket");
        }
    }
    // Counted even when nothing went out, so a round that waits for all answers then ends by its
    // timer.
    manager.onSent(addr);
    return addr;
}

PingManager::PingManager(platform::Loop& mainLoop, platform::NetworkService& network,
                         const platform::WallClock& wallClock, const login::MemSig& st, std::uint32_t uin,
                         login::RandomSource* cipherRandom)
    : m_loop(&mainLoop),
      m_network(network),
      m_wallClock(wallClock),
      m_codec(sessionKeyOf(st), cipherRandom),
      m_stKey(st.sig.value_or(Bytes{})),
      m_uin(uin),
      m_self(std::make_shared<PingManager*>(this)) {}

// Clearing the shared pointer target first turns posted calls and timer callbacks that still hold
// the weak handle into no-ops.
PingManager::~PingManager() {
    *m_self = nullptr;
    stopTimer();
    closeTask();
}

// Does nothing, and never calls the callback, while a round is running or when either list is
// empty.
void PingManager::pingWithHosts(const std::vector<PingHost>& hosts, const std::vector<std::int32_t>& ports,
                                std::weak_ptr<PingCallback> callback) {
    m_loop->assertOnLoop();
    if (m_pinging || hosts.empty() || ports.empty()) {
        return;
    }
    // Must come before the assignments below, since it resets the callback, the task and
    // m_pinging.
    clear();
    m_pinging = true;
    m_callback = std::move(callback);
    m_task = std::make_unique<PingTask>(hosts, ports, *this);
    const std::uint64_t sweep = ++m_sweep;
    std::weak_ptr<PingManager*> alive = m_self;
    m_loop->post([alive, sweep] {
        if (auto self = alive.lock(); self && *self != nullptr) {
            (*self)->doPing(sweep);
        }
    });
}

// Abandons the round without telling the callback. The best address is forgotten as well, which
// onComplete() does not do.
void PingManager::clear() {
    m_loop->assertOnLoop();
    m_callback.reset();
    m_send_ping_count = 0;
    m_recv_ping_count = 0;
    m_pinging = false;
    stopTimer();
    m_bestAddr.reset();
    m_addrs.clear();
    m_complete_addrs.clear();
    closeTask();
    ++m_sweep;
}

void PingManager::doPing(std::uint64_t sweep) {
    if (sweep != m_sweep || !m_task) {
        return;
    }
    std::weak_ptr<PingManager*> alive = m_self;
    m_timer = m_loop->startTimer(
        kPingTimeout,
        [alive, sweep] {
            // The fired timer's handle is emptied so that a later stopTimer() does not try to
            // cancel it.
            if (auto self = alive.lock(); self && *self != nullptr && (*self)->m_sweep == sweep) {
                (*self)->m_timer = {};
                (*self)->onTimeout();
            }
        },
        platform::TimerTag{this, "ping"});
    m_task->ping();
}

void PingManager::onSent(const PingAddr& addr) {
    ++m_send_ping_count;
    if (m_addrs.empty()) {
        m_addrs.reserve(100);
    }
    if (std::none_of(m_addrs.begin(), m_addrs.end(), [&](const PingAddr& a) { return a.sameProbe(addr); })) {
        m_addrs.push_back(addr);
    }
}

void PingManager::onReceive(core::Message& message) {
    if (!m_pinging || message.command != kVoiceCommand || message.subcmd != voice_subcmd::kProbe) {
        return;
    }
    const auto reply = readProbeReply(message.payload);
    if (!reply || reply->marker != kProbeMarker) {
        return;
    }
    const auto it = std::find_if(m_addrs.begin(), m_addrs.end(), [&](const PingAddr& addr) {
        return addr.index == reply->index && addr.ip == reply->address;
    });
    if (it == m_addrs.end()) {
        return;
    }
    // Unsigned, so a wall clock whose low 32 bits wrapped during the round trip still gives it.
    it->delay = static_cast<std::int32_t>(nowMillis32() - reply->sendTime);
    const PingAddr answered = *it;
    const std::uint64_t sweep = m_sweep;
    std::weak_ptr<PingManager*> alive = m_self;
    // Finishing is posted because it may destroy the task and its driver, which should not happen
    // while the driver is still delivering this message.
    m_loop->post([alive, sweep, answered] {
        if (auto self = alive.lock();
            self && *self != nullptr && (*self)->m_sweep == sweep && (*self)->m_pinging) {
            (*self)->onFinishPing(answered);
        }
    });
}

void PingManager::onFinishPing(PingAddr addr) {
    ++m_recv_ping_count;
    if (std::none_of(m_complete_addrs.begin(), m_complete_addrs.end(),
                     [&](const PingAddr& a) { return a.sameProbe(addr); })) {
        m_complete_addrs.push_back(addr);
    }
    if (m_complete_addrs.size() > 1) {
        // Keeps the fastest answer in front, where the room takes it. The sort is stable, so
        // delays of 80, 35 and 80 become 35, 80, 80 with the earlier 80 first.
        std::stable_sort(m_complete_addrs.begin(), m_complete_addrs.end(),
                         [](const PingAddr& a, const PingAddr& b) { return a.delay < b.delay; });
    }
    if (!m_bestAddr || addr.delay < m_bestAddr->delay) {
        m_bestAddr = addr;
    }
    // Without m_onlyReturnAllCompleted the first answer ends the round; with it, all probes must
    // be out and as many answers counted as probes.
    const bool allAnswered = m_task && m_task->isAllPingFinished() && m_recv_ping_count == m_send_ping_count;
    if (allAnswered || !m_onlyReturnAllCompleted) {
        onComplete();
    }
}

// The round is fully closed before the callback runs, so the callback may start another one. It
// gets a copy because a new round empties m_complete_addrs.
void PingManager::onComplete() {
    stopTimer();
    closeTask();
    m_pinging = false;
    ++m_sweep;
    if (auto callback = liveCallback()) {
        const auto answered = m_complete_addrs;
        callback->onPingSuccess(*this, answered);
    }
}

void PingManager::onTimeout() {
    closeTask();
    m_pinging = false;
    ++m_sweep;
    auto callback = liveCallback();
    if (!callback) {
        return;
    }
    if (m_recv_ping_count > 0) {
        // When all answers are required, a round with only some of them ends here without a
        // callback.
        if (m_onlyReturnAllCompleted && m_recv_ping_count < m_send_ping_count) {
            return;
        }
        const auto answered = m_complete_addrs;
        callback->onPingSuccess(*this, answered);
    } else {
        const auto probed = m_addrs;
        // Passes the probed addresses in sending order, as none has a measured delay.
        callback->onPingFail(*this, 1, probed);
    }
}

void PingManager::stopTimer() {
    if (m_timer.valid()) {
        (void)m_loop->cancelTimer(m_timer);
        m_timer = {};
    }
}

void PingManager::closeTask() {
    if (m_task) {
        m_task->close();
        m_task.reset();
    }
}

std::shared_ptr<PingCallback> PingManager::liveCallback() const {
    if (m_roomDealloc) {
        return nullptr;
    }
    return m_callback.lock();
}

// Keeps the low 32 bits of the clock. Sent at 4294967290 and answered at 5, a probe still has a
// delay of 11.
std::uint32_t PingManager::nowMillis32() const {
    return static_cast<std::uint32_t>(m_wallClock.now().count());
}

}  // namespace room
