/*
 * Moves a room's voice traffic over a UDP driver. Outgoing bodies are either written as they stand
 * or enciphered with a 16-byte session key, and incoming ones are split into sub-command and
 * payload, then given to the first registered delegate interested in their command. The server
 * passes itself to the driver for callbacks and relays connection events to a separate listener.
 * Sending needs a connected driver, so connectTo() comes first; close() gives the driver up and a
 * later connectTo() builds another.
 */
#include "room/VoiceServer.h"

#include <algorithm>
#include <string_view>

#include "core/SendLog.h"
#include "core/StreamUtil.h"
#include "login/TeaCipher.h"

namespace room {

namespace {
constexpr std::string_view kVoiceLogTag = "voice";
}  // namespace

// Only a key of exactly 16 bytes is taken, since the copy below trusts the source length to match
// the array. Without a key the codec still passes plain sub-commands but refuses the enciphered
// ones.
std::optional<SessionKey> sessionKeyOf(const login::MemSig& sig) {
    if (!sig.sigKey || sig.sigKey->size() != 16) {
        return std::nullopt;
    }
    SessionKey key{};
    std::copy(sig.sigKey->begin(), sig.sigKey->end(), key.begin());
    return key;
}

// Asked before a request is built, because length() has no way to report that enciphering failed.
// The cipher size is worked out from the plain length alone, so nothing is enciphered here.
bool VoiceBodyCodec::canSend(std::uint8_t subcmd, std::size_t plainLength) const {
    if (isPlainOutgoing(subcmd)) {
        return true;
    }
    return m_key.has_value() && login::tea_encrypted_length(plainLength) <= kMaxCipherOut;
}

// Does more than measure: for an enciphered sub-command it replaces the payload with a two-byte
// length and the cipher text. It must therefore run once per request and before pack(); a second
// call would encipher the result again.
std::uint32_t VoiceBodyCodec::length(core::Request& request) {
    if (!isPlainOutgoing(request.subcmd)) {
        std::optional<Bytes> cipher;
        if (m_key) {
            login::RandomSource& random = m_random != nullptr ? *m_random : login::secureRandomSource();
            cipher = login::tea_encrypt(request.payload, *m_key, random, kMaxCipherOut);
        }
        // A payload that cannot be enciphered goes out as an empty cipher text, never plain.
        const std::size_t size = cipher ? cipher->size() : 0;
        Bytes wrapped;
        wrapped.reserve(size + 2);
        // High byte first, as unpack() reads it: a cipher text of 300 bytes is preceded by 01 2C.
        wrapped.push_back(static_cast<std::uint8_t>(size >> 8));
        wrapped.push_back(static_cast<std::uint8_t>(size));
        if (cipher) {
            wrapped.insert(wrapped.end(), cipher->begin(), cipher->end());
        }
        request.payload = std::move(wrapped);
    }
    // The extra byte is the sub-command pack() writes first. With 300 cipher bytes the payload is
    // 302 and the body 303.
    return static_cast<std::uint32_t>(request.payload.size() + 1);
}

void VoiceBodyCodec::pack(const core::Request& request, core::OutputStream& out) {
    out.write(request.subcmd);
    out.writeData(request.payload);
}

// Reads the sub-command, then either the whole rest as plain payload or a length and cipher text
// to decrypt. On false the sub-command may already be set, so the message must not be used. Bytes
// after the cipher text are left unread.
bool VoiceBodyCodec::unpack(core::InputStream& in, core::Message& message) const {
    const std::int64_t left = in.available();
    if (left < 1) {
        return false;
    }
    message.subcmd = static_cast<std::uint8_t>(in.read());
    if (isPlainIncoming(message.subcmd)) {
        message.payload.clear();
        (void)in.readDataTo(message.payload, left - 1);
        return true;
    }
    if (!m_key || in.available() < 2) {
        return false;
    }
    const std::int32_t cipherLength = core::StreamUtil::readShort(in, core::kBigEndian);
    // The length comes from the sender, so it is held to the cap and to the bytes really left
    // before it sizes a read. A length of 300 with 299 bytes behind it is refused.
    if (cipherLength < 0 || static_cast<std::size_t>(cipherLength) > kMaxCipherIn ||
        cipherLength > in.available()) {
        return false;
    }
    Bytes cipher;
    (void)in.readDataTo(cipher, cipherLength);
    auto plain = login::tea_decrypt(cipher, *m_key, kMaxPlainIn);
    if (!plain) {
        return false;
    }
    message.payload = std::move(*plain);
    return true;
}

// Takes plain bodies without copying: the payload is a view into the body and lasts only as long
// as those bytes. Enciphered sub-commands return false with the message untouched, as decrypting
// needs a buffer of its own.
bool VoiceBodyCodec::unpackInPlace(ByteView body, core::MessageView& message) {
    if (body.empty() || !isPlainIncoming(body[0])) {
        return false;
    }
    message.subcmd = body[0];
    message.payload = body.subspan(1);
    return true;
}

VoiceServer::VoiceServer(platform::Loop& loop, platform::Loop& mainLoop, platform::NetworkService& network,
                         const login::MemSig& st, std::uint32_t uin, platform::Loop* audioQueue,
                         login::RandomSource* cipherRandom)
    : m_loop(&loop),
      m_mainLoop(&mainLoop),
      m_network(network),
      m_uin(uin),
      m_audioQueue(audioQueue),
      m_codec(sessionKeyOf(st), cipherRandom),
      m_driver(std::make_unique<core::UdpProtocolDriver>(loop, network, this)) {
    m_delegates.reserve(20);
}

// close() asserts the loop, so the server has to be destroyed on it. Delegates are dropped first,
// leaving nobody to call while the driver shuts down.
VoiceServer::~VoiceServer() {
    m_delegates.clear();
    m_connection = nullptr;
    close();
    m_codec.setKey(std::nullopt);
}

bool VoiceServer::connectTo(const std::string& host, std::uint16_t port) {
    m_loop->assertOnLoop();
    if (!m_driver) {
        m_driver = std::make_unique<core::UdpProtocolDriver>(*m_loop, m_network, this);
    }
    return m_driver->connectToHost(host, port);
}

// Each refusal is logged with its own reason. The codec is asked before the frame is built, so an
// oversized payload or a missing key stops here instead of going out as an empty cipher text.
bool VoiceServer::sendData(ByteView payload, std::optional<ByteView> extra, std::uint16_t command,
                           std::uint8_t subcmd) {
    m_loop->assertOnLoop();
    if (!m_driver || !m_driver->isConnected()) {
        core::logSendFailure(kVoiceLogTag, command, subcmd, "not connected");
        return false;
    }
    if (!m_codec.canSend(subcmd, payload.size())) {
        core::logSendFailure(kVoiceLogTag, command, subcmd,
                             m_codec.key() ? "payload too long to encipher" : "no session key");
        return false;
    }
    if (!sendFrame(payload, extra, command, subcmd)) {
        core::logSendFailure(kVoiceLogTag, command, subcmd, "refused by the socket");
        return false;
    }
    return true;
}

bool VoiceServer::sendFrame(ByteView payload, std::optional<ByteView> extra, std::uint16_t command,
                            std::uint8_t subcmd) {
    if (isPlainOutgoing(subcmd)) {
        // The body is the sub-command and the payload as they stand: written straight into the
        // datagram, the packet copied once.
        const std::uint8_t head[] = {subcmd};
        const core::FramePart body[] = {head, payload, extra.value_or(ByteView{})};
        // The hello is the one sub-command sent without a sequence number, on this path and on the
        // one below.
        return m_driver->sendParts(command, m_uin, subcmd != voice_subcmd::kHello, body);
    }
    // The request is reused between sends and still holds the last one's values, so every field is
    // set again, the absent extra included.
    core::Request& request = m_outgoing;
    request.flag = 0;
    request.commond = command;
    request.uin = m_uin;
    request.subcmd = subcmd;
    request.needSequenceNumber = subcmd != voice_subcmd::kHello;
    request.reserver.clear();
    request.payload.assign(payload.begin(), payload.end());
    if (extra) {
        request.extra.assign(extra->begin(), extra->end());
    } else {
        request.extra.clear();
    }
    return m_driver->sendRequest(request);
}

bool VoiceServer::sendVoice(ByteView payload, ByteView packet) {
    m_loop->assertOnLoop();
    return sendVoiceLogged(payload, packet, false);
}

bool VoiceServer::sendVoiceFromAnyThread(ByteView payload, ByteView packet) {
    return sendVoiceLogged(payload, packet, true);
}

bool VoiceServer::sendVoiceLogged(ByteView payload, ByteView packet, bool fromAnyThread) {
    // The packet's length travels in two bytes, so anything above 65535 is refused rather than
    // cut.
    const bool sent = m_driver && m_driver->isConnected() && packet.size() <= 0xFFFF &&
                      sendVoiceFrame(payload, packet, fromAnyThread);
    // Voice goes out many times a second: a stretch of refused packets is one line, written at
    // its first packet.
    if (!sent && !m_voiceRefused) {
        core::logSendFailure(kVoiceLogTag, kVoiceCommand, voice_subcmd::kVoice,
                             !m_driver || !m_driver->isConnected()
                                 ? "not connected, until a packet goes out"
                                 : "packet refused, until a packet goes out");
    }
    // One packet going out arms the log again: refused, refused, sent, refused writes two lines.
    m_voiceRefused = !sent;
    return sent;
}

// Bypasses the codec. The body is sub-command, payload, two-byte length, packet; a 60-byte packet
// has 00 3C before it.
bool VoiceServer::sendVoiceFrame(ByteView payload, ByteView packet, bool fromAnyThread) {
    const std::uint8_t head[] = {voice_subcmd::kVoice};
    const std::uint8_t length[] = {static_cast<std::uint8_t>(packet.size() >> 8),
                                   static_cast<std::uint8_t>(packet.size())};
    const core::FramePart body[] = {head, payload, length, packet};
    return fromAnyThread ? m_driver->sendPartsConnected(kVoiceCommand, m_uin, true, body)
                         : m_driver->sendParts(kVoiceCommand, m_uin, true, body);
}

// Null and repeated pointers are ignored. Order matters, as consumerOf() takes the first match.
// The list holds bare pointers, so a delegate must unregister before it goes away.
void VoiceServer::registDelegate(core::ServerDelegate* consumer) {
    std::lock_guard lock(m_delegatesMutex);
    if (consumer != nullptr &&
        std::find(m_delegates.begin(), m_delegates.end(), consumer) == m_delegates.end()) {
        m_delegates.push_back(consumer);
    }
}

void VoiceServer::unregistDelegate(core::ServerDelegate* consumer) {
    std::lock_guard lock(m_delegatesMutex);
    std::erase(m_delegates, consumer);
}

void VoiceServer::close() {
    m_loop->assertOnLoop();
    if (!m_driver) {
        return;
    }
    // Detached first, so that closing the driver does not call back into this server.
    m_driver->setProtocol_delegate(nullptr);
    // Moving the driver out below leaves m_driver null, which makes a second close() return early.
    // The shared pointer keeps the posted closure copyable.
    m_driver->close();
    // close() may run inside one of the driver's own callbacks: the driver goes once that is over.
    m_loop->post([driver = std::shared_ptr<core::UdpProtocolDriver>(std::move(m_driver))] {});
}

bool VoiceServer::moveToRunloop(platform::Loop& loop) {
    // The driver moves first: if it refuses, m_loop stays as it was and both remain on the same
    // loop.
    if (m_driver && !m_driver->moveToRunLoop(loop)) {
        return false;
    }
    m_loop = &loop;
    return true;
}

void VoiceServer::setAudio_queue(platform::Loop* queue) {
    m_audioQueue = queue;
    if (m_driver) {
        m_driver->setProtocol_delegate(this);  // the driver takes the delivery loop from its codec
    }
}

// The lock is released on return, so the delegate is called without it and may register or
// unregister from inside its callback.
core::ServerDelegate* VoiceServer::consumerOf(std::uint32_t command) const {
    std::lock_guard lock(m_delegatesMutex);
    const auto found =
        std::find_if(m_delegates.begin(), m_delegates.end(),
                     [command](core::ServerDelegate* consumer) { return consumer->interested(command); });
    return found != m_delegates.end() ? *found : nullptr;
}

// A message whose command interests no delegate is dropped without a log line.
void VoiceServer::onReceive(core::Message& message) {
    if (core::ServerDelegate* consumer = consumerOf(message.command)) {
        (void)consumer->onReceviceData(message);
    }
}

void VoiceServer::onReceiveInPlace(const core::MessageView& message) {
    if (core::ServerDelegate* consumer = consumerOf(message.command)) {
        (void)consumer->onReceiveDataInPlace(message);
    }
}

void VoiceServer::didConnectToHost(const std::string& host, std::uint16_t port) {
    if (m_connection != nullptr) {
        m_connection->didConnectToHost(host, port);
    }
}

void VoiceServer::willDisconnectWithError(platform::NetError error) {
    if (m_connection != nullptr) {
        m_connection->willDisconnectWithError(error);
    }
}

void VoiceServer::onSocketDidDisconnect() {
    if (m_connection != nullptr) {
        m_connection->onSocketDidDisconnect();
    }
}

void VoiceServer::onSocketError(std::int32_t code) {
    if (m_connection != nullptr) {
        m_connection->onSocketError(code);
    }
}

}  // namespace room
