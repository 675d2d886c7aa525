/*
 * Runs one framed, enciphered TCP channel to a proxy: it makes the link, sends requests, sorts
 * incoming messages and watches the link with periodic hellos. A send passes the checks in
 * queue(), then a task on the loop hands it to the protocol driver, with length() sealing the body
 * before pack() writes it. Incoming frames pass unpack() and onReceive(), which keeps hello
 * replies and offers the rest to the registered delegates. Requests that await a reply are kept
 * with the number of their link, so askAgainAfterRestore() can send them on the next one. Posted
 * tasks do nothing once the server is destroyed.
 */
#include "core/ProxyServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "core/SendLog.h"
#include "core/StreamUtil.h"
#include "login/TeaCipher.h"
#include "pb/PbSerialize.h"
#include "pb/rvxproxy.pb.h"
#include "platform/Log.h"

namespace core {

namespace {

// Upper bound handed to tea_decrypt() for the plaintext of a frame body or of an inner 403 block.
constexpr std::size_t kDecryptCapacity = 102400;
constexpr int kMaxWaitingHellos = 3;  // a fourth unanswered hello is a time-out
// The 8 is the fixed part that pack() writes before the variable fields: flag 1, client type 4,
// sub-command 1 and reserve length 2.
constexpr std::size_t kFrameOverhead = 14 + 8;
constexpr std::string_view kProxyLogTag = "proxy";
// A server that never answers some request must not grow the list without end; the requests a
// session awaits at once are a handful.
constexpr std::size_t kMaxAwaited = 64;

// Big-endian, so bytes 01 2C give 300. There is no bounds check here: callers make sure that at +
// 1 lies inside the span.
std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// One answer serves both: replies are matched by command and sub-command alone.
bool sameRequest(const Request& a, const Request& b) {
    // The flag and extra fields take no part in the comparison.
    return a.commond == b.commond && a.subcmd == b.subcmd && a.payload == b.payload &&
           a.reserver == b.reserver;
}

// The channel holds the session key from its creation, so a body that is not enciphered under it
// proves nothing about its sender: anyone on the path can write one. The only unciphered body
// taken is a 403 whose inner block is enciphered, since that block is deciphered under the key.
bool unciphered403WithCipheredBlock(const Message& message) {
    // The size test has to come first, as readU16() would otherwise read past a short payload. A
    // zero in bytes 2 and 3 marks the inner block as enciphered, the same test unwrap403() makes.
    return message.command == kWrappedCommand && message.payload.size() >= 8 &&
           readU16(message.payload, 2) == 0;
}

}  // namespace

// The shared cell m_self holds a pointer to this object. Tasks and callbacks keep the cell rather
// than the object, and read null from it after destruction.
ProxyServer::ProxyServer(platform::Loop& loop, platform::NetworkService& network, const SessionKey& sigKey,
                         std::uint32_t uin, Services services)
    : m_loop(loop),
      m_services(std::move(services)),
      m_sigKey(sigKey),
      m_uin(uin),
      m_self(std::make_shared<ProxyServer*>(this)) {
    m_delegates.reserve(20);
    m_pd = std::make_unique<ProtocolDriver>(loop, network, this);
}

// The cell is nulled first, so a task still waiting in the loop finds no server. The driver loses
// its delegate before it is destroyed, so that its shutdown cannot call back into a half-destroyed
// object.
ProxyServer::~ProxyServer() {
    *m_self = nullptr;
    {
        std::lock_guard lock(m_dispatchLock);
        m_delegates.clear();
    }
    m_connectionDelegate = nullptr;
    m_aliveDelegate = nullptr;
    m_helloTimer.reset();
    m_pd->setProtocol_delegate(nullptr);
    m_pd.reset();
}

// The key is read when a body is enciphered or deciphered, not when a request is queued. A request
// still waiting in the loop at the change is therefore sealed under the new key.
void ProxyServer::changeSTSig(const SessionKey& sigKey) {
    m_sigKey = sigKey;
}

// Posts the task to the loop. The task gets the server as an argument and should use that instead
// of capturing this, because only the argument has been checked to be still alive.
void ProxyServer::perform(std::function<void(ProxyServer&)> task) {
    std::weak_ptr<ProxyServer*> alive = m_self;
    m_loop.post([alive, task = std::move(task)] {
        if (auto self = alive.lock(); self && *self != nullptr) {
            task(**self);
        }
    });
}

// Returning true says only that the attempt was posted. Whether the link comes up is learned later
// through the connection delegate.
bool ProxyServer::connectToProxy(const std::string& host, std::uint32_t port) {
    m_proxyHost = host;
    m_proxyPort = port;
    perform([](ProxyServer& self) { self.connectionProcedure(); });
    return true;
}

// Each attempt that starts gets a new link number. Queued sends, awaited requests and delayed
// closes compare their stored number with m_link to tell whether they still belong to the current
// link.
bool ProxyServer::tryConnect() {
    if (!m_pd->connectToHost(m_proxyHost, static_cast<std::uint16_t>(m_proxyPort),
                             m_services.connectTimeout)) {
        return false;
    }
    ++m_link;
    return true;
}

// Tries the configured address first, then each address in m_ipList until an attempt starts.
// Fall-backs overwrite m_proxyHost and m_proxyPort, so a later run without a new connectToProxy()
// begins with the address tried last.
void ProxyServer::connectionProcedure() {
    m_pd->setProtocol_delegate(this);  // a send error detached it
    // One connection at a time: a second connect while one is being made would otherwise walk the
    // fall-backs and overwrite the address of the attempt under way.
    if (m_pd->isStarted()) {
        return;
    }
    if (tryConnect() || m_ipList.empty()) {
        return;
    }
    if (!m_portList.empty()) {
        for (const auto& ip : m_ipList) {
            m_proxyHost = ip;
            // A port is drawn anew for each address: with three ports and a random 7, index 1 is
            // taken. Without a random source it is the first port. The list is known not to be
            // empty here, so the remainder is defined.
            const std::uint32_t pick =
                m_services.random != nullptr ? m_services.random->next32() % m_portList.size() : 0;
            m_proxyPort = m_portList[pick];
            if (tryConnect()) {
                return;
            }
        }
        return;
    }
    // With no port list, every fall-back address is tried on the one fixed port.
    m_proxyPort = kFallbackProxyPort;
    for (const auto& ip : m_ipList) {
        m_proxyHost = ip;
        if (tryConnect()) {
            return;
        }
    }
}

// The hello timer goes at once while the close is posted, so the socket may still be open when
// this returns.
void ProxyServer::disconnect() {
    closeTimer();
    perform([](ProxyServer& self) { self.m_pd->close(); });
}

// An open socket is not enough: once hellos have gone unanswered too long the link counts as down,
// and queue() stops sending on it.
bool ProxyServer::isConnected() const {
    return m_pd->isConnected() && !isHelloTimeout();
}

// Registering twice has no effect, so a delegate is not offered the same message twice.
// Registration order is also the order in which dispatch() asks.
void ProxyServer::registDelegate(ServerDelegate* delegate) {
    std::lock_guard lock(m_dispatchLock);
    if (std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end()) {
        m_delegates.push_back(delegate);
    }
}

void ProxyServer::unregistDelegate(ServerDelegate* delegate) {
    std::lock_guard lock(m_dispatchLock);
    m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

bool ProxyServer::sendData(std::span<const std::uint8_t> payload, std::uint16_t command,
                           std::uint8_t subcmd) {
    return sendPayload(payload, command, subcmd);
}

bool ProxyServer::sendDataWithReserve(std::span<const std::uint8_t> payload,
                                      std::span<const std::uint8_t> reserved, std::uint16_t command,
                                      std::uint8_t subcmd) {
    return sendPayloadWithReserve(payload, reserved, command, subcmd);
}

// On success over a live link the request is moved into the posted task, so the caller must not
// rely on its contents afterwards.
bool ProxyServer::sendAsynTcpData(Request& request) {
    return queue(request, false);
}

// Returns true even without a link, as the request is then kept for the next one. False means that
// the request was too large to send.
bool ProxyServer::sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                                    std::uint8_t subcmd) {
    Request request = createRequest(command, subcmd);
    request.payload.assign(payload.begin(), payload.end());
    return queue(request, true);
}

// Both size checks run before the request is kept or posted, so one that can never fit is refused
// at once instead of waiting for a link. Without a link, a request that awaits no reply fails,
// while one that does is stored; either way the socket error path runs.
bool ProxyServer::queue(Request& request, bool awaitReply) {
    const bool connected = isConnected();
    if (!connected && !awaitReply) {
        logSendFailure(kProxyLogTag, request.commond, request.subcmd, "not connected");
        onSocketError(1);
        return false;
    }
    const bool enciphered = (request.flag & 1) != 0;
    // Never fall back to sending in plain what was meant to go enciphered.
    if (enciphered && request.payload.size() > kMaxEncipheredPayload) {
        logSendFailure(kProxyLogTag, request.commond, request.subcmd, "payload too long to encipher");
        return false;
    }
    // An enciphered body grows by the cipher's own padding and by the two-byte length that
    // length() puts in front. The estimate is made here because the real enciphering happens
    // later, when the caller can no longer be told.
    const std::size_t payloadBytes =
        enciphered ? 2 + login::tea_encrypted_length(request.payload.size()) : request.payload.size();
    // The sum may reach 65535. In plain, with neither reserve nor extra bytes, a payload of 65513
    // bytes still fits (22 + 65513 = 65535) and one of 65514 does not.
    if (kFrameOverhead + request.reserver.size() + payloadBytes + request.extra.size() > 0xFFFF) {
        logSendFailure(kProxyLogTag, request.commond, request.subcmd, "frame over 65535 bytes");
        return false;
    }
    if (!connected) {
        keepUntilRestore(request);
        onSocketError(1);
        return true;
    }
    // The caller already has its yes: a frame the socket refuses later is only logged.
    perform([request = std::move(request), link = m_link.load(), awaitReply](ProxyServer& self) mutable {
        if (awaitReply && !self.await(request, link)) {
            return;
        }
        self.transmit(request, link);
    });
    return true;
}

// The entry is stored under link 0, which differs from the number of any link that was started.
// That difference makes askAgainAfterRestore() send it.
void ProxyServer::keepUntilRestore(const Request& request) {
    platform::log(platform::LogLevel::info, kProxyLogTag,
                  "send " + std::to_string(request.commond) + "/" + std::to_string(request.subcmd) +
                      " waits for the link");
    perform([request](ProxyServer& self) { (void)self.await(request, 0); });
}

// Records a request and returns whether it should also be sent. It must run before transmit(),
// because length() replaces the payload with ciphertext and the stored copy has to stay in plain
// for a later link.
bool ProxyServer::await(const Request& request, std::uint64_t link) {
    // What a restore just asked again is not asked twice by those who ask it anew on the restore.
    const bool askedAgain = std::any_of(m_awaited.begin(), m_awaited.end(), [&](const Awaited& entry) {
        return entry.askedAgain && entry.link == link && sameRequest(entry.request, request);
    });
    if (askedAgain) {
        return false;
    }
    // With 64 entries held, the next one pushes out the oldest. That request may still be
    // answered, but it will not be asked again after a break.
    if (m_awaited.size() == kMaxAwaited) {
        logSendFailure(kProxyLogTag, m_awaited.front().request.commond, m_awaited.front().request.subcmd,
                       "unanswered among too many; no longer awaited");
        m_awaited.pop_front();
    }
    m_awaited.push_back({request, link, false});
    return true;
}

void ProxyServer::transmit(Request& request, std::uint64_t link) {
    // The link this was queued for broke (and said so) and the next one is still being made:
    // failing the send now would close that next link.
    if (m_link != link && !m_pd->isConnected()) {
        return;
    }
    // Read before the send: a failing send may end the channel.
    const std::string_view reason = m_pd->isConnected() ? "refused by the socket" : "not connected";
    const std::uint16_t command = request.commond;
    const std::uint8_t subcmd = request.subcmd;
    if (!m_pd->sendRequest(request)) {
        logSendFailure(kProxyLogTag, command, subcmd, reason);
    }
}

// Moves awaited requests from earlier links to the current one and sends each distinct request
// once. Say link 5 is up and the list holds A from link 4, A from link 0, B on link 5 and B from
// link 4. The first A is sent again, the second A and the old B are dropped, and the list ends as
// A and B, both on link 5.
void ProxyServer::askAgainAfterRestore() {
    perform([](ProxyServer& self) {
        const std::uint64_t link = self.m_link;
        // Requests already on this link are gathered first, so an old entry is recognised as a
        // duplicate even when its newer twin stands later in the list.
        std::vector<const Request*> onLink;
        for (const auto& entry : self.m_awaited) {
            if (entry.link == link) {
                onLink.push_back(&entry.request);
            }
        }
        std::vector<Request> again;
        std::deque<Awaited> kept;
        for (auto& entry : self.m_awaited) {
            if (entry.link != link) {
                // Asked again while it waited for the link, or twice before the break: once is enough.
                if (std::any_of(onLink.begin(), onLink.end(),
                                [&](const Request* other) { return sameRequest(*other, entry.request); })) {
                    continue;
                }
                entry.link = link;
                entry.askedAgain = true;
                onLink.push_back(&entry.request);
                // A copy is sent, since length() overwrites the payload it is given. Sending the
                // stored entry itself would leave ciphertext there, to be enciphered a second time
                // after the next break.
                again.push_back(entry.request);
            }
            // Copied and not moved, because onLink points at requests inside m_awaited and later
            // rounds of the loop still compare against them.
            kept.push_back(entry);
        }
        self.m_awaited = std::move(kept);
        // Sending waits until the new list is in place, so the loop above never runs over a list
        // that a send might change.
        for (auto& request : again) {
            self.transmit(request, link);
        }
    });
}

// The list is changed only on the loop, here through a posted task, and so it needs no lock.
void ProxyServer::forgetAwaited() {
    perform([](ProxyServer& self) { self.m_awaited.clear(); });
}

// One reply settles one entry, the oldest that matches. For a wrapped message the sub-command is
// already the inner one, because onReceive() unwraps before it calls this.
void ProxyServer::settleAwaited(const Message& message) {
    const auto answered = std::find_if(m_awaited.begin(), m_awaited.end(), [&](const Awaited& entry) {
        return entry.request.commond == message.command && entry.request.subcmd == message.subcmd;
    });
    if (answered != m_awaited.end()) {
        m_awaited.erase(answered);
    }
}

// Besides computing the size, this replaces the payload with its enciphered form. It must run
// before pack(), which writes the payload as it finds it, and only once per request, or the body
// would be enciphered twice.
std::uint32_t ProxyServer::length(Request& request) {
    if ((request.flag & 1) != 0) {
        login::RandomSource& random =
            m_services.cipherRandom != nullptr ? *m_services.cipherRandom : login::secureRandomSource();
        // Two bytes of the cipher area are held back for the length prefix added below.
        auto cipher = login::tea_encrypt(request.payload, m_sigKey, random, login::kTeaCipherArea - 2);
        if (!cipher || cipher->empty()) {
            request.flag &= static_cast<std::uint8_t>(~1u);
        } else {
            Bytes wrapped;
            wrapped.reserve(cipher->size() + 2);
            // The prefix is big-endian: a ciphertext of 300 bytes is preceded by 01 2C. unpack()
            // reads the same layout from incoming bodies.
            wrapped.push_back(static_cast<std::uint8_t>(cipher->size() >> 8));
            wrapped.push_back(static_cast<std::uint8_t>(cipher->size()));
            wrapped.insert(wrapped.end(), cipher->begin(), cipher->end());
            request.payload = std::move(wrapped);
        }
    }
    return static_cast<std::uint32_t>(request.reserver.size() + request.payload.size() + 8);
}

// The reserve bytes carry their own length and the body follows directly. An enciphered body
// starts with the prefix that length() added, a plain one has none.
void ProxyServer::pack(const Request& request, OutputStream& out) {
    out.write(request.flag);
    StreamUtil::writeInt32(out, 1, kBigEndian);  // client type
    out.write(request.subcmd);
    StreamUtil::writeShort(out, request.reserver.size(), kBigEndian);
    out.writeData(request.reserver);
    out.writeData(request.payload);
}

// Reads the header and leaves the plaintext body in message.payload; false means the frame is to
// be dropped. The caller must have set message.command already, since the test for an unciphered
// 403 depends on it.
bool ProxyServer::unpack(InputStream& in, Message& message) {
    // Twelve bytes: uin 4, flag 1, client type 4, sub-command 1 and reserve length 2. Checking
    // them together lets the reads below run without a test each.
    constexpr std::int64_t kHead = 4 + 1 + 4 + 1 + 2;
    if (in.available() < kHead) {
        return false;
    }
    message.dwUin = static_cast<std::uint32_t>(StreamUtil::readInt32(in, kBigEndian));
    message.flag = static_cast<std::uint8_t>(in.read());
    message.dwClientType = static_cast<std::uint32_t>(StreamUtil::readInt32(in, kBigEndian));
    message.subcmd = static_cast<std::uint8_t>(in.read());
    const std::int32_t reservedLength = StreamUtil::readShort(in, kBigEndian);
    // The length comes from the peer, so it is held against what is left before anything is
    // allocated or read.
    if (reservedLength > in.available()) {
        return false;
    }
    if (reservedLength > 0) {
        message.reserved.resize(static_cast<std::size_t>(reservedLength));
        (void)in.readData(message.reserved.data(), reservedLength);
    }
    // Bit 0 of the flag says whether the body is enciphered. Without it everything left is the
    // body, and there is no length prefix.
    if ((message.flag & 1) == 0) {
        if (auto rest = StreamUtil::readLeftData(in)) {
            message.payload = std::move(*rest);
        }
        return unciphered403WithCipheredBlock(message) || refuseWithoutCipher(message);
    }
    const std::int32_t cipherLength = StreamUtil::readShort(in, kBigEndian);
    if (cipherLength < 0 || cipherLength > in.available()) {
        return false;
    }
    // The key flag with no ciphertext behind it proves no more than a body without the flag.
    if (cipherLength == 0) {
        return refuseWithoutCipher(message);
    }
    Bytes cipher(static_cast<std::size_t>(cipherLength));
    (void)in.readData(cipher.data(), cipherLength);
    // A body that does not decipher under the session key drops the whole frame.
    auto plain = login::tea_decrypt(cipher, m_sigKey, kDecryptCapacity);
    if (!plain) {
        return false;
    }
    message.payload = std::move(*plain);
    return true;
}

// Replaces the wrapper with its content. The payload starts with 8 header bytes, where bytes 2 and
// 3 tell plain from enciphered; in an enciphered one bytes 4 and 5 give the length of a clear head
// and bytes 6 and 7 that of the ciphertext. On failure the message is left unchanged.
bool ProxyServer::unwrap403(Message& message) const {
    const std::span<const std::uint8_t> payload = message.payload;
    if (payload.size() < 8) {
        return false;
    }
    const bool plain = readU16(payload, 2) != 0;
    Bytes unwrapped;
    if (plain) {
        unwrapped.assign(payload.begin() + 8, payload.end());
    } else {
        const std::size_t head = readU16(payload, 4);
        const std::size_t ciphered = readU16(payload, 6);
        // Say head is 3, ciphered is 16 and the payload has 30 bytes. Then 8 + 3 + 16 = 27 fits,
        // the ciphertext is bytes 11 to 26 and bytes 27 to 29 are a clear tail. The sum is taken
        // in size_t, so two 16-bit lengths cannot wrap it.
        if (ciphered > kMaxWrappedCipher || 8 + head + ciphered > payload.size()) {
            return false;
        }
        auto inner = login::tea_decrypt(payload.subspan(8 + head, ciphered), m_sigKey, kDecryptCapacity);
        if (!inner) {
            return false;
        }
        // Head, deciphered block and tail are joined in their original order, so delegates see one
        // continuous body.
        unwrapped.assign(payload.begin() + 8, payload.begin() + static_cast<std::ptrdiff_t>(8 + head));
        unwrapped.insert(unwrapped.end(), inner->begin(), inner->end());
        unwrapped.insert(unwrapped.end(), payload.begin() + static_cast<std::ptrdiff_t>(8 + head + ciphered),
                         payload.end());
    }
    if (unwrapped.empty()) {
        return false;  // no sub-command byte
    }
    // The inner sub-command replaces the outer one, and hello detection and reply matching go by
    // it. The byte also stays at the front of the payload.
    message.subcmd = unwrapped[0];
    message.payload = std::move(unwrapped);
    return true;
}

// Returns false in every case, so unpack() can return the call itself as its refusal.
bool ProxyServer::refuseWithoutCipher(const Message& message) {
    // Once per connection: a stream of forged frames must not flood the log.
    if (!m_loggedUncipheredDrop) {
        m_loggedUncipheredDrop = true;
        platform::log(platform::LogLevel::warn, kProxyLogTag,
                      "dropped a frame without the session cipher " + std::to_string(message.command) + "/" +
                          std::to_string(message.subcmd) + " (later ones on this connection unlogged)");
    }
    return false;
}

// Hello replies stop here and are not offered to the delegates. Other messages settle their
// awaited request first, so a delegate that sends the same request again from its callback does
// not have the new entry removed by the old reply.
void ProxyServer::onReceive(Message& message) {
    m_loop.assertOnLoop();
    if (message.command == kWrappedCommand && !unwrap403(message)) {
        return;
    }
    // A local copy keeps the cell alive even if a callback destroys this object. After the
    // callbacks no member may be touched until the cell has been checked.
    auto guard = m_self;
    if (message.command == kHelloCommand && message.subcmd == kHelloSubcommand) {
        onHello(message);
    } else {
        settleAwaited(message);
        dispatch(message);
    }
    if (*guard == nullptr) {
        return;  // a service released the channel
    }
    if (m_aliveDelegate != nullptr) {
        (void)m_aliveDelegate->askKeepAlive();
    }
}

// Works on a copy of the list taken under the lock, so a delegate may register or unregister from
// its callback. The first one that is interested and returns true ends the round.
void ProxyServer::dispatch(Message& message) {
    std::vector<ServerDelegate*> delegates;
    {
        std::lock_guard lock(m_dispatchLock);
        delegates = m_delegates;
    }
    for (ServerDelegate* delegate : delegates) {
        if (delegate->interested(message.command) && delegate->onReceviceData(message)) {
            return;
        }
    }
}

// Zero or a negative interval selects the default. The first hello goes out at once instead of
// after one interval, and the time-out clock starts now, before any reply has come.
void ProxyServer::startHello(double intervalSeconds) {
    m_loop.assertOnLoop();
    m_helloInterval = intervalSeconds > 0 ? intervalSeconds : kDefaultHelloInterval;
    m_helloTimer.reset();
    m_waitingHelloCount = 0;
    m_lastHelloTime = now();
    const auto interval =
        std::chrono::duration_cast<platform::Millis>(std::chrono::duration<double>(m_helloInterval));
    m_helloTimer = std::make_unique<platform::RepeatingTimer>(m_loop, interval, [this] { doHello(); });
    m_helloTimer->start();
    m_helloTimer->fireNow();
}

// Resumes the existing timer with its old interval and clean counters, or builds a new one if
// closeTimer() removed it.
void ProxyServer::reStartHello() {
    m_loop.assertOnLoop();
    m_waitingHelloCount = 0;
    m_lastHelloTime = now();
    if (!m_helloTimer) {
        startHello(m_helloInterval);
        return;
    }
    // A timer paused by stopHello (every socket error pauses it) must run again after a
    // reconnection, or no hello would ever go out on the new connection.
    m_helloTimer->resume();
    m_helloTimer->fireNow();
}

// Clearing the last hello time turns off the elapsed-time test in isHelloTimeout(), so a paused
// link does not age into a time-out.
void ProxyServer::stopHello() {
    m_waitingHelloCount = 0;
    m_lastHelloTime.reset();
    if (m_helloTimer) {
        m_helloTimer->pause();
    }
}

void ProxyServer::closeTimer() {
    m_helloTimer.reset();
}

void ProxyServer::helloToProxy() {
    phonesvr_protos::SHelloReq hello;
    hello.set_uin(m_uin);
    Bytes payload;
    if (pb::serialize(hello, payload) != pb::SerializeStatus::Ok) {
        return;
    }
    // Only a hello that was accepted for sending counts as waiting, so a refused one does not
    // bring the time-out nearer.
    if (sendPayload(payload, kHelloCommand, kHelloSubcommand)) {
        ++m_waitingHelloCount;
    }
}

// A reply that does not parse or carries a non-zero result changes nothing, and the count keeps
// running towards the time-out.
void ProxyServer::onHello(const Message& message) {
    phonesvr_protos::SHelloRsp reply;
    if (pb::parseFrom(reply, message.payload) && reply.result() == 0) {
        m_waitingHelloCount = 0;
        m_lastHelloTime = now();
    }
}

// Either too many unanswered hellos or too long a silence is enough. The count stands on its own,
// so it works even when no last hello time is set.
bool ProxyServer::isHelloTimeout() const {
    if (m_waitingHelloCount > kMaxWaitingHellos) {
        return true;
    }
    if (!m_lastHelloTime) {
        return false;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - *m_lastHelloTime).count();
    // Fractions are dropped on both sides. An interval of 60 times out from 181 seconds on; one of
    // 2.5 is taken as 2, giving a limit of 6 and a time-out from 7 seconds on.
    return elapsed > 3 * static_cast<std::int64_t>(m_helloInterval);
}

void ProxyServer::onHelloTimeout() {
    m_waitingHelloCount = 0;
    disconnect();
}

// One timer tick. If no answer comes, ticks one to four each send a hello and raise the count to
// 4, and the fifth ends the connection instead.
void ProxyServer::doHello() {
    if (m_waitingHelloCount <= kMaxWaitingHellos) {
        // The reporting callback may release this channel, so the cell is checked before the hello
        // is sent.
        auto guard = m_self;
        if (m_services.reportJoinEvents) {
            m_services.reportJoinEvents();
        }
        if (*guard != nullptr) {
            helloToProxy();
        }
    } else {
        onHelloTimeout();
    }
}

// The state of the previous link is cleared before the delegate is told. A delegate that starts
// the hellos from its callback would otherwise have its fresh count and time wiped.
void ProxyServer::didConnectToHost(const std::string& host, std::uint16_t port) {
    m_loggedUncipheredDrop = false;
    m_waitingHelloCount = 0;
    m_lastHelloTime.reset();
    if (m_connectionDelegate != nullptr) {
        m_connectionDelegate->didConnectToHost(host, port);
    }
}

// Pauses the timer without destroying it, so reStartHello() can resume it on the next link.
void ProxyServer::willDisconnectWithError(platform::NetError error) {
    stopHello();
    if (m_connectionDelegate != nullptr) {
        m_connectionDelegate->willDisconnectWithError(error);
    }
}

void ProxyServer::onSocketDidDisconnect() {
    if (m_connectionDelegate != nullptr) {
        m_connectionDelegate->onSocketDidDisconnect();
    }
}

void ProxyServer::onSocketError(std::int32_t code) {
    // Detached first, so the close that follows is not reported. The close is for the link the
    // error belongs to: one started since then stays.
    m_pd->setProtocol_delegate(nullptr);
    closeTimer();
    // If the error came on link 3 and link 4 has started by the time this task runs, the numbers
    // differ and link 4 is left open.
    perform([link = m_link.load()](ProxyServer& self) {
        if (self.m_link == link) {
            self.m_pd->close();
        }
    });
    if (m_connectionDelegate != nullptr) {
        m_connectionDelegate->onSocketError(code);
    }
}

}  // namespace core
