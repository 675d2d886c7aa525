#pragma once
// The login server's transfer service (command 0x0812) on 127.0.0.1 over TCP: frames as they are,
// or each as the body of an HTTP POST (what a client sends once its login fell back on HTTP),
// answered with the reply frame as the body of a 200 and a close. It checks each
// request frame (markers, length, head, key block), deciphers the body (plain form under the frame
// key; ECDH form under the share key of its own secp192k1 pair in key mode 1, under the frame key in
// key mode 3), reads the transfer body and the payload (under the ST key when a signature comes),
// and answers: a queued plan first, else the handler of the request's role, else the default handler,
// else an echo of the data.
//
// Its bytes come from the wire primitives it shares with the client (cipher, key agreement); a test
// that pins the client's bytes does so with its own rows.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/HttpPeer.h"
#include "peers/TcpPeer.h"
#include "peers/Wait.h"

namespace peers {

class LoginTransferPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    // One request as the service read it.
    struct Request {
        std::uint8_t cmdVer = 0;
        // 0 for the plain form.
        std::uint8_t keyMode = 0;
        std::uint32_t headUin = 0;
        std::uint8_t tranType = 0;
        std::uint32_t appid = 0;
        std::uint32_t role = 0;
        Bytes stSig;
        // The value of TLV 0x172 of the extension, when one came.
        std::optional<Bytes> ecdhBackSig;
        Bytes payload;
        // Types 0 and 1: the time and the data of the payload (deciphered under the ST key when a
        // signature came).
        std::uint32_t svrTime = 0;
        Bytes data;
        // What the service found wrong; empty for a good request.
        std::string problem;
        // The rule of the check it broke (answered with code 1); empty when none.
        std::string refused;
    };

    enum class Fault {
        None,
        CloseAfterRead,  // reads the request, then resets the connection
        CloseQuietly,    // reads the request, then closes the connection without an error
        NoReply,         // reads the request and never answers
        MissingEnd,      // the last byte is not 0x03
        ShortLength,     // the length field says 16
        WrongKey,        // the body under a key the client does not have
    };

    enum class ReplyKey { FrameKey, ShareKey };

    struct Plan {
        Fault fault = Fault::None;
        std::uint8_t code = 0;
        // 1 and 2: the data goes under the ST key.
        std::uint8_t subCmd = 1;
        Bytes reserved;
        Bytes data;
        ReplyKey key = ReplyKey::FrameKey;
    };

    using RoleHandler = std::function<Plan(const Request&)>;

    // serverPrivateKey: the 24-byte scalar of the server's pair; stKey: the 16-byte session key of the
    // ST signatures that clients send.
    LoginTransferPeer(const Bytes& serverPrivateKey, Bytes stKey, std::uint16_t port = 0);
    ~LoginTransferPeer();
    LoginTransferPeer(const LoginTransferPeer&) = delete;
    LoginTransferPeer& operator=(const LoginTransferPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] Bytes serverPublicKey() const;
    // The ECDH share key of a client public key, as the service computes it; empty when it fails.
    [[nodiscard]] Bytes shareKeyFor(const Bytes& clientPublicKey) const;

    // How the session key of a request's ST signature is found, for services whose signatures
    // each carry their own; none (or no finder) makes the signature's payload unreadable. Without
    // a finder every signature is under the key given at construction.
    void setStKeyFinder(std::function<std::optional<Bytes>(const Bytes& stSig)> find);
    // A strict service's rules for a request that read: the first one it breaks, whose request is
    // then answered with code 1 and recorded with it; none: every request is answered.
    void setCheck(std::function<std::optional<std::string>(const Request&)> check);
    // The same for the HTTP form's request line and head: a request that breaks a rule is answered
    // 400 and its frame never read.
    void setHttpCheck(std::function<std::optional<std::string>(const HttpRequestRecord&)> check);

    void pushPlan(Plan plan);
    void setRoleHandler(std::uint32_t role, RoleHandler handler);
    // Answers requests of roles without a handler in place of the echo.
    void setDefaultHandler(RoleHandler handler);
    // The requests read since the last take (all of them when nothing takes them), in order.
    [[nodiscard]] std::vector<Request> requests() const;
    // Hands over the requests read since the last take and keeps none of them: a server that runs
    // for hours and logs each request once need not grow with them. waitForRequests still counts
    // every request read.
    [[nodiscard]] std::vector<Request> takeRequests();
    [[nodiscard]] bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    [[nodiscard]] std::size_t connections() const;
    // The last request frame as received.
    [[nodiscard]] Bytes lastFrame() const;

    // A reply frame of the service: head, body under the key, end byte.
    [[nodiscard]] static Bytes replyFrame(const Plan& plan, const Bytes& bodyKey, const Bytes& stKey);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<TcpPeer> m_tcp;
};

}  // namespace peers
