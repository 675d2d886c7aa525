/*
 * Plays the server end of a framed login protocol over TCP, accepting a frame either bare,
 * starting with 0x02, or as the body of an HTTP request. The responder built in the constructor
 * picks the form by the first pending byte, and both paths lead to State::handle, which checks the
 * head, works out the keys, deciphers the body, chooses a Plan and has replyFrame build the
 * answer. The plan's fault then decides whether that answer is damaged, withheld or replaced by a
 * closed connection. Setters and connection callbacks share one State, guarded by its mutex.
 */
#include "peers/LoginTransferPeer.h"

#include <charconv>
#include <condition_variable>

#include "FrameCut.h"
#include "login/EcdhKey.h"
#include "login/PloginBytes.h"
#include "login/RandomSource.h"
#include "login/TeaCipher.h"

namespace peers {

namespace {

using Bytes = LoginTransferPeer::Bytes;
using login::ReadCursor;

constexpr std::uint16_t kTransferCommand = 0x0812;
constexpr std::uint16_t kEcdhBackTag = 0x172;
// The HTTP form's limits: a head and a body longer than any frame are not read.
constexpr std::size_t kHttpHeadLimit = 8192;
constexpr std::size_t kHttpBodyLimit = 65535;

// A key that is not 16 bytes long gives nothing, so an unknown session key can be passed in as
// empty Bytes and ends as an ordinary failure to decipher.
std::optional<Bytes> decipher(std::span<const std::uint8_t> cipher, const Bytes& key) {
    if (key.size() != 16) {
        return std::nullopt;
    }
    return login::tea_decrypt(cipher, login::TeaKeyView(key.data(), 16));
}

// The key must hold at least 16 bytes, since the view takes 16 from its start.
Bytes encipher(std::span<const std::uint8_t> plain, const Bytes& key) {
    return *login::tea_encrypt(plain, login::TeaKeyView(key.data(), 16), login::secureRandomSource());
}

}  // namespace

struct LoginTransferPeer::State {
    // Written in the constructor before the TCP peer exists and not changed afterwards, which is
    // why it may be read without the mutex. Empty if the private key gave no pair.
    std::optional<login::EcdhKeyPair> pair;
    Bytes stKey;
    mutable std::mutex mutex;
    std::function<std::optional<Bytes>(const Bytes&)> findStKey;                    // guarded by mutex
    std::function<std::optional<std::string>(const Request&)> check;                // guarded by mutex
    std::function<std::optional<std::string>(const HttpRequestRecord&)> httpCheck;  // guarded by mutex
    std::condition_variable changed;
    std::deque<Plan> plans;                      // guarded by mutex
    std::map<std::uint32_t, RoleHandler> roles;  // guarded by mutex
    RoleHandler fallback;                        // guarded by mutex
    std::vector<Request> requests;               // since the last take; guarded by mutex
    std::size_t received = 0;                    // every request read; guarded by mutex
    Bytes lastFrame;                             // guarded by mutex

    // With mutex held.
    void keep(Request request) {
        requests.push_back(std::move(request));
        ++received;
    }

    // The transports look at drop and fault before frame: with drop set the frame is empty, and
    // some faults keep a finished frame from being sent.
    struct Answer {
        Bytes frame;
        Fault fault = Fault::None;
        bool drop = false;
    };

    Answer handle(const Bytes& frame);
    // The HTTP form: one POST whose body is a frame.
    TcpPeer::Response handleHttp(std::vector<std::uint8_t>& pending);
    // Reads the body; the payload of a request with an ST signature under the key the signature
    // names, which sessionKey returns.
    bool readBody(std::span<const std::uint8_t> body, Request& request, Bytes& sessionKey) const;
};

// Layout: type (1), payload length (2), appid (4), role (4), signature length (2) and bytes,
// extension length (1) and bytes, payload. The payload's length comes early but its bytes come
// last. A 32-byte signature, no extension and a 40-byte payload make 14 + 32 + 40 = 86 bytes, and
// nothing may follow. Called with the mutex held, as it reads findStKey.
bool LoginTransferPeer::State::readBody(std::span<const std::uint8_t> body, Request& request,
                                        Bytes& sessionKey) const {
    sessionKey = stKey;
    ReadCursor cursor(body);
    std::uint16_t payloadLength = 0, sigLength = 0;
    std::uint8_t extLength = 0;
    Bytes extension;
    if (login::buf_read_u8(cursor, request.tranType) != 0 ||
        login::buf_read_u16(cursor, payloadLength) != 0 || login::buf_read_u32(cursor, request.appid) != 0 ||
        login::buf_read_u32(cursor, request.role) != 0 || login::buf_read_u16(cursor, sigLength) != 0 ||
        !readBytes(cursor, sigLength, request.stSig) || login::buf_read_u8(cursor, extLength) != 0 ||
        !readBytes(cursor, extLength, extension) || !readBytes(cursor, payloadLength, request.payload) ||
        cursor.remaining() != 0) {
        request.problem = "transfer body";
        return false;
    }
    // The extension may be absent, but if present it must be exactly one entry. A 20-byte value
    // makes 2 + 2 + 2 + 20 = 26 extension bytes.
    if (!extension.empty()) {
        ReadCursor ext(extension);
        std::uint16_t count = 0, tag = 0, length = 0;
        Bytes value;
        if (login::buf_read_u16(ext, count) != 0 || count != 1 || login::buf_read_u16(ext, tag) != 0 ||
            tag != kEcdhBackTag || login::buf_read_u16(ext, length) != 0 || !readBytes(ext, length, value) ||
            ext.remaining() != 0) {
            request.problem = "extension";
            return false;
        }
        request.ecdhBackSig = std::move(value);
    }
    // For types other than 0 and 1 the payload is kept as received, with no server time read from
    // it and data left unfilled.
    if (request.tranType == 0 || request.tranType == 1) {
        std::optional<Bytes> plain = request.payload;
        if (!request.stSig.empty()) {
            // A finder, once set, replaces the fixed stKey altogether. If it knows no key for the
            // signature, the empty key makes decipher fail and the request is refused.
            if (findStKey) {
                sessionKey = findStKey(request.stSig).value_or(Bytes{});
            }
            plain = decipher(request.payload, sessionKey);
        }
        ReadCursor inner(plain ? std::span<const std::uint8_t>(*plain) : std::span<const std::uint8_t>{});
        if (!plain || login::buf_read_u32(inner, request.svrTime) != 0) {
            request.problem = "payload";
            return false;
        }
        request.data.assign(inner.rest().begin(), inner.rest().end());
    }
    return true;
}

// Rejects in two ways. A malformed frame goes through refuse, is recorded with a problem and
// yields drop, so no reply is sent; a readable one that check turns down is recorded with refused
// and still gets an answer with code 1. Locks the mutex itself, so the caller must not hold it.
LoginTransferPeer::State::Answer LoginTransferPeer::State::handle(const Bytes& frame) {
    std::unique_lock lock(mutex);
    // Stored ahead of every test, so that a refused frame can still be read through lastFrame().
    lastFrame = frame;
    Request request;
    Answer answer;
    const auto refuse = [&](std::string problem) {
        if (request.problem.empty()) {
            request.problem = std::move(problem);
        }
        keep(request);
        changed.notify_all();
        answer.drop = true;
        return answer;
    };

    ReadCursor cursor(frame);
    std::uint8_t start = 0, ext = 0, retry = 0;
    std::uint16_t length = 0, version = 0, command = 0, seq = 0;
    std::uint32_t clientType = 0, pubNo = 0, instance = 0;
    // The first read must succeed before back() is reached, which proves the frame is not empty.
    // The length field counts the whole frame, both markers included.
    if (login::buf_read_u8(cursor, start) != 0 || start != 0x02 || login::buf_read_u16(cursor, length) != 0 ||
        length != frame.size() || frame.back() != 0x03) {
        return refuse("frame markers or length");
    }
    if (login::buf_read_u16(cursor, version) != 0 || login::buf_read_u16(cursor, command) != 0 ||
        login::buf_read_u16(cursor, seq) != 0 || login::buf_read_u32(cursor, request.headUin) != 0 ||
        login::buf_read_u8(cursor, ext) != 0 || login::buf_read_u8(cursor, request.cmdVer) != 0 ||
        login::buf_read_u8(cursor, retry) != 0 || login::buf_read_u32(cursor, clientType) != 0 ||
        login::buf_read_u32(cursor, pubNo) != 0 || login::buf_read_u32(cursor, instance) != 0 ||
        version != kClientVersion || command != kTransferCommand || seq != 0 || ext != 3 || retry != 0 ||
        clientType != 1 || pubNo != 0 || instance != 0 || (request.cmdVer != 0 && request.cmdVer != 6)) {
        return refuse("client head");
    }
    Bytes frameKey;
    Bytes bodyKey;
    // Version 6 puts a key block of 22 bytes and the public key between the head and the cipher;
    // version 0 puts the 16-byte key alone. After the 28-byte head, a 25-byte public key makes the
    // cipher start at offset 28 + 22 + 25 = 75.
    if (request.cmdVer == 6) {
        std::uint8_t marker = 0, one = 0, two = 0;
        std::uint16_t publicLength = 0;
        Bytes publicKey;
        if (login::buf_read_u8(cursor, marker) != 0 || marker != 0x01 ||
            login::buf_read_u8(cursor, request.keyMode) != 0 || !readBytes(cursor, 16, frameKey) ||
            login::buf_read_u8(cursor, one) != 0 || one != 0x01 || login::buf_read_u8(cursor, two) != 0 ||
            two != 0x02 || login::buf_read_u16(cursor, publicLength) != 0 ||
            !readBytes(cursor, publicLength, publicKey)) {
            return refuse("key block");
        }
        // In mode 1 the body key comes from ECDH with the sent public key, while frameKey stays
        // apart and still serves for replies unless the plan asks for the share key. Mode 3 uses
        // frameKey for both and must send an empty public key.
        if (request.keyMode == 1) {
            const auto share = publicKey.size() == 25 ? pair->shareKey(publicKey) : std::nullopt;
            if (!share) {
                return refuse("public key");
            }
            bodyKey.assign(share->begin(), share->end());
        } else if (request.keyMode == 3 && publicKey.empty()) {
            bodyKey = frameKey;
        } else {
            return refuse("key mode");
        }
    } else {
        if (!readBytes(cursor, 16, frameKey)) {
            return refuse("frame key");
        }
        bodyKey = frameKey;
    }
    const auto body = decipher(cursor.rest().first(cursor.remaining() - 1), bodyKey);
    if (!body) {
        return refuse("body does not decipher");
    }
    Bytes sessionKey;
    if (!readBody(*body, request, sessionKey)) {
        return refuse(request.problem);
    }

    Plan plan;
    // This callback runs with the mutex held, as findStKey does, so neither may call a method of
    // the peer that locks it, such as pushPlan; the mutex is not recursive.
    if (check) {
        if (auto broken = check(request)) {
            request.refused = std::move(*broken);
            plan.code = 1;
            plan.subCmd = 0;
        }
    }
    if (!request.refused.empty()) {
        // Answered as refused, whatever the plans and handlers would have said.
    } else if (!plans.empty()) {
        // Each queued plan serves one request, first in, first out, and goes before the role
        // handlers. A request turned down by check does not use one up.
        plan = plans.front();
        plans.pop_front();
    } else if (const auto it = roles.find(request.role); it != roles.end() || fallback) {
        // The handler is copied under the lock and run without it, so it may call the peer's
        // locking methods. Other threads can change roles and plans meanwhile, so the iterator
        // must not be used after the unlock.
        const auto handler = it != roles.end() ? it->second : fallback;
        lock.unlock();
        plan = handler(request);
        lock.lock();
    } else {
        // With nothing set up, the data is echoed; for a signed request subCmd 1 makes replyFrame
        // encipher it under the session key.
        plan.subCmd = request.stSig.empty() ? 0 : 1;
        plan.data = request.data;
    }
    // The two keys differ only in key mode 1, so asking for the share key changes nothing in the
    // other cases.
    Bytes replyKey = plan.key == ReplyKey::ShareKey && request.keyMode == 1 ? bodyKey : frameKey;
    if (plan.fault == Fault::WrongKey) {
        replyKey = Bytes(16, 0xEE);
    }
    answer.frame = LoginTransferPeer::replyFrame(plan, replyKey, sessionKey);
    answer.fault = plan.fault;
    // The damage is done to the finished frame, so the rest of it stays well formed: either the
    // end marker is lost, or the length field says 16, which covers only the head before the
    // cipher.
    if (plan.fault == Fault::MissingEnd) {
        answer.frame.back() = 0x00;
    } else if (plan.fault == Fault::ShortLength) {
        answer.frame[1] = 0;
        answer.frame[2] = 16;
    }
    keep(std::move(request));
    changed.notify_all();
    return answer;
}

// An incomplete request leaves pending as it is, so the next call parses again from the head. A
// complete one clears pending, including bytes after the body, and the connection closes after it
// unless the fault is NoReply.
TcpPeer::Response LoginTransferPeer::State::handleHttp(std::vector<std::uint8_t>& pending) {
    TcpPeer::Response response;
    const std::string text(pending.begin(), pending.end());
    const auto headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        response.close = text.size() > kHttpHeadLimit;
        return response;
    }
    HttpRequestRecord request = parseRequestHead(text.substr(0, headEnd));
    std::size_t bodyLength = 0;
    if (const auto length = request.header("Content-Length")) {
        const char* end = length->data() + length->size();
        const auto [stop, error] = std::from_chars(length->data(), end, bodyLength);
        // The whole value must be a number: "12x" stops before the end and is turned away.
        if (error != std::errc() || stop != end || bodyLength > kHttpBodyLimit) {
            pending.clear();
            response.close = true;
            return response;
        }
    }
    // The 4 is the blank line after the head: a head of 120 bytes with a Content-Length of 200
    // needs 324 pending bytes.
    if (pending.size() < headEnd + 4 + bodyLength) {
        return response;
    }
    request.body.assign(pending.begin() + static_cast<std::ptrdiff_t>(headEnd + 4),
                        pending.begin() + static_cast<std::ptrdiff_t>(headEnd + 4 + bodyLength));
    pending.clear();
    response.close = true;
    std::function<std::optional<std::string>(const HttpRequestRecord&)> checkHead;
    {
        // The lock covers only the copy. The check runs without it, and handle below locks the
        // same mutex.
        std::lock_guard lock(mutex);
        checkHead = httpCheck;
    }
    std::string status = "200 OK";
    Bytes body;
    // The text that the check returns is not kept, and the frame does not reach handle, so such a
    // request is missing from requests() and from the count.
    if (checkHead && checkHead(request)) {
        status = "400 Bad Request";
    } else {
        const Answer answer = handle(request.body);
        // These cases close without any HTTP status, where the bare form resets the connection for
        // drop and CloseAfterRead.
        if (answer.drop || answer.fault == Fault::CloseAfterRead || answer.fault == Fault::CloseQuietly) {
            return response;
        }
        if (answer.fault == Fault::NoReply) {
            response.close = false;
            return response;
        }
        body = answer.frame;
    }
    const std::string head = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    response.bytes.assign(head.begin(), head.end());
    response.bytes.insert(response.bytes.end(), body.begin(), body.end());
    return response;
}

// Ciphers in two layers: for subCmd 1 or 2 the data goes under stKey first, which must then hold
// 16 bytes, and the whole body goes under bodyKey. The data length is taken after the first layer,
// so it counts cipher bytes. The reserved bytes have a one-byte count and must not exceed 255.
Bytes LoginTransferPeer::replyFrame(const Plan& plan, const Bytes& bodyKey, const Bytes& stKey) {
    Bytes data = plan.data;
    if (plan.subCmd == 1 || plan.subCmd == 2) {
        data = encipher(plan.data, stKey);
    }
    Bytes plain;
    login::put_u8(plain, plan.code);
    login::put_u8(plain, plan.subCmd);
    login::put_u16(plain, static_cast<std::uint16_t>(data.size()));
    login::put_u8(plain, static_cast<std::uint8_t>(plan.reserved.size()));
    login::put_bytes(plain, plan.reserved);
    login::put_bytes(plain, data);
    const Bytes cipher = encipher(plain, bodyKey);
    Bytes frame;
    login::put_u8(frame, 0x02);
    // The head is 1 + 2 + 2 + 2 + 2 + 4 + 2 + 1 = 16 bytes and the end marker one more, so a
    // 40-byte cipher gives 57.
    login::put_u16(frame, static_cast<std::uint16_t>(16 + cipher.size() + 1));
    login::put_u16(frame, kClientVersion);
    login::put_u16(frame, kTransferCommand);
    login::put_u16(frame, 7);
    login::put_u32(frame, 4242);
    login::put_u16(frame, 0);
    login::put_u8(frame, 0);
    login::put_bytes(frame, cipher);
    login::put_u8(frame, 0x03);
    return frame;
}

LoginTransferPeer::LoginTransferPeer(const Bytes& serverPrivateKey, Bytes stKey, std::uint16_t port)
    : m_state(std::make_shared<State>()) {
    m_state->pair = login::EcdhKeyPair::fromPrivateKey(serverPrivateKey);
    m_state->stKey = std::move(stKey);
    // Captures the shared state and not this, so the state lives as long as the responder does.
    const auto responder = [state = m_state](std::vector<std::uint8_t>& pending) {
        if (!pending.empty() && pending.front() != 0x02) {
            return state->handleHttp(pending);
        }
        TcpPeer::Response response;
        Bytes frame;
        const FrameCut cut = cutLoginFrame(pending, frame);
        if (cut == FrameCut::Bad) {
            response.reset = true;
        }
        if (cut != FrameCut::Frame) {
            return response;
        }
        const auto answer = state->handle(frame);
        if (answer.drop || answer.fault == Fault::CloseAfterRead) {
            response.reset = true;
        } else if (answer.fault == Fault::CloseQuietly) {
            response.close = true;
        } else if (answer.fault != Fault::NoReply) {
            response.bytes = answer.frame;
        }
        return response;
    };
    TcpPeer::Options options;
    options.port = port;
    // Created last, because the responder needs the keys in place once connections come in.
    m_tcp = std::make_unique<TcpPeer>(options, responder);
}

LoginTransferPeer::~LoginTransferPeer() {
    // Ends the TCP peer before any member is destroyed, whatever their order of declaration.
    m_tcp.reset();
}

std::uint16_t LoginTransferPeer::port() const {
    return m_tcp->port();
}

Bytes LoginTransferPeer::serverPublicKey() const {
    return m_state->pair ? m_state->pair->publicKey() : Bytes{};
}

// Gives the key that handle derives in key mode 1 for the same public key, or empty Bytes if there
// is no pair or no share.
Bytes LoginTransferPeer::shareKeyFor(const Bytes& clientPublicKey) const {
    const auto share = m_state->pair ? m_state->pair->shareKey(clientPublicKey) : std::nullopt;
    return share ? Bytes(share->begin(), share->end()) : Bytes{};
}

void LoginTransferPeer::setStKeyFinder(std::function<std::optional<Bytes>(const Bytes& stSig)> find) {
    std::lock_guard lock(m_state->mutex);
    m_state->findStKey = std::move(find);
}

void LoginTransferPeer::setCheck(std::function<std::optional<std::string>(const Request&)> check) {
    std::lock_guard lock(m_state->mutex);
    m_state->check = std::move(check);
}

void LoginTransferPeer::setHttpCheck(
    std::function<std::optional<std::string>(const HttpRequestRecord&)> check) {
    std::lock_guard lock(m_state->mutex);
    m_state->httpCheck = std::move(check);
}

void LoginTransferPeer::pushPlan(Plan plan) {
    std::lock_guard lock(m_state->mutex);
    m_state->plans.push_back(std::move(plan));
}

void LoginTransferPeer::setRoleHandler(std::uint32_t role, RoleHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->roles[role] = std::move(handler);
}

void LoginTransferPeer::setDefaultHandler(RoleHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->fallback = std::move(handler);
}

std::vector<LoginTransferPeer::Request> LoginTransferPeer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<LoginTransferPeer::Request> LoginTransferPeer::takeRequests() {
    std::lock_guard lock(m_state->mutex);
    std::vector<Request> taken;
    taken.swap(m_state->requests);
    return taken;
}

// Here n is a total since construction, not a number still to come: after two requests, taken or
// not, waiting for one more needs n = 3. Refused frames count too. Returns false if the limit
// passes first.
bool LoginTransferPeer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->received >= n; });
}

std::size_t LoginTransferPeer::connections() const {
    return m_tcp->connections();
}

LoginTransferPeer::Bytes LoginTransferPeer::lastFrame() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->lastFrame;
}

}  // namespace peers
