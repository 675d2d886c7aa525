/*
 * Imitates a login service over TCP and HTTP, with a transfer service beside them. Both ways in
 * hand a login frame to State::handle, which parses and deciphers it, checks its signatures,
 * builds the reply records and ciphers them into a reply frame. State is shared by the handlers
 * and the test: under one mutex it holds the account, the queued plans that bend single replies,
 * the recorded requests and the key of a login waiting for its picture. Requests are recorded
 * whether they are answered or refused, and waitForRequests watches their count.
 */
#include "peers/LoginPeer.h"

#include <condition_variable>
#include <tuple>

#include "FrameCut.h"
#include "login/EcdhKey.h"
#include "login/Md5.h"
#include "login/PloginBytes.h"
#include "login/RandomSource.h"
#include "login/TeaCipher.h"

namespace peers {

namespace {

using Bytes = LoginPeer::Bytes;
using login::ReadCursor;

constexpr std::uint16_t kLoginCommand = 0x0810;

// The session value goes out in 0x104; the picture signature goes out with the picture and must
// come back in the answer to it.
const Bytes kSessionRecord = {'s', 'e', 's', 's', 'i', 'o', 'n'};
const Bytes kPictureSig = {'p', 'i', 'c', '-', 's', 'i', 'g'};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The key that opens an account's A1 block: MD5 over the 16-byte password digest followed by the
// 8-byte uin, 24 bytes in all. A digest set in the account takes the place of the one computed
// from the password.
std::optional<login::Md5Digest> tgtgtKey(const LoginPeer::Account& account) {
    const auto passwordMd5 = login::md5_digest(login::asBytes(account.password));
    if (!passwordMd5) {
        return std::nullopt;
    }
    Bytes input = account.passwordMd5.value_or(Bytes(passwordMd5->begin(), passwordMd5->end()));
    login::put_u64(input, account.uin);
    return login::md5_digest(input);
}

// A TLV list: u16 count, then tag, length, value each. False when it does not parse.
bool readList(std::span<const std::uint8_t> bytes, std::vector<std::uint16_t>& tags,
              std::map<std::uint16_t, Bytes>* values) {
    ReadCursor cursor(bytes);
    std::uint16_t count = 0;
    if (login::buf_read_u16(cursor, count) != 0) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        Bytes value;
        if (login::buf_read_u16(cursor, tag) != 0 || login::buf_read_u16(cursor, length) != 0 ||
            !readBytes(cursor, length, value)) {
            return false;
        }
        // Tags keep their order and repeats, while the map keeps the last value of a repeated tag.
        // What was read before a failure stays in both, so a refused request still shows it.
        tags.push_back(tag);
        if (values != nullptr) {
            (*values)[tag] = std::move(value);
        }
    }
    // Bytes left over after the last record make the list invalid.
    return cursor.remaining() == 0;
}

}  // namespace

struct LoginPeer::State {
    // Set once by the account constructor, or replaced at each request when the world looks
    // accounts up.
    Account account;
    World world;
    std::optional<login::EcdhKeyPair> pair;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Plan> plans;         // guarded by mutex
    std::vector<Request> requests;  // since the last take; guarded by mutex
    // Unlike requests, this isn't lowered when a test takes the list, so waits count from the
    // start.
    std::size_t received = 0;       // every request read; guarded by mutex
    // Kept from the login that was asked for a picture, because the steps that follow don't carry
    // the A1 block.
    Bytes a1Key;                    // guarded by mutex

    // With mutex held.
    void keep(Request request) {
        requests.push_back(std::move(request));
        ++received;
    }

    struct Answer {
        Bytes frame;
        // Faults in the frame's bytes are already applied; the others are left to the TCP and HTTP
        // handlers to act out.
        Fault fault = Fault::None;
        bool drop = false;  // a request the server refuses: the connection ends
    };

    Answer handle(const Bytes& frame);
    // The A1 key inside a 0x106 A1 block made with the account's password, or empty.
    Bytes a1KeyOf(const Request& request);
    // The signatures of a success, ciphered as 0x119 under the key.
    Bytes secretRecords(const Plan& plan, const Bytes& key);
    Bytes replyFrame(std::uint16_t subCmd, std::uint8_t code, const Bytes& records, std::uint16_t count,
                     const login::TeaKeyView& key);
};

// Runs from start to end under the mutex, so requests from both transports are handled one after
// another. There are three ways out: a refusal that drops the connection, a reply with code 1 and
// no records, and the full reply, which the front plan may alter.
LoginPeer::State::Answer LoginPeer::State::handle(const Bytes& frame) {
    std::unique_lock lock(mutex);
    Request request;
    Answer answer;
    // Records the request as far as it was parsed, together with the problem, so that a test can
    // see why its connection ended.
    const auto refuse = [&](std::string problem) {
        request.problem = std::move(problem);
        keep(request);
        changed.notify_all();
        answer.drop = true;
        return answer;
    };

    ReadCursor cursor(frame);
    std::uint8_t start = 0, ext = 0, cmdVer = 0, retry = 0, marker = 0, mode = 0, one = 0, two = 0;
    std::uint16_t length = 0, version = 0, command = 0, seq = 0, publicLength = 0;
    std::uint32_t clientType = 0, pubNo = 0, instance = 0;
    Bytes frameKey, publicKey;
    // HTTP bodies come here uncut, so the length is checked again. Reading the length first also
    // ensures that the frame has a last byte to look at.
    if (login::buf_read_u8(cursor, start) != 0 || start != 0x02 || login::buf_read_u16(cursor, length) != 0 ||
        length != frame.size() || frame.back() != 0x03) {
        return refuse("frame markers or length");
    }
    if (login::buf_read_u16(cursor, version) != 0 || login::buf_read_u16(cursor, command) != 0 ||
        login::buf_read_u16(cursor, seq) != 0 || login::buf_read_u32(cursor, request.headUin) != 0 ||
        login::buf_read_u8(cursor, ext) != 0 || login::buf_read_u8(cursor, cmdVer) != 0 ||
        login::buf_read_u8(cursor, retry) != 0 || login::buf_read_u32(cursor, clientType) != 0 ||
        login::buf_read_u32(cursor, pubNo) != 0 || login::buf_read_u32(cursor, instance) != 0 ||
        version != kClientVersion || command != kLoginCommand || ext != 3 || cmdVer != 7 || clientType != 1) {
        return refuse("client head");
    }
    if (login::buf_read_u8(cursor, marker) != 0 || marker != 0x01 || login::buf_read_u8(cursor, mode) != 0 ||
        !readBytes(cursor, 16, frameKey) || login::buf_read_u8(cursor, one) != 0 || one != 0x01 ||
        login::buf_read_u8(cursor, two) != 0 || two != 0x02 ||
        login::buf_read_u16(cursor, publicLength) != 0 || !readBytes(cursor, publicLength, publicKey)) {
        return refuse("key block");
    }
    request.keyMode = mode;
    std::optional<login::Md5Digest> shareKey;
    Bytes bodyKey;
    // In mode 1 the body key comes from the client's 25-byte public key and this server's pair. In
    // mode 2 the public key is empty and the key stands openly in the frame.
    if (mode == 1) {
        shareKey = publicKey.size() == 25 ? pair->shareKey(publicKey) : std::nullopt;
        if (!shareKey) {
            return refuse("public key");
        }
        bodyKey.assign(shareKey->begin(), shareKey->end());
    } else if (mode == 2 && publicKey.empty()) {
        bodyKey = frameKey;
    } else {
        return refuse("key mode");
    }
    const auto cipher = cursor.rest().first(cursor.remaining() - 1);
    const auto plain = login::tea_decrypt(cipher, login::TeaKeyView(bodyKey.data(), 16));
    if (!plain) {
        return refuse("body does not decipher");
    }
    ReadCursor body(*plain);
    if (login::buf_read_u16(body, request.subCmd) != 0 ||
        !readList(body.rest(), request.tags, &request.values)) {
        return refuse("body records");
    }
    // Runs before the account lookup and before a plan is taken, so a request it turns down leaves
    // the next plan in place. The client gets code 1 rather than a dropped connection.
    if (world.check) {
        if (auto broken = world.check(request)) {
            request.refused = std::move(*broken);
            const Bytes& replyKey = mode != 1 ? frameKey : bodyKey;
            answer.frame = replyFrame(request.subCmd, 1, {}, 0, login::TeaKeyView(replyKey.data(), 16));
            keep(std::move(request));
            changed.notify_all();
            return answer;
        }
    }
    if (world.account) {
        auto found = world.account(request.headUin);
        if (!found) {
            const Bytes& replyKey = mode != 1 ? frameKey : bodyKey;
            answer.frame = replyFrame(request.subCmd, 1, {}, 0, login::TeaKeyView(replyKey.data(), 16));
            keep(std::move(request));
            changed.notify_all();
            return answer;
        }
        // From here on the reply, the A1 check and the picture all use the account found for this
        // request.
        account = std::move(*found);
    }

    // Each request that gets this far uses up one plan, even if it is refused further down. With
    // an empty queue the default plan leaves the reply as it is.
    Plan plan;
    if (!plans.empty()) {
        plan = plans.front();
        plans.pop_front();
    }
    std::uint8_t code = 0;
    Bytes records;
    std::uint16_t count = 0;
    const auto add = [&](std::uint16_t tag, const Bytes& value) {
        const Bytes record = tlv(tag, value);
        records.insert(records.end(), record.begin(), record.end());
        ++count;
    };
    // Requests whose 0x144 is keyed by a signature key: that key, as this server knows it.
    const auto deviceKey = [&]() -> std::optional<Bytes> {
        switch (request.subCmd) {
            case 9:
            case 13:
            case 15: {
                Bytes key = a1KeyOf(request);
                if (key.empty()) {
                    return std::nullopt;
                }
                return key;
            }
            // The ticket sent must be the one this peer issues; its key then opens 0x144.
            case 10: {
                const auto it = request.values.find(0x10a);
                return it != request.values.end() && it->second == tgt() ? std::optional<Bytes>(tgtKey())
                                                                         : std::nullopt;
            }
            case 11: {
                const auto t = request.values.find(0x10a);
                const auto d = request.values.find(0x143);
                // The D2 key is only 13 bytes long, so its MD5 digest serves as the 16-byte cipher
                // key.
                const auto digest = login::md5_digest(d2Key());
                if (t == request.values.end() || t->second != tgt() || d == request.values.end() ||
                    d->second != d2() || !digest) {
                    return std::nullopt;
                }
                return Bytes(digest->begin(), digest->end());
            }
            default:
                return Bytes{};
        }
    }();
    // With an account lookup, a failed password login is a normal answer with code 1. With a fixed
    // account, or for another sub-command, it falls through to the refusal below.
    if (!deviceKey && world.account && request.subCmd == 9) {
        // The A1 block does not open with this account's password.
        const Bytes& replyKey = mode != 1 ? frameKey : bodyKey;
        answer.frame = replyFrame(request.subCmd, 1, {}, 0, login::TeaKeyView(replyKey.data(), 16));
        keep(std::move(request));
        changed.notify_all();
        return answer;
    }
    if (!deviceKey) {
        return refuse("signature");
    }
    if (!deviceKey->empty()) {
        // A missing 0x144 is treated like one that doesn't decipher.
        const auto device = request.values.find(0x144);
        const auto devicePlain =
            device == request.values.end()
                ? std::nullopt
                : login::tea_decrypt(device->second, login::TeaKeyView(deviceKey->data(), 16));
        if (!devicePlain || !readList(*devicePlain, request.deviceTags, &request.deviceValues)) {
            return refuse("0x144 does not decipher under the signature key");
        }
    }
    // A picture demand: the session record the next step echoes and the picture with its signature.
    const auto askPicture = [&] {
        code = 2;
        add(0x104, kSessionRecord);
        Bytes picture;
        // Both parts carry a u16 length: the 7-byte signature takes 9 bytes, and the picture
        // follows with its own length.
        login::put_u16(picture, static_cast<std::uint16_t>(kPictureSig.size()));
        login::put_bytes(picture, kPictureSig);
        login::put_u16(picture, static_cast<std::uint16_t>(account.picture.size()));
        login::put_bytes(picture, account.picture);
        add(0x105, picture);
    };
    // Without a picture the login succeeds at once, and the signatures go out under the key from
    // its A1 block.
    if (request.subCmd == 9 && !account.askPicture) {
        add(0x119, secretRecords(plan, *deviceKey));
    } else if (request.subCmd == 9) {
        // Saved before the picture is demanded, since sub-commands 2 and 3 check it and a success
        // there ciphers the signatures with it.
        a1Key = *deviceKey;
        askPicture();
    } else if (request.subCmd == 3) {
        // A new picture for the login that waits for one; the login still waits.
        if (a1Key.size() != 16) {
            return refuse("picture refresh without a picture demand");
        }
        askPicture();
    } else if (request.subCmd == 2 && request.values.contains(0x193)) {
        if (a1Key.size() != 16) {
            return refuse("web verification without a picture demand");
        }
        if (request.values.at(0x193) == account.webVerifySig) {
            code = 0;
            add(0x119, secretRecords(plan, a1Key));
        } else {
            // Still code 2, but without a new 0x105; a fresh picture is sent only for sub-command
            // 3.
            code = 2;
            add(0x104, kSessionRecord);
        }
    } else if (request.subCmd == 2) {
        const auto it = request.values.find(0x2);
        // A missing record gives an empty cursor, so the first read fails and the request is
        // refused.
        ReadCursor answerCursor(it == request.values.end() ? std::span<const std::uint8_t>{}
                                                           : std::span<const std::uint8_t>(it->second));
        std::uint16_t picVersion = 0, codeLength = 0, keyLength = 0;
        Bytes typed, encryptKey;
        const bool parsed = login::buf_read_u16(answerCursor, picVersion) == 0 &&
                            login::buf_read_u16(answerCursor, codeLength) == 0 &&
                            readBytes(answerCursor, codeLength, typed) &&
                            login::buf_read_u16(answerCursor, keyLength) == 0 &&
                            readBytes(answerCursor, keyLength, encryptKey);
        if (!parsed || a1Key.size() != 16) {
            return refuse("picture answer");
        }
        // The signature must match as well as the typed code, which proves that the client carried
        // it over from the 0x105 it got.
        if (typed == bytesOf(account.pictureCode) && encryptKey == kPictureSig) {
            const Bytes secret = secretRecords(plan, a1Key);
            code = 0;
            add(0x119, secret);
        } else {
            code = 2;
            add(0x104, kSessionRecord);
        }
    } else if (request.subCmd == 13) {
        // The signatures issued for the asking application: the A1 block with its key, which is what a
        // password login with the remembered signature opens later, and a no-picture signature.
        Plan quick = plan;
        // at() can't fail here: without a 0x106 there would be no device key and the request would
        // have been refused above.
        const Bytes issued = list(
            {tlv(0x106, request.values.at(0x106)), tlv(0x10c, *deviceKey), tlv(0x16a, quickLoginNoPicSig())});
        const Bytes r169 = tlv(0x169, issued);
        quick.extraSecretRecords.insert(quick.extraSecretRecords.end(), r169.begin(), r169.end());
        add(0x119, secretRecords(quick, *deviceKey));
    } else if (request.subCmd == 10 || request.subCmd == 11 || request.subCmd == 15) {
        add(0x119, secretRecords(plan, *deviceKey));
    } else if (request.subCmd == 4) {
        const auto it = request.values.find(0x112);
        if (it == request.values.end() || it->second != bytesOf(account.name)) {
            return refuse("account name");
        }
        add(0x112, it->second);
        Bytes r113;
        login::put_u32(r113, static_cast<std::uint32_t>(account.uin));
        login::put_u16(r113, 0);
        login::put_u16(r113, static_cast<std::uint16_t>(account.name.size()));
        login::put_bytes(r113, bytesOf(account.name));
        add(0x113, r113);
    }
    // Throws away the records of the normal course, so that only the picture demand goes out.
    if (plan.pictureDemand) {
        records.clear();
        count = 0;
        askPicture();
    }
    // Returns the request's own A1 block with its key, beside 0x119 rather than inside it.
    if ((plan.renewA1 || account.renewA1) && request.subCmd == 9 && !deviceKey->empty()) {
        add(0x106, request.values.at(0x106));
        add(0x10c, *deviceKey);
    }
    // Replaces the code alone; the records stay. It is set before the success records are
    // considered, so a plan with an error code also keeps them out.
    if (plan.code) {
        code = *plan.code;
    }
    const auto addWhole = [&](const Bytes& whole) {
        // Count the records by walking them; a record cut short still counts, as a broken server
        // would count it.
        ReadCursor extra(whole);
        // A tag and a length take 4 bytes, so a shorter tail isn't counted, though it is still
        // sent. A record that claims 5 bytes but has 2 raises the count by one and ends the walk.
        while (extra.remaining() >= 4) {
            std::uint16_t tag = 0, length = 0;
            if (login::buf_read_u16(extra, tag) != 0 || login::buf_read_u16(extra, length) != 0) {
                break;
            }
            ++count;
            if (!extra.skip(length)) {
                break;
            }
        }
        records.insert(records.end(), whole.begin(), whole.end());
    };
    if (code == 0 && (request.subCmd == 9 || request.subCmd == 2)) {
        addWhole(account.successRecords);
    }
    addWhole(plan.extraRecords);
    static const Bytes foreignKey(16, 0x5A);
    // The foreign key wins over the frame key. Otherwise the reply uses the key of the request
    // body, which in mode 2 is the frame key.
    const Bytes& replyKey =
        plan.underForeignKey ? foreignKey : (plan.underFrameKey || mode != 1 ? frameKey : bodyKey);
    answer.frame = replyFrame(request.subCmd, code, records, count, login::TeaKeyView(replyKey.data(), 16));
    answer.fault = plan.fault;
    switch (plan.fault) {
        case Fault::MissingEnd:
            answer.frame.back() = 0x00;
            break;
        case Fault::ShortLength:
            // Makes the length field say 16, the size of the bare head, while the frame keeps all
            // its bytes.
            answer.frame[1] = 0;
            answer.frame[2] = 16;
            break;
        case Fault::ShortBody:
            // Cuts the frame one byte short of its 16-byte head, while the length field still
            // gives the full size.
            answer.frame.resize(15);
            break;
        default:
            break;
    }
    // Recorded before the transport sends anything, so waitForRequests may return before the
    // client has its reply.
    keep(std::move(request));
    changed.notify_all();
    return answer;
}

// Opens the block with the key made from password and uin. An empty result covers a missing
// record, a wrong password, a wrong size and a foreign uin, which callers don't tell apart.
Bytes LoginPeer::State::a1KeyOf(const Request& request) {
    const auto key = tgtgtKey(account);
    const auto it = request.values.find(0x106);
    const auto a1 = it == request.values.end() || !key
                        ? std::nullopt
                        : login::tea_decrypt(it->second, login::TeaKeyView(key->data(), 16));
    // The size check also guards the fixed offsets below: the key takes bytes 51 to 66 of 96.
    if (!a1 || a1->size() != kA1BlockSize) {
        return {};
    }
    ReadCursor a1Cursor(std::span<const std::uint8_t>(*a1).subspan(kA1UinOffset));
    std::uint64_t uin = 0;
    if (login::buf_read_u64(a1Cursor, uin) != 0 || uin != account.uin) {
        return {};
    }
    return Bytes(a1->begin() + kA1KeyOffset, a1->begin() + kA1KeyOffset + 16);
}

Bytes LoginPeer::State::secretRecords(const Plan& plan, const Bytes& key) {
    Bytes st = stSig();
    Bytes key16 = stKey();
    // The world may issue a signature and key per account; otherwise the fixed pair is used.
    if (world.issueSt) {
        std::tie(st, key16) = world.issueSt(account.uin);
    }
    // These four records make the list's leading u16 count 4.
    Bytes inner = list({tlv(0x10a, tgt()), tlv(0x10d, tgtKey()), tlv(0x114, st), tlv(0x10e, key16)});
    // Each extra record counts: walk them as the reply's own extras are walked.
    for (ReadCursor extra(plan.extraSecretRecords); extra.remaining() >= 4;) {
        std::uint16_t tag = 0, length = 0;
        if (login::buf_read_u16(extra, tag) != 0 || login::buf_read_u16(extra, length) != 0 ||
            !extra.skip(length)) {
            break;
        }
        // Raises the low byte of that count: with two extra records it goes from 4 to 6. A record
        // whose value is cut short ends the walk uncounted, and the total has to fit in one byte.
        inner[1] = static_cast<std::uint8_t>(inner[1] + 1);
    }
    inner.insert(inner.end(), plan.extraSecretRecords.begin(), plan.extraSecretRecords.end());
    return *login::tea_encrypt(inner, login::TeaKeyView(key.data(), 16), login::secureRandomSource());
}

// The ciphered part holds the sub-command, the code, the record count and the records. The caller
// supplies the count, which lets it differ from what the records really hold.
Bytes LoginPeer::State::replyFrame(std::uint16_t subCmd, std::uint8_t code, const Bytes& records,
                                   std::uint16_t count, const login::TeaKeyView& key) {
    Bytes plain;
    login::put_u16(plain, subCmd);
    login::put_u8(plain, code);
    login::put_u16(plain, count);
    login::put_bytes(plain, records);
    const auto cipher = login::tea_encrypt(plain, key, login::secureRandomSource());
    Bytes frame;
    login::put_u8(frame, 0x02);
    // Covers the whole frame: 16 bytes of head, the cipher and the end mark. A 32-byte cipher
    // gives 49.
    login::put_u16(frame, static_cast<std::uint16_t>(16 + cipher->size() + 1));
    login::put_u16(frame, kClientVersion);
    login::put_u16(frame, kLoginCommand);
    login::put_u16(frame, 0);
    login::put_u32(frame, static_cast<std::uint32_t>(account.uin));
    login::put_u16(frame, 0);
    login::put_u8(frame, 0);
    login::put_bytes(frame, *cipher);
    login::put_u8(frame, 0x03);
    return frame;
}

LoginPeer::LoginPeer(Account account, const Bytes& serverPrivateKey) : LoginPeer(World{}, serverPrivateKey) {
    // Stays in force because the empty world has no account lookup that would replace it.
    m_state->account = std::move(account);
}

LoginPeer::LoginPeer(World world, const Bytes& serverPrivateKey) : m_state(std::make_shared<State>()) {
    m_state->world = std::move(world);
    // Refers to the stored world, since the parameter has been moved from.
    const World& ports = m_state->world;
    m_state->pair = login::EcdhKeyPair::fromPrivateKey(serverPrivateKey);
    // The handlers share ownership of the state, so it lives as long as either of them does.
    const auto responder = [state = m_state](std::vector<std::uint8_t>& pending) {
        TcpPeer::Response response;
        Bytes frame;
        const FrameCut cut = cutLoginFrame(pending, frame);
        // The length can't be trusted to find the next frame, so the connection closes. An
        // incomplete frame gives an empty response and waits in pending for more bytes.
        if (cut == FrameCut::Bad) {
            response.close = true;
        }
        if (cut != FrameCut::Frame) {
            return response;
        }
        const auto answer = state->handle(frame);
        // Refusals and CloseAfterRead both end in a reset without a reply. For NoReply the
        // connection stays open and nothing is sent.
        if (answer.drop || answer.fault == Fault::CloseAfterRead) {
            response.reset = true;
        } else if (answer.fault != Fault::NoReply) {
            response.bytes = answer.frame;
        }
        return response;
    };
    TcpPeer::Options options;
    options.port = ports.tcpPort;
    m_tcp = std::make_unique<TcpPeer>(options, responder);
    m_transfer = std::make_unique<LoginTransferPeer>(serverPrivateKey, stKey(), ports.transferPort);
    m_http = std::make_unique<HttpPeer>(
        [state = m_state](const HttpRequestRecord& record) {
            HttpReply reply;
            // A result that tests true means that the request is wrong. It never reaches
            // State::handle, so it doesn't appear in requests().
            if (state->world.checkHttp && state->world.checkHttp(record)) {
                reply.status = 400;
                reply.reason = "Bad Request";
                return reply;
            }
            // The body must be exactly one login frame; nothing is cut or collected here.
            const auto answer = state->handle(record.body);
            if (answer.fault == Fault::NoReply) {
                reply.hang = true;
            } else if (answer.fault == Fault::Http500) {
                reply.status = 500;
                // A refusal or CloseAfterRead matches no branch and leaves the reply without
                // pieces.
                reply.reason = "Internal Server Error";
            } else if (!answer.drop && answer.fault != Fault::CloseAfterRead) {
                reply.pieces = {answer.frame};
            }
            return reply;
        },
        ports.httpPort);
}

LoginPeer::~LoginPeer() {
    // Resetting the TCP peer joins its thread, so after this no TCP request is still being
    // handled.
    m_tcp.reset();
    m_http.reset();
    m_transfer.reset();
}

std::uint16_t LoginPeer::tcpPort() const {
    return m_tcp->port();
}
std::uint16_t LoginPeer::httpPort() const {
    return m_http->port();
}
Bytes LoginPeer::serverPublicKey() const {
    return m_state->pair ? m_state->pair->publicKey() : Bytes{};
}

// With an account lookup this lasts only until the next request, which brings in the account
// afresh.
void LoginPeer::setPasswordMd5(Bytes digest) {
    std::lock_guard lock(m_state->mutex);
    m_state->account.passwordMd5 = std::move(digest);
}

void LoginPeer::pushPlan(Plan plan) {
    std::lock_guard lock(m_state->mutex);
    m_state->plans.push_back(std::move(plan));
}

std::vector<LoginPeer::Request> LoginPeer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Empties the list but leaves the running total that waitForRequests compares with.
std::vector<LoginPeer::Request> LoginPeer::takeRequests() {
    std::lock_guard lock(m_state->mutex);
    std::vector<Request> taken;
    taken.swap(m_state->requests);
    return taken;
}

bool LoginPeer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->received >= n; });
}

const Bytes& LoginPeer::tgt() {
    static const Bytes value = bytesOf("TGT-of-the-account");
    return value;
}

const Bytes& LoginPeer::stSig() {
    static const Bytes value = bytesOf("ST-of-the-account");
    return value;
}

// Sixteen bytes, because it is used directly as a cipher key for 0x144 in sub-command 10.
const Bytes& LoginPeer::tgtKey() {
    static const Bytes value = Bytes(16, 0x7a);
    return value;
}

const Bytes& LoginPeer::d2() {
    static const Bytes value = bytesOf("D2-of-the-account");
    return value;
}

const Bytes& LoginPeer::d2Key() {
    static const Bytes value = bytesOf("key-of-the-D2");
    return value;
}

const Bytes& LoginPeer::quickLoginNoPicSig() {
    static const Bytes value = bytesOf("no-picture-for-the-asking-app");
    return value;
}

// Also given to the transfer peer, so the key issued in 0x10e is the one that peer works with,
// unless the world issues its own.
const Bytes& LoginPeer::stKey() {
    static const Bytes value = Bytes(16, 0x5c);
    return value;
}

Bytes LoginPeer::tlv(std::uint16_t tag, const Bytes& value) {
    Bytes out;
    login::put_u16(out, tag);
    login::put_u16(out, static_cast<std::uint16_t>(value.size()));
    login::put_bytes(out, value);
    return out;
}

// Takes records already encoded by tlv() and only puts their count in front. The same layout
// serves for the content of 0x119 and of 0x169.
Bytes LoginPeer::list(const std::vector<Bytes>& tlvs) {
    Bytes out;
    login::put_u16(out, static_cast<std::uint16_t>(tlvs.size()));
    for (const auto& one : tlvs) {
        login::put_bytes(out, one);
    }
    return out;
}

// Builds a complete 0x146 record, ready to be used in a plan's extra records. A 2-byte title and a
// 3-byte message give a 17-byte value, 21 bytes with tag and length.
Bytes LoginPeer::errorRecord(std::uint16_t code, const std::string& title, const std::string& message) {
    Bytes value;
    login::put_u16(value, 0);
    login::put_u16(value, code);
    login::put_u16(value, static_cast<std::uint16_t>(title.size()));
    login::put_bytes(value, login::asBytes(title));
    login::put_u16(value, static_cast<std::uint16_t>(message.size()));
    login::put_bytes(value, login::asBytes(message));
    login::put_u16(value, 0);
    login::put_u16(value, 0);
    return tlv(0x146, value);
}

}  // namespace peers
