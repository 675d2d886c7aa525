/*
 * Runs the directory server's channel over a ProtocolDriver and acts as that driver's codec. An
 * outgoing request is copied and handed to the driver; length() then enciphers the payload with
 * the session key and pack() writes it out. An incoming body takes the reverse path through
 * unpack() and reaches the registered delegate if it is interested in the command. Connection
 * events go to a separate connect delegate, which is set for one attempt at a time.
 */
#include "core/DirServer.h"

#include <string_view>

#include "core/SendLog.h"
#include "core/StreamUtil.h"
#include "login/TeaCipher.h"

namespace core {

namespace {
constexpr std::size_t kDirDecryptCapacity = 102400;
constexpr std::string_view kDirLogTag = "directory";
}  // namespace

DirServer::DirServer(platform::Loop& loop, platform::NetworkService& network, Bytes sig,
                     const SessionKey& sigKey, std::uint32_t uin, login::RandomSource* cipherRandom)
    : m_sig(std::move(sig)),
      m_sigKey(sigKey),
      m_uin(uin),
      m_cipherRandom(cipherRandom),
      m_pd(std::make_unique<ProtocolDriver>(loop, network, this)) {}

DirServer::~DirServer() {
    // Both delegates and the driver's pointer back to this object go before the driver does, so
    // nothing its teardown reports can reach a half-destroyed channel or its owner.
    m_connectDelegate = nullptr;
    m_delegate = nullptr;
    m_pd->setProtocol_delegate(nullptr);
    m_pd.reset();
}

bool DirServer::connectToProxy(const std::string& host, std::uint32_t port,
                               DirServerConnectDelegate* delegate) {
    // Set before the connect, so an event raised during the call already finds it. The result says
    // nothing about the link: success arrives through didConnectToHost().
    m_connectDelegate = delegate;
    (void)m_pd->connectToHost(host, static_cast<std::uint16_t>(port));
    return true;
}

void DirServer::disconnect() {
    // Cleared ahead of the close, so a disconnect the owner asked for is not reported back to it
    // as onDirServerDisConnect().
    m_connectDelegate = nullptr;
    m_pd->close();
}

bool DirServer::sendData(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd) {
    return sendDataExtra(payload, {}, command, subcmd);
}

bool DirServer::sendDataExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                              std::uint16_t command, std::uint8_t subcmd) {
    if (payload.size() > kMaxDirectoryPayload) {
        logSendFailure(kDirLogTag, command, subcmd, "payload too long");
        return false;
    }
    Request request = createRequest(command, subcmd);
    request.needSequenceNumber = true;
    request.payload.assign(payload.begin(), payload.end());
    request.extra.assign(extra.begin(), extra.end());
    // Read before the send: a failing send may end the channel.
    const std::string_view reason = m_pd->isConnected() ? "refused by the socket" : "not connected";
    // A request that could not go is left to the owner's time-out, as one whose answer never comes:
    // the login falls back to the proxy it knows then, where a no at once would end it.
    if (!m_pd->sendRequest(request)) {
        logSendFailure(kDirLogTag, command, subcmd, reason);
    }
    return true;
}

// Replaces the request's payload by a big-endian 16-bit size and the cipher text, so it must run
// once, before pack(); a second run would encipher the result again. A cipher of 300 bytes gets
// the prefix 0x01 0x2C.
std::uint32_t DirServer::length(Request& request) {
    login::RandomSource& random = m_cipherRandom != nullptr ? *m_cipherRandom : login::secureRandomSource();
    auto cipher = login::tea_encrypt(request.payload, m_sigKey, random, 1024 - 2);
    Bytes wrapped;
    const std::size_t size = cipher ? cipher->size() : 0;
    wrapped.reserve(size + 2);
    wrapped.push_back(static_cast<std::uint8_t>(size >> 8));
    wrapped.push_back(static_cast<std::uint8_t>(size));
    if (cipher) {
        wrapped.insert(wrapped.end(), cipher->begin(), cipher->end());
    }
    request.payload = std::move(wrapped);
    return static_cast<std::uint32_t>(request.payload.size() + request.extra.size());
}

void DirServer::pack(const Request& request, OutputStream& out) {
    out.writeData(request.payload);
    out.writeData(request.extra);
}

bool DirServer::unpack(InputStream& in, Message& message) {
    const std::int32_t cipherLength = StreamUtil::readShort(in, kBigEndian);
    if (cipherLength < 0 || cipherLength > in.available()) {
        return false;
    }
    Bytes cipher(static_cast<std::size_t>(cipherLength));
    if (cipherLength > 0) {
        (void)in.readData(cipher.data(), cipherLength);
    }
    auto plain = login::tea_decrypt(cipher, m_sigKey, kDirDecryptCapacity);
    if (!plain || plain->empty()) {
        return false;  // no sub-command byte
    }
    // The first plain byte is the sub-command. A verify reply loses it: plain 01 00 becomes subcmd
    // 1 and payload 00, whose first byte the login reads as the result. Other commands keep it in
    // the payload.
    message.subcmd = plain->front();
    if (message.command == kVerifyCommand) {
        plain->erase(plain->begin());
    }
    message.payload = std::move(*plain);
    return true;
}

void DirServer::onReceive(Message& message) {
    if (m_delegate != nullptr && m_delegate->interested(message.command)) {
        (void)m_delegate->onReceviceData(message);
    }
}

void DirServer::didConnectToHost(const std::string& /*host*/, std::uint16_t /*port*/) {
    if (m_connectDelegate != nullptr) {
        m_connectDelegate->onDirServerDidConnected();
    }
}

void DirServer::willDisconnectWithError(platform::NetError /*error*/) {
    if (m_connectDelegate != nullptr) {
        m_connectDelegate->onDirServerDisConnect();
    }
}

}  // namespace core
