/*
 * Sends a transfer request over a socket adapter and turns the server's answer, or the loss of the
 * connection, into a call on the delegate. A send connects if it has to, has the codec build
 * payload, body and frame, writes the frame and asks for the reply head. The length in that head
 * starts the read of the rest, which is deciphered and parsed, and the reply code picks success or
 * failure. The send leaves m_sKey and m_a1Key behind for reading the reply. m_awaitingReply holds
 * from the send until the outcome is delivered; read and disconnect events outside that span are
 * dropped.
 */
#include "login/transfer/PloginTransport.h"

#include <algorithm>

#include "login/PfloginPlatformInfo.h"
#include "login/log/PloginLog.h"
#include "login/net/RemortServerList.h"
#include "login/transfer/TransferCodec.h"

namespace login {

namespace {

// Tags passed with the reads, so that onSocketDidReadData can tell the reply head from the rest.
constexpr std::int64_t kTagHead = 1;
constexpr std::int64_t kTagBody = 2;
// Holds until connectToRemortServer replaces it with the host's own wTimeout.
constexpr double kTimeOutAtStart = 10;
constexpr std::int32_t kResultConnection = 1;
constexpr std::int32_t kResultBadReply = 16;
// The same number in two types: the signed result handed to the delegate and the reply byte that
// leads to it.
constexpr std::int32_t kTranResultEcdhRefused = 180;
constexpr std::uint8_t kReplyEcdhRefused = 180;

}  // namespace

PloginTransport::PloginTransport(PloginTransportServices services, std::uint16_t clientVer,
                                 std::uint32_t pubNo, std::uint32_t clientType,
                                 PloginTransportDelegate* delegate)
    : m_loop(services.owner),
      m_network(services.network),
      m_platform(services.platform),
      m_random(services.random),
      m_port(services.port),
      m_delegate(delegate),
      m_pkgHead(PloginPkgHead::initWithVer(clientVer, pubNo, clientType)),
      m_timeOut(kTimeOutAtStart) {
    makeAdapter();
}

PloginTransport::~PloginTransport() {
    // Detaches the adapter before the members go. The task posted there holds the adapter and not
    // this object, so it may run later.
    resetTransport();
}

void PloginTransport::makeAdapter() {
    m_socketAdapter = std::make_unique<SocketNetworkAdapter>(m_loop, m_network, m_platform, this);
}

// Returns 0 when connected or when connectToHost accepted the attempt, 5 without a host and 1 when
// the attempt was refused. A 0 therefore does not prove that the connection is open yet.
int PloginTransport::connectToRemortServer() {
    m_loop.assertOnLoop();
    if (!m_socketAdapter) {
        // resetTransport gives the adapter away, so the first connect after a reset has to make a
        // new one.
        makeAdapter();
    }
    if (m_socketAdapter->isConnected()) {
        return 0;
    }
    const auto host = m_platform.stServerinfo().getRemortHost();
    if (!host) {
        PLOGIN_LOG(2, "no transfer host");
        return 5;
    }
    // Also limits the write and the reads of the transfers that follow.
    m_timeOut = host->wTimeout;
    PLOGIN_LOG(3, "connect %s:%u timeout %.0f", host->acHostName.c_str(), static_cast<unsigned>(m_port),
               m_timeOut);
    // A connection still being opened for an abandoned transfer is dropped first.
    m_socketAdapter->disconnect();
    return m_socketAdapter->connectToHost(host->acHostName, m_port, m_timeOut) ? 0 : 1;
}

void PloginTransport::disconnect() {
    // Acts on an open connection; one still being opened is dropped by the next
    // connectToRemortServer.
    if (m_socketAdapter && m_socketAdapter->isConnected()) {
        m_socketAdapter->disconnect();
    }
}

// Drops the transfer without telling the delegate. The key mode, the ECDH-back signature and
// m_a1Key are kept.
bool PloginTransport::resetTransport() {
    m_pkgHead.resetHead();
    if (m_socketAdapter) {
        // Cleared before the disconnect, so that events raised by it do not come back here.
        m_socketAdapter->setDelegate(nullptr);
        m_socketAdapter->disconnect();
        // The reset may run inside one of the adapter's own events: it goes once that has returned.
        m_loop.post([adapter = std::shared_ptr<SocketNetworkAdapter>(std::move(m_socketAdapter))] {});
    }
    m_cReplyCode = 0;
    m_awaitingReply = false;
    return true;
}

// Gives kTransportSent once the frame is with the adapter; the outcome comes through the delegate.
// tranType and the presence of st pick the payload, and isEcdh equal to 1 picks the ECDH frame.
std::uint8_t PloginTransport::sendToPfloginTran(std::uint32_t uin, std::uint32_t appid, std::uint32_t role,
                                                std::int32_t tranType, const MemSig* st, const MemSig* a2,
                                                std::span<const std::uint8_t> data, std::uint32_t svrTime,
                                                std::uint8_t isEcdh) {
    m_loop.assertOnLoop();
    if (!m_socketAdapter || !m_socketAdapter->isConnected()) {
        if (connectToRemortServer() != 0) {
            return kTransportNoServer;
        }
    }
    m_pkgHead.setPkgCmd(kTransferCommand);
    m_pkgHead.setPkgUin(uin);
    // The head is reused between sends, so the version is written in the plain case too; the value
    // of an earlier ECDH send would otherwise stay.
    m_pkgHead.setCmdVer(isEcdh == 1 ? transfer::kCmdVerEcdh : 0);
    if (st != nullptr && st->sigKey) {
        const auto& key = *st->sigKey;
        // Kept in a member because the reply's data is deciphered with it. The min stops a longer
        // key from running past the array.
        std::copy_n(key.begin(), std::min(key.size(), m_a1Key.size()), m_a1Key.begin());
    }

    const auto guid = m_platform.guid();
    transfer::A1Fields fields;
    fields.svrTime = svrTime;
    fields.uin = uin;
    fields.hostVersion = m_platform.dwMyVer();
    fields.appid = appid;
    if (a2 != nullptr && a2->sig) {
        fields.a2 = std::span<const std::uint8_t>(*a2->sig);
    } else {
        // Encodes like no value at all: buildA1Block writes an empty counted field for both.
        fields.a2 = std::span<const std::uint8_t>{};
    }
    fields.role = role;
    fields.guid = guid;
    fields.data = data;
    std::optional<TeaKeyView> stKey;
    if (st != nullptr) {
        // buildPayload enciphers when it gets a key, so the presence of st decides that, not
        // tranType.
        stKey.emplace(m_a1Key);
    }
    const auto payload = transfer::buildPayload(tranType, stKey, fields, m_random);
    if (!payload) {
        PLOGIN_LOG(2, "payload of %zu bytes does not fit", data.size());
        return kTransportTooLarge;
    }

    transfer::BodyFields body;
    body.tranType = static_cast<std::uint8_t>(tranType);
    body.appid = appid;
    body.role = role;
    if (st != nullptr && st->sig) {
        body.stSig = *st->sig;
    }
    // Holds for a send made from the refusal callback, while readReplyBody has the agreed key
    // switched off. Without a stored signature the empty span still yields an extension, six bytes
    // long with a signature length of 0.
    if (isEcdh == 1 && !m_isEcdhEnable) {
        body.ecdhBackSig =
            m_ecdhBackSig ? std::span<const std::uint8_t>(*m_ecdhBackSig) : std::span<const std::uint8_t>{};
    }
    body.payload = *payload;
    const auto bodyBytes = transfer::buildTransferBody(body);
    // A new frame key is drawn for each send and kept for decipherReply. A failed draw ends the
    // send here as well.
    if (!bodyBytes || !m_random.fill(m_sKey)) {
        PLOGIN_LOG(2, "transfer body does not fit");
        return kTransportTooLarge;
    }
    std::optional<std::vector<std::uint8_t>> frame;
    if (isEcdh == 1) {
        // m_isEcdhEnable picks the key for the body: the shared key when true, the frame key when
        // false.
        const auto wrapped = transfer::wrapBody(m_isEcdhEnable, m_sKey, m_platform.ecdhCliPubKey(),
                                                m_platform.ecdhShareKey(), *bodyBytes, m_random);
        if (wrapped) {
            frame = transfer::buildEcdhFrame(m_pkgHead, *wrapped);
        }
    } else {
        frame = transfer::buildPlainFrame(m_pkgHead, m_sKey, *bodyBytes, m_random);
    }
    if (!frame) {
        PLOGIN_LOG(2, "transfer frame does not fit (body %zu bytes)", bodyBytes->size());
        return kTransportTooLarge;
    }
    PLOGIN_LOG(3, "send uin %u appid %u role %u type %d ecdh %u/%d frame %zu bytes", uin, appid, role,
               tranType, static_cast<unsigned>(isEcdh), m_isEcdhEnable ? 1 : 0, frame->size());
    m_socketAdapter->writeData(std::move(*frame), m_timeOut, kTagHead);
    m_cReplyCode = 0;
    m_awaitingReply = true;
    // An HTTP reply already buffered is served at once: the state above is set first.
    m_socketAdapter->readDataToLength(kReplyHeadSize, m_timeOut, kTagHead);
    // No member is touched after the read call, since a reply served at once may have run a
    // callback that released the transport.
    return kTransportSent;
}

void PloginTransport::onSocketDidReadData(SocketNetworkAdapter& sock, std::vector<std::uint8_t> data,
                                          std::int64_t tag) {
    // An event from an adapter that was replaced, or one that comes after the outcome, must not
    // touch the current transfer.
    if (&sock != m_socketAdapter.get() || !m_awaitingReply) {
        return;
    }
    if (tag == kTagHead) {
        readReplyHead(data);
    } else if (tag == kTagBody) {
        readReplyBody(data);
    }
}

void PloginTransport::readReplyHead(std::span<const std::uint8_t> bytes) {
    // The qualifier is needed: inside the class the bare name finds the member function.
    const auto length = login::readReplyHead(bytes, m_pkgHead);
    if (!length) {
        recvPkgError();
        return;
    }
    // The length covers the head too, so a frame of kReplyHeadSize + 50 bytes asks for 50 more.
    m_socketAdapter->readDataToLength(*length - kReplyHeadSize, m_timeOut, kTagBody);
}

void PloginTransport::readReplyBody(std::span<const std::uint8_t> bytes) {
    const auto plain = transfer::decipherReply(bytes, m_sKey, m_platform.ecdhShareKey());
    if (!plain) {
        recvPkgError();
        return;
    }
    auto reply = transfer::parseReplyBody(*plain, m_a1Key);
    if (!reply) {
        recvPkgError();
        return;
    }
    // Set ahead of the delivery, so it is in place when the delegate runs.
    m_cReplyCode = reply->code;
    PLOGIN_LOG(3, "reply code %u sub %u data %zu bytes", static_cast<unsigned>(reply->code),
               static_cast<unsigned>(reply->subCmd), reply->data.size());
    if (reply->code == 0) {
        // Set before the delivery because the delegate may release the transport.
        m_isEcdhEnable = true;
        deliverSuccess(std::move(reply->data));
    } else if (reply->code == kReplyEcdhRefused) {
        // A refusal without a signature leaves the one from an earlier refusal in place.
        if (auto sig = transfer::ecdhBackSigFrom(reply->rawData)) {
            m_ecdhBackSig = std::move(*sig);
        }
        // A send from inside the callback goes out in the key mode without agreement, with the
        // ECDH-back signature; later sends use the agreed key again. The callback may release the
        // transport.
        m_isEcdhEnable = false;
        // Taken before the call: afterwards this local can still be asked whether the members
        // exist.
        const platform::LivenessToken alive = m_liveness.token();
        deliverFailure(kTranResultEcdhRefused, std::nullopt);
        if (alive.alive()) {
            m_isEcdhEnable = true;
        }
    } else {
        m_isEcdhEnable = true;
        deliverFailure(kResultBadReply, std::nullopt);
    }
}

// Ends the transfer for a reply that cannot be read. The result is the one used for other reply
// codes; the message text tells the two apart.
void PloginTransport::recvPkgError() {
    PLOGIN_LOG(2, "%s", kRspPkgError);
    deliverFailure(kResultBadReply, std::string(kRspPkgError));
}

void PloginTransport::onSocketDidDisconnectWithError(SocketNetworkAdapter& sock,
                                                     const TransportError& error) {
    if (&sock != m_socketAdapter.get() || !m_awaitingReply) {
        return;
    }
    PLOGIN_LOG(2, "transfer connection failed: %d %s", error.code, error.description.c_str());
    // Clears m_awaitingReply, so a disconnect event that follows this one is not reported a second
    // time.
    deliverFailure(kResultConnection, std::nullopt);
}

void PloginTransport::onSocketDidDisconnect(SocketNetworkAdapter& sock) {
    // A connection the server closes before it answered ends the transfer as a lost connection.
    if (&sock != m_socketAdapter.get() || !m_awaitingReply) {
        return;
    }
    PLOGIN_LOG(2, "transfer connection closed before the reply");
    deliverFailure(kResultConnection, std::nullopt);
}

void PloginTransport::onSocketDidConnectToHost(SocketNetworkAdapter& /*sock*/, const std::string& host,
                                               std::uint16_t port) {
    PLOGIN_LOG(3, "connected %s:%u", host.c_str(), static_cast<unsigned>(port));
}

void PloginTransport::deliverSuccess(std::vector<std::uint8_t> data) {
    // Cleared before the call: a send from inside the callback sets the flag again, and clearing
    // it afterwards would get that send's reply dropped.
    m_awaitingReply = false;
    if (m_delegate != nullptr) {
        m_delegate->tranSelfSuccess(*this, std::move(data));
    }
}

void PloginTransport::deliverFailure(std::int32_t result, const std::optional<std::string>& msg) {
    // The flag goes first as in deliverSuccess, so that the refusal callback can start a new send.
    m_awaitingReply = false;
    if (m_delegate != nullptr) {
        m_delegate->tranSelfFailed(*this, result, msg);
    }
}

}  // namespace login
