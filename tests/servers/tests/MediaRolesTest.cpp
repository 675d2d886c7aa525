// The voice and video servers of the suite on loopback: clients that join voice with sealed
// signatures, talk and hear each other through the relay; viewers of the anchor's live stream.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "login/RandomSource.h"
#include "login/TeaCipher.h"
#include "peers/StreamPeer.h"
#include "peers/Wait.h"
#include "servers/Suite.h"
#include "servers/Ticket.h"
#include "testsupport/TempDir.h"

#include "SuiteTestKit.h"

namespace servers::mediatest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 16>;

constexpr std::uint32_t kMainRoom = 30001;
constexpr std::uint32_t kSubRoom = 30002;
constexpr std::uint32_t kOtherSubRoom = 30003;

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t get32(const Bytes& in, std::size_t at) {
    return static_cast<std::uint32_t>(in.at(at)) << 24 | static_cast<std::uint32_t>(in.at(at + 1)) << 16 |
           static_cast<std::uint32_t>(in.at(at + 2)) << 8 | in.at(at + 3);
}

using MediaRig = testkit::RoleRig;

// One server frame as a client reads it: the payload deciphered when the sub-command is ciphered.
struct Reply {
    std::uint8_t subcmd = 0;
    Bytes payload;
};

// What a voice join echoes of the proxy's join reply (the tokens' user type is 1).
struct VoiceEcho {
    std::uint8_t sttype = 0;
    std::uint8_t userType = 1;
    std::uint32_t privilege = 0;
};

// How a join departs from its record in the fields that carry no value of the proxy's.
struct JoinShape {
    std::uint8_t afterPrivilege = 0;
    // The 32-bit word behind bufKey in the inner block, and bytes after that word inside it.
    std::uint32_t innerWord = 0;
    Bytes innerTail{};
    // Bytes after the inner block.
    Bytes payloadTail{};
    // The extra's 16-bit word is the ST's length and this.
    std::uint32_t stWordOver = 1;
};

// A probe's fields: number, the server's address with its octets reversed (127.0.0.1 as 1, 0, 0,
// 127), send time, marker, last byte; the extra's type.
struct ProbeFields {
    std::uint32_t number = 1;
    Bytes address{1, 0, 0, 127};
    std::uint32_t sendTime = 123456;
    std::string marker = "fourteen-chars";
    std::uint8_t last = 0;
    Bytes payloadTail{};
    // None: the extra is the ST alone.
    std::optional<std::uint32_t> type = 0;
};

// The frame head's values: the version, and the sequence (none: 0 for a hello, else the next).
struct Head {
    std::uint16_t version = 8006;
    std::optional<std::uint16_t> seq{};
};

// A voice client made of a bare UDP socket: it frames, ciphers and reads the voice protocol itself.
class RawVoiceClient {
public:
    RawVoiceClient(std::uint32_t uin, std::uint16_t serverPort, const Secret& secret) : m_uin(uin) {
        Ticket ticket;
        ticket.uin = uin;
        for (std::size_t i = 0; i < m_key.size(); ++i) {
            m_key[i] = static_cast<std::uint8_t>(uin * 7 + i);
        }
        ticket.sessionKey = m_key;
        m_st = sealTicket(ticket, secret);
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(serverPort);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    ~RawVoiceClient() { ::close(m_fd); }
    RawVoiceClient(const RawVoiceClient&) = delete;
    RawVoiceClient& operator=(const RawVoiceClient&) = delete;

    [[nodiscard]] std::uint32_t uin() const { return m_uin; }
    [[nodiscard]] const Bytes& st() const { return m_st; }
    void useSt(Bytes st) { m_st = std::move(st); }

    void send(std::uint8_t subcmd, const Bytes& payload, const Bytes& extra, bool cipher,
              const Head& head = {}) {
        Bytes frame{0x02};
        put16(frame, head.version);
        put16(frame, 388);
        put16(frame, head.seq.value_or(subcmd == 2 ? 0 : m_seq++));
        put32(frame, m_uin);
        frame.push_back(subcmd);
        if (cipher) {
            const auto text = login::tea_encrypt(payload, m_key, login::secureRandomSource());
            put16(frame, static_cast<std::uint32_t>(text->size()));
            frame.insert(frame.end(), text->begin(), text->end());
        } else {
            frame.insert(frame.end(), payload.begin(), payload.end());
        }
        frame.insert(frame.end(), extra.begin(), extra.end());
        frame.push_back(0x03);
        ASSERT_EQ(::send(m_fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }

    // The join with its two tokens for this sub-room, sealed by the proxy's rule.
    void join(std::uint32_t subRoom, const Bytes& strsig, const Bytes& bufKey, const VoiceEcho& echo = {},
              const JoinShape& shape = {}) {
        Bytes payload;
        put32(payload, subRoom);
        payload.push_back(echo.sttype);
        payload.push_back(static_cast<std::uint8_t>(strsig.size()));
        payload.insert(payload.end(), strsig.begin(), strsig.end());
        payload.push_back(echo.userType);
        put32(payload, echo.privilege);
        payload.push_back(shape.afterPrivilege);
        payload.push_back(static_cast<std::uint8_t>(1 + bufKey.size() + 4 + shape.innerTail.size()));
        payload.push_back(static_cast<std::uint8_t>(bufKey.size()));
        payload.insert(payload.end(), bufKey.begin(), bufKey.end());
        put32(payload, shape.innerWord);
        payload.insert(payload.end(), shape.innerTail.begin(), shape.innerTail.end());
        payload.insert(payload.end(), shape.payloadTail.begin(), shape.payloadTail.end());
        Bytes extra;
        put16(extra, static_cast<std::uint32_t>(m_st.size() + shape.stWordOver));
        extra.push_back(static_cast<std::uint8_t>(m_st.size()));
        extra.insert(extra.end(), m_st.begin(), m_st.end());
        send(226, payload, extra, true);
    }

    void speak(std::uint32_t subRoom, const Bytes& packet) {
        Bytes payload;
        put32(payload, subRoom);
        payload.push_back(0);
        Bytes extra;
        put16(extra, static_cast<std::uint32_t>(packet.size()));
        extra.insert(extra.end(), packet.begin(), packet.end());
        send(49, payload, extra, false);
    }

    void probe(const std::string& marker) { probe(ProbeFields{.marker = marker}); }

    void probe(const ProbeFields& fields, const Head& head = {}) {
        Bytes payload;
        put32(payload, fields.number);
        payload.insert(payload.end(), fields.address.begin(), fields.address.end());
        put32(payload, fields.sendTime);
        payload.push_back(static_cast<std::uint8_t>(fields.marker.size()));
        payload.insert(payload.end(), fields.marker.begin(), fields.marker.end());
        payload.push_back(fields.last);
        payload.insert(payload.end(), fields.payloadTail.begin(), fields.payloadTail.end());
        Bytes extra{static_cast<std::uint8_t>(m_st.size())};
        extra.insert(extra.end(), m_st.begin(), m_st.end());
        if (fields.type) {
            put32(extra, *fields.type);
        }
        send(27, payload, extra, true, head);
    }

    void hello(std::uint32_t subRoom) {
        Bytes payload;
        put32(payload, m_uin);
        put32(payload, subRoom);
        put32(payload, 0);
        payload.push_back(8);
        put32(payload, 0);
        put32(payload, 0);
        send(2, payload, {}, true);
    }

    [[nodiscard]] std::optional<Reply> receive() {
        pollfd fds{m_fd, POLLIN, 0};
        if (::poll(&fds, 1, static_cast<int>(peers::kEventDeadline.count())) != 1) {
            return std::nullopt;
        }
        std::uint8_t buf[2048];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 9 || buf[0] != 0x02 || buf[n - 1] != 0x03) {
            return std::nullopt;
        }
        Reply reply;
        reply.subcmd = buf[7];
        const Bytes body(buf + 8, buf + n - 1);
        const bool plain =
            reply.subcmd == 49 || reply.subcmd == 20 || reply.subcmd == 17 || reply.subcmd == 51;
        if (plain) {
            reply.payload = body;
        } else {
            const std::size_t length = static_cast<std::size_t>(body.at(0) << 8 | body.at(1));
            auto deciphered =
                login::tea_decrypt(std::span(body).subspan(2, std::min(length, body.size() - 2)), m_key);
            if (!deciphered) {
                return std::nullopt;
            }
            reply.payload = std::move(*deciphered);
        }
        return reply;
    }

    // Everything that arrives up to the answer to a hello, which closes what came before it.
    [[nodiscard]] std::vector<Reply> drainUpToHello(std::uint32_t subRoom) {
        hello(subRoom);
        std::vector<Reply> out;
        while (auto reply = receive()) {
            if (reply->subcmd == 2) {
                return out;
            }
            out.push_back(std::move(*reply));
        }
        ADD_FAILURE() << "no hello answer for " << m_uin;
        return out;
    }

private:
    std::uint32_t m_uin;
    Key m_key{};
    Bytes m_st;
    std::uint16_t m_seq = 1;
    int m_fd = -1;
};

Bytes tokenFor(const World& world, std::uint32_t uin, std::uint32_t subRoom, JoinTokenKind kind) {
    JoinToken token;
    token.uin = uin;
    token.room = kMainRoom;
    token.subRoom = subRoom;
    token.userType = 1;
    return sealJoinToken(token, kind, world.secret);
}

// Joins with the tokens the proxy would have handed out, and expects the join accepted.
void joinVoice(RawVoiceClient& client, const World& world, std::uint32_t subRoom) {
    client.join(subRoom, tokenFor(world, client.uin(), subRoom, JoinTokenKind::RoomSignature),
                tokenFor(world, client.uin(), subRoom, JoinTokenKind::LoginKey));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->subcmd, 226);
    ASSERT_FALSE(reply->payload.empty());
    EXPECT_EQ(reply->payload[0], 0) << "join of " << client.uin() << " refused";
}

// A relayed voice packet: (speaker, relay number, packet).
std::tuple<std::uint32_t, std::uint32_t, Bytes> relayed(const Reply& reply, std::uint32_t subRoom) {
    EXPECT_EQ(reply.subcmd, 49);
    EXPECT_EQ(get32(reply.payload, 0), subRoom);
    const std::size_t skip = reply.payload.at(12);
    const std::size_t at = 13 + skip;
    const std::size_t n = static_cast<std::size_t>(reply.payload.at(at) << 8 | reply.payload.at(at + 1));
    return {get32(reply.payload, 4), get32(reply.payload, 8),
            Bytes(reply.payload.begin() + at + 2, reply.payload.begin() + at + 2 + n)};
}

TEST(VoiceRole, RelaysToTheOtherClientsOfTheSubRoomNumberedPerListener) {
    MediaRig rig;
    rig.start({"voice"});
    const auto port = rig.suite->publishedPort("voice");
    RawVoiceClient a(10001, port, rig.world.secret);
    RawVoiceClient b(10002, port, rig.world.secret);
    RawVoiceClient d(10003, port, rig.world.secret);
    RawVoiceClient elsewhere(20001, port, rig.world.secret);
    for (auto* client : {&a, &b, &d}) {
        joinVoice(*client, rig.world, kSubRoom);
    }
    joinVoice(elsewhere, rig.world, kOtherSubRoom);

    a.speak(kSubRoom, {0xA1});
    d.speak(kSubRoom, {0xD1});
    a.speak(kSubRoom, {0xA2, 0xA2});
    a.send(
        20,
        [] {
            Bytes p;
            put32(p, 10001);
            put32(p, kSubRoom);
            p.push_back(0);
            return p;
        }(),
        {}, false);

    struct Heard {
        std::uint32_t speaker;
        std::uint32_t number;
        Bytes packet;
    };
    const auto voiceOf = [](const std::vector<Reply>& replies) {
        std::vector<Heard> out;
        for (const auto& reply : replies) {
            if (reply.subcmd == 49) {
                auto [speaker, number, packet] = relayed(reply, kSubRoom);
                out.push_back({speaker, number, packet});
            }
        }
        return out;
    };
    const auto heardByB = b.drainUpToHello(kSubRoom);
    const auto voiceB = voiceOf(heardByB);
    ASSERT_EQ(voiceB.size(), 3u);
    // One count per listener, whoever speaks.
    EXPECT_EQ(voiceB[0].speaker, 10001u);
    EXPECT_EQ(voiceB[0].number, 1u);
    EXPECT_EQ(voiceB[1].speaker, 10003u);
    EXPECT_EQ(voiceB[1].number, 2u);
    EXPECT_EQ(voiceB[2].speaker, 10001u);
    EXPECT_EQ(voiceB[2].number, 3u);
    EXPECT_EQ(voiceB[2].packet, (Bytes{0xA2, 0xA2}));
    ASSERT_EQ(heardByB.back().subcmd, 20);
    EXPECT_EQ(get32(heardByB.back().payload, 0), 10001u);
    EXPECT_EQ(get32(heardByB.back().payload, 4), kSubRoom);

    const auto voiceD = voiceOf(d.drainUpToHello(kSubRoom));
    ASSERT_EQ(voiceD.size(), 2u);
    EXPECT_EQ(voiceD[0].number, 1u);
    EXPECT_EQ(voiceD[1].number, 2u);

    // The speaker hears the others and never himself.
    const auto heardByA = a.drainUpToHello(kSubRoom);
    ASSERT_EQ(heardByA.size(), 1u);
    const auto voiceA = voiceOf(heardByA);
    ASSERT_EQ(voiceA.size(), 1u);
    EXPECT_EQ(voiceA[0].speaker, 10003u);
    EXPECT_EQ(voiceA[0].number, 1u);

    EXPECT_TRUE(elsewhere.drainUpToHello(kOtherSubRoom).empty());
}

// Behind the soak's relay every client still has an address of its own at the server: voice goes
// to the others and never back, and what the relay doubles reaches the server twice.
TEST(VoiceRole, BehindAnImpairedNetworkClientsStayApart) {
    MediaRig rig;
    VoiceImpairment impairment;
    ASSERT_EQ(parseImpairment("in:dup=1", impairment), std::nullopt);
    rig.start({"voice"}, impairment);
    const auto port = rig.suite->publishedPort("voice");
    RawVoiceClient a(10001, port, rig.world.secret);
    RawVoiceClient b(10002, port, rig.world.secret);
    joinVoice(a, rig.world, kSubRoom);
    joinVoice(b, rig.world, kSubRoom);

    a.speak(kSubRoom, {0xA1});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heard;
    for (const auto& reply : b.drainUpToHello(kSubRoom)) {
        if (reply.subcmd == 49) {
            const auto [speaker, number, packet] = relayed(reply, kSubRoom);
            EXPECT_EQ(packet, Bytes{0xA1});
            heard.emplace_back(speaker, number);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10001, 1}, {10001, 2}}));
    for (const auto& reply : a.drainUpToHello(kSubRoom)) {
        EXPECT_NE(reply.subcmd, 49) << "the speaker heard himself";
    }
    EXPECT_NE(rig.stoppedLog().find("voice listening " + std::to_string(port) + " impaired"),
              std::string::npos);
}

// After a reconnection the client joins from a new port: what others say reaches only the new one,
// and frames from the old port are no longer taken.
TEST(VoiceRole, AClientJoiningAgainFromANewPortReplacesItsOldAddress) {
    MediaRig rig;
    rig.start({"voice"});
    const auto port = rig.suite->publishedPort("voice");
    RawVoiceClient speaker(10001, port, rig.world.secret);
    auto before = std::make_unique<RawVoiceClient>(10002, port, rig.world.secret);
    RawVoiceClient after(10002, port, rig.world.secret);
    joinVoice(speaker, rig.world, kSubRoom);
    joinVoice(*before, rig.world, kSubRoom);
    joinVoice(after, rig.world, kSubRoom);

    speaker.speak(kSubRoom, {0x55});
    const auto heard = after.drainUpToHello(kSubRoom);
    ASSERT_EQ(heard.size(), 1u);
    // A fresh listener's count starts again from 1.
    EXPECT_EQ(std::get<1>(relayed(heard[0], kSubRoom)), 1u);

    before->hello(kSubRoom);
    before->speak(kSubRoom, {0x66});
    EXPECT_TRUE(speaker.drainUpToHello(kSubRoom).empty());
    EXPECT_NE(rig.stoppedLog().find("not joined; dropped"), std::string::npos);
}

TEST(VoiceRole, ResendRequestsAreAnsweredFromTheListenersHistory) {
    MediaRig rig;
    rig.world.voice.resendHistory = 2;
    rig.start({"voice"});
    const auto port = rig.suite->publishedPort("voice");
    RawVoiceClient a(10001, port, rig.world.secret);
    RawVoiceClient b(10002, port, rig.world.secret);
    joinVoice(a, rig.world, kSubRoom);
    joinVoice(b, rig.world, kSubRoom);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        a.speak(kSubRoom, {i, i});
    }
    ASSERT_EQ(b.drainUpToHello(kSubRoom).size(), 3u);

    struct Row {
        const char* name;
        std::uint32_t number;
        std::uint8_t kind;
    };
    const std::vector<Row> rows = {
        {"held", 3, 0},
        {"held, older", 2, 0},
        {"given out and no longer held", 1, 2},
        {"not given out yet", 4, 1},
    };
    for (const auto& row : rows) {
        Bytes request;
        put32(request, b.uin());
        put32(request, kSubRoom);
        put32(request, row.number);
        request.push_back(0);
        b.send(19, request, {}, false);
        const auto reply = b.receive();
        ASSERT_TRUE(reply) << row.name;
        ASSERT_EQ(reply->subcmd, 51) << row.name;
        EXPECT_EQ(reply->payload.at(0), row.kind) << row.name;
        EXPECT_EQ(get32(reply->payload, 1), kSubRoom) << row.name;
        EXPECT_EQ(get32(reply->payload, 9), row.number) << row.name;
        if (row.kind == 0) {
            EXPECT_EQ(get32(reply->payload, 5), a.uin()) << row.name;
            const Bytes packet(reply->payload.begin() + 16, reply->payload.end());
            EXPECT_EQ(packet,
                      (Bytes{static_cast<std::uint8_t>(row.number), static_cast<std::uint8_t>(row.number)}))
                << row.name;
        } else {
            EXPECT_EQ(get32(reply->payload, 5), b.uin()) << row.name;
        }
    }
}

// Each client's frames are opened under the key of its own ST; a join is admitted only with an ST
// and tokens that name the joining user and the sub-room it asks for.
TEST(VoiceRole, JoinNeedsItsOwnStAndTokens) {
    MediaRig rig;
    rig.start({"voice"});
    const auto port = rig.suite->publishedPort("voice");
    Secret otherSecret = rig.world.secret;
    otherSecret[0] ^= 0xFF;

    struct Row {
        const char* name;
        // The ST does not open for this user: the join is dropped unanswered.
        bool badSt;
        Bytes strsig;
        Bytes bufKey;
        // Empty: admitted.
        std::string refusal;
    };
    const auto& world = rig.world;
    const auto token = [&](std::uint32_t uin, std::uint32_t subRoom, JoinTokenKind kind) {
        return tokenFor(world, uin, subRoom, kind);
    };
    const std::vector<Row> rows = {
        {"admitted", false, token(10001, kSubRoom, JoinTokenKind::RoomSignature),
         token(10001, kSubRoom, JoinTokenKind::LoginKey), ""},
        {"tokens swapped", false, token(10001, kSubRoom, JoinTokenKind::LoginKey),
         token(10001, kSubRoom, JoinTokenKind::RoomSignature), "join tokens do not open"},
        {"another user's tokens", false, token(10002, kSubRoom, JoinTokenKind::RoomSignature),
         token(10002, kSubRoom, JoinTokenKind::LoginKey), "join tokens name another user"},
        {"another sub-room", false, token(10001, kOtherSubRoom, JoinTokenKind::RoomSignature),
         token(10001, kOtherSubRoom, JoinTokenKind::LoginKey), "not joined to this room"},
        {"ST of another secret", true, token(10001, kSubRoom, JoinTokenKind::RoomSignature),
         token(10001, kSubRoom, JoinTokenKind::LoginKey), ""},
    };
    for (const auto& row : rows) {
        RawVoiceClient client(10001, port, world.secret);
        const Bytes goodSt = client.st();
        if (row.badSt) {
            Ticket ticket;
            ticket.uin = 10001;
            client.useSt(sealTicket(ticket, otherSecret));
        }
        client.join(kSubRoom, row.strsig, row.bufKey);
        if (row.badSt) {
            // Nothing answers the join: the first answer is the probe's sent behind it.
            client.useSt(goodSt);
            client.probe("fourteen-chars");
            const auto reply = client.receive();
            ASSERT_TRUE(reply) << row.name;
            EXPECT_EQ(reply->subcmd, 27) << row.name;
            continue;
        }
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << row.name;
        ASSERT_EQ(reply->subcmd, 226) << row.name;
        if (row.refusal.empty()) {
            EXPECT_EQ(reply->payload.at(0), 0) << row.name;
        } else {
            EXPECT_EQ(reply->payload.at(0), 1) << row.name;
            EXPECT_EQ(std::string(reply->payload.begin() + 2, reply->payload.end()), row.refusal) << row.name;
        }
    }
    // The log shows what was carried by length only.
    const std::string log = rig.stoppedLog();
    EXPECT_NE(log.find("strsig len="), std::string::npos);
    EXPECT_NE(log.find("ST len="), std::string::npos);
}

// Sends a join with these echoes and this shape: with refused null it is admitted with no REFUSED
// line, else it is refused with the rule's text as its answer and as its REFUSED line.
void expectJoinVerdict(const char* name, const VoiceEcho& echo, const JoinShape& shape, const char* refused) {
    MediaRig rig;
    rig.start({"voice"});
    RawVoiceClient client(10001, rig.suite->publishedPort("voice"), rig.world.secret);
    client.join(kSubRoom, tokenFor(rig.world, 10001, kSubRoom, JoinTokenKind::RoomSignature),
                tokenFor(rig.world, 10001, kSubRoom, JoinTokenKind::LoginKey), echo, shape);
    const auto reply = client.receive();
    ASSERT_TRUE(reply) << name;
    ASSERT_EQ(reply->subcmd, 226) << name;
    EXPECT_TRUE(testkit::refusalLogged(rig.stoppedLog(), "voice 388/226", refused)) << name;
    EXPECT_EQ(reply->payload.at(0), refused == nullptr ? 0 : 1) << name;
    if (refused != nullptr) {
        EXPECT_EQ(std::string(reply->payload.begin() + 2, reply->payload.end()), refused) << name;
    }
}

// Strict mode: the join echoes the stType, user type and privilege of the proxy's join reply; one
// that does not is refused with the rule it breaks, logged as a REFUSED line.
TEST(VoiceStrict, TheJoinEchoesTheJoinReply) {
    struct Row {
        const char* name;
        VoiceEcho echo;
        // Null: admitted, no REFUSED line.
        const char* refused;
    };
    const Row rows[] = {
        {"the reply's values", {}, nullptr},
        {"another stType", {.sttype = 1}, "stType echoes the join reply's 0"},
        {"another user type", {.userType = 9}, "user type echoes the join reply's"},
        {"a privilege", {.privilege = 4}, "privilege echoes the join reply's 0"},
    };
    for (const auto& row : rows) {
        expectJoinVerdict(row.name, row.echo, {}, row.refused);
    }
}

// Strict mode: the frames of a joined client, each held against its record; one that breaks a rule
// is dropped unanswered and logged as a REFUSED line, the right one passes with none.
TEST(VoiceStrict, TheFramesOfAJoinedClient) {
    const auto fields = [](std::initializer_list<std::pair<std::uint32_t, int>> parts) {
        Bytes out;
        for (const auto& [value, width] : parts) {
            if (width == 4) {
                put32(out, value);
            } else {
                out.push_back(static_cast<std::uint8_t>(value));
            }
        }
        return out;
    };
    constexpr std::uint32_t uin = 10001;
    struct Row {
        const char* name;
        std::uint8_t subcmd;
        Bytes payload;
        Bytes extra;
        bool cipher;
        // Null: passes with no REFUSED line.
        const char* refused;
        Head head = {};
    };
    const Bytes hello = fields({{uin, 4}, {kSubRoom, 4}, {0, 4}, {8, 1}, {0, 4}, {0, 4}});
    const std::vector<Row> rows = {
        {"hello", 2, hello, {}, true, nullptr},
        {"hello of version 8005", 2, hello, {}, true, "version is 8006", {.version = 8005}},
        {"hello with a sequence number", 2, hello, {}, true, "sequence is 0", {.seq = 4}},
        {"hello naming another uin",
         2,
         fields({{uin + 1, 4}, {kSubRoom, 4}, {0, 4}, {8, 1}, {0, 4}, {0, 4}}),
         {},
         true,
         "uin is the frame's uin"},
        {"hello with an extra", 2, hello, {7}, true, "carries no extra"},
        {"hello of another sub-room",
         2,
         fields({{uin, 4}, {kOtherSubRoom, 4}, {0, 4}, {8, 1}, {0, 4}, {0, 4}}),
         {},
         true,
         "sub-room is the joined one"},
        {"hello without the 8",
         2,
         fields({{uin, 4}, {kSubRoom, 4}, {0, 4}, {0, 1}, {0, 4}, {0, 4}}),
         {},
         true,
         "byte 12 is 8"},
        {"hello with a lost count",
         2,
         fields({{uin, 4}, {kSubRoom, 4}, {0, 4}, {8, 1}, {0, 4}, {3, 4}}),
         {},
         true,
         "connect time, forward error correction sequence and lost count are 0"},
        {"hello cut short", 2, fields({{uin, 4}, {kSubRoom, 4}}), {}, true, "payload is 21 bytes"},
        {"voice", 49, fields({{kSubRoom, 4}, {0, 1}}), {0, 2, 0xAA, 0xBB}, false, nullptr},
        {"voice whose length says more",
         49,
         fields({{kSubRoom, 4}, {0, 1}}),
         {0, 3, 0xAA, 0xBB},
         false,
         "extra is the packet behind its 16-bit length"},
        {"voice with byte 4 set", 49, fields({{kSubRoom, 4}, {1, 1}}), {0, 1, 0xAA}, false, "byte 4 is 0"},
        {"voice for another sub-room",
         49,
         fields({{kOtherSubRoom, 4}, {0, 1}}),
         {0, 1, 0xAA},
         false,
         "sub-room is the joined one"},
        {"end of speech", 20, fields({{uin, 4}, {kSubRoom, 4}, {0, 1}}), {}, false, nullptr},
        {"end of speech of another uin",
         20,
         fields({{uin + 1, 4}, {kSubRoom, 4}, {0, 1}}),
         {},
         false,
         "uin is the frame's uin"},
        {"end of speech with an extra",
         20,
         fields({{uin, 4}, {kSubRoom, 4}, {0, 1}}),
         {7},
         false,
         "carries no extra"},
        {"end of speech of another sub-room",
         20,
         fields({{uin, 4}, {kOtherSubRoom, 4}, {0, 1}}),
         {},
         false,
         "sub-room is the joined one"},
        {"end of speech with byte 8 set",
         20,
         fields({{uin, 4}, {kSubRoom, 4}, {1, 1}}),
         {},
         false,
         "byte 8 is 0"},
        {"retransmit request", 19, fields({{uin, 4}, {kSubRoom, 4}, {5, 4}, {0, 1}}), {}, false, nullptr},
        {"retransmit request of another uin",
         19,
         fields({{uin + 1, 4}, {kSubRoom, 4}, {5, 4}, {0, 1}}),
         {},
         false,
         "uin is the frame's uin"},
        {"retransmit request with byte 12 set",
         19,
         fields({{uin, 4}, {kSubRoom, 4}, {5, 4}, {1, 1}}),
         {},
         false,
         "byte 12 is 0"},
        {"retransmit request with an extra",
         19,
         fields({{uin, 4}, {kSubRoom, 4}, {5, 4}, {0, 1}}),
         {7},
         false,
         "carries no extra"},
        {"retransmit request of another sub-room",
         19,
         fields({{uin, 4}, {kOtherSubRoom, 4}, {5, 4}, {0, 1}}),
         {},
         false,
         "sub-room is the joined one"},
        {"exit",
         227,
         fields({{kSubRoom, 4}, {0, 1}, {0, 1}, {1, 1}, {0, 4}, {0, 4}, {0, 1}}),
         {},
         true,
         nullptr},
        {"exit with a connect time",
         227,
         fields({{kSubRoom, 4}, {0, 1}, {0, 1}, {1, 1}, {0, 4}, {9, 4}, {0, 1}}),
         {},
         true,
         "bytes 4, 5 and 15 and the connect time are 0"},
        {"exit cut short", 227, fields({{kSubRoom, 4}}), {}, true, "payload is 16 bytes"},
        {"exit of another sub-room",
         227,
         fields({{kOtherSubRoom, 4}, {0, 1}, {0, 1}, {1, 1}, {0, 4}, {0, 4}, {0, 1}}),
         {},
         true,
         "sub-room is the joined one"},
        {"exit with an extra",
         227,
         fields({{kSubRoom, 4}, {0, 1}, {0, 1}, {1, 1}, {0, 4}, {0, 4}, {0, 1}}),
         {7},
         true,
         "carries no extra"},
        {"forward error correction, which only servers send",
         12,
         fields({{kSubRoom, 4}}),
         {},
         true,
         "not a request a joined client sends"},
    };
    for (const auto& row : rows) {
        MediaRig rig;
        rig.start({"voice"});
        RawVoiceClient client(uin, rig.suite->publishedPort("voice"), rig.world.secret);
        joinVoice(client, rig.world, kSubRoom);
        client.send(row.subcmd, row.payload, row.extra, row.cipher, row.head);
        // The probe's echo comes after whatever the frame brought.
        client.probe("fourteen-chars");
        std::vector<std::uint8_t> answered;
        for (auto reply = client.receive(); reply && reply->subcmd != 27; reply = client.receive()) {
            answered.push_back(reply->subcmd);
        }
        const std::string log = rig.stoppedLog();
        if (row.refused == nullptr) {
            EXPECT_EQ(log.find("REFUSED"), std::string::npos) << row.name << "\n" << log;
            continue;
        }
        EXPECT_TRUE(answered.empty()) << row.name;
        EXPECT_NE(log.find(" REFUSED voice 388/" + std::to_string(row.subcmd) + " " + row.refused + "\n"),
                  std::string::npos)
            << row.name << "\n"
            << log;
    }
}

// Strict mode: the join's record (the lengths, the 0 after the privilege, the inner block's 32-bit
// 0, the extra's ST behind its two lengths); one that departs is refused with the rule it breaks.
TEST(VoiceStrict, TheJoinRecord) {
    struct Row {
        const char* name;
        JoinShape shape;
        // Null: admitted, no REFUSED line.
        const char* refused;
    };
    const Row rows[] = {
        {"the record", {}, nullptr},
        {"a byte after the inner block",
         {.payloadTail = {0}},
         "payload is sub-room, stType, strsig, user type, privilege, 0 and the inner block, each as long as "
         "its length says"},
        {"1 after the privilege", {.afterPrivilege = 1}, "the byte after the privilege is 0"},
        {"a word of 5 behind bufKey",
         {.innerWord = 5},
         "inner block is bufKey behind its length and a 32-bit 0"},
        {"a byte more in the inner block",
         {.innerTail = {0}},
         "inner block is bufKey behind its length and a 32-bit 0"},
        {"the ST's length alone in the extra's word",
         {.stWordOver = 0},
         "extra is the ST's length + 1 in 16 bits, then the ST behind its length byte"},
    };
    for (const auto& row : rows) {
        expectJoinVerdict(row.name, {}, row.shape, row.refused);
    }
}

// Strict mode: the probe's record (number from 1, the server's address reversed, a 14-character
// ASCII marker, a last 0, the ST and a type 0 in the extra); one that departs goes unanswered, as
// the probe has no error answer, and is logged as a REFUSED line.
TEST(VoiceStrict, TheProbe) {
    struct Row {
        const char* name;
        ProbeFields fields;
        // Null: echoed, no REFUSED line.
        const char* refused;
        Head head = {};
    };
    const Row rows[] = {
        {"the probe", {}, nullptr},
        {"a later probe of the sweep", {.number = 6}, nullptr},
        {"of version 8005", {}, "version is 8006", {.version = 8005}},
        {"a byte after the last",
         {.payloadTail = {0}},
         "payload is number, address, send time, the marker behind its length byte and a last byte"},
        {"number 0", {.number = 0}, "probe number counts from 1"},
        {"the address in its own order",
         {.address = {127, 0, 0, 1}},
         "address is the server's with its octets reversed"},
        {"another server's address",
         {.address = {9, 0, 0, 127}},
         "address is the server's with its octets reversed"},
        {"a 13-character marker", {.marker = "thirteen-char"}, "marker is 14 ASCII characters"},
        {"a marker with a byte above ASCII",
         {.marker = "fourteen-char\xE9"},
         "marker is 14 ASCII characters"},
        {"last byte 1", {.last = 1}, "ends with byte 0"},
        {"no type behind the ST",
         {.type = std::nullopt},
         "extra is the ST behind its length byte and a 32-bit type"},
        {"type 1", {.type = 1}, "type is 0, the room's"},
    };
    for (const auto& row : rows) {
        MediaRig rig;
        rig.start({"voice"});
        RawVoiceClient prober(10002, rig.suite->publishedPort("voice"), rig.world.secret);
        prober.probe(row.fields, row.head);
        // A right probe of number 77 behind it: its echo is the first answer when the row's went
        // unanswered.
        prober.probe(ProbeFields{.number = 77});
        const auto reply = prober.receive();
        ASSERT_TRUE(reply) << row.name;
        ASSERT_EQ(reply->subcmd, 27) << row.name;
        EXPECT_EQ(get32(reply->payload, 0), row.refused == nullptr ? row.fields.number : 77u) << row.name;
        EXPECT_TRUE(testkit::refusalLogged(rig.stoppedLog(), "voice 388/27", row.refused)) << row.name;
    }
}

// A probe comes from a socket that never joined: it is answered under its own ST's key with the
// index, address, time and marker exactly as sent.
TEST(VoiceRole, ProbeEchoedAsReceived) {
    MediaRig rig;
    rig.start({"voice"});
    RawVoiceClient prober(10002, rig.suite->publishedPort("voice"), rig.world.secret);
    prober.probe("Marker-14chars");
    const auto reply = prober.receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->subcmd, 27);
    Bytes expected;
    put32(expected, 1);
    put32(expected, 0x0100007F);
    put32(expected, 123456);
    expected.push_back(14);
    for (const char c : std::string("Marker-14chars")) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(reply->payload, expected);
}

// Frames cut short or lying about their lengths are dropped; the server goes on answering.
TEST(VoiceRole, MalformedFramesAreDropped) {
    MediaRig rig;
    rig.start({"voice"});
    RawVoiceClient client(10001, rig.suite->publishedPort("voice"), rig.world.secret);
    const auto& world = rig.world;
    Bytes innerTooLong;  // the join's inner block claims more than the payload holds
    put32(innerTooLong, kSubRoom);
    innerTooLong.insert(innerTooLong.end(), {0, 0, 1, 0, 0, 0, 0, 0, 200, 5});
    struct Row {
        const char* name;
        std::uint8_t subcmd;
        Bytes payload;
        Bytes extra;
        bool cipher;
    };
    const std::vector<Row> rows = {
        {"join without its ST", 226, {0, 0, 0x75, 0x32}, {}, true},
        {"join whose ST length runs past the frame", 226, {0, 0, 0x75, 0x32}, {0, 9, 200, 1, 2}, true},
        {"join with an inner block past the payload", 226, innerTooLong,
         [&] {
             Bytes extra;
             put16(extra, static_cast<std::uint32_t>(client.st().size() + 1));
             extra.push_back(static_cast<std::uint8_t>(client.st().size()));
             extra.insert(extra.end(), client.st().begin(), client.st().end());
             return extra;
         }(),
         true},
        {"voice before joining", 49, {0, 0, 0x75, 0x32, 0}, {0, 1, 7}, false},
        {"resend request cut short", 19, {0, 0}, {}, false},
        {"probe with an empty payload", 27, {}, {}, true},
    };
    for (const auto& row : rows) {
        client.send(row.subcmd, row.payload, row.extra, row.cipher);
    }
    client.send(2, {}, {}, false);  // a hello without its cipher length
    // Only the join with the broken inner block is answered (it opened under its ST); then the
    // probe's echo.
    client.probe("fourteen-chars");
    const auto refusal = client.receive();
    ASSERT_TRUE(refusal);
    ASSERT_EQ(refusal->subcmd, 226);
    EXPECT_EQ(refusal->payload.at(0), 1);
    EXPECT_EQ(std::string(refusal->payload.begin() + 2, refusal->payload.end()), "join too short");
    const auto echo = client.receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->subcmd, 27);
    joinVoice(client, world, kSubRoom);
}

// A viewer of the live stream: reads the HTTP head, then frames.
class StreamViewer {
public:
    struct Frame {
        std::uint8_t kind = 0;
        std::uint8_t type = 0;
        std::uint32_t stamp = 0;
        std::uint32_t seq = 0;
        Bytes payload;
    };

    // The request a client sends for the anchor's stream, unless the test gives another.
    explicit StreamViewer(std::uint16_t port, std::string request = {}) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        if (request.empty()) {
            request = "GET /live/20002.flv HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        }
        EXPECT_EQ(::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    ~StreamViewer() { ::close(m_fd); }
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;

    // The next n frames, or fewer when the stream stops.
    std::vector<Frame> read(std::size_t n) {
        std::vector<Frame> out;
        while (out.size() < n) {
            if (!m_headDone) {
                const auto end = std::string(m_bytes.begin(), m_bytes.end()).find("\r\n\r\n");
                if (end != std::string::npos) {
                    m_status = std::string(m_bytes.begin(), m_bytes.begin() + 12);
                    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(end + 4));
                    m_headDone = true;
                    continue;
                }
            } else if (m_bytes.size() >= 26) {
                const std::size_t length = m_bytes[0] | m_bytes[1] << 8 | m_bytes[2] << 16 | m_bytes[3] << 24;
                if (m_bytes.size() >= 26 + length) {
                    Frame frame;
                    frame.kind = m_bytes[8];
                    frame.type = m_bytes[9];
                    frame.stamp = le32(10);
                    frame.seq = le32(14);
                    frame.payload.assign(m_bytes.begin() + 26,
                                         m_bytes.begin() + 26 + static_cast<std::ptrdiff_t>(length));
                    m_bytes.erase(m_bytes.begin(),
                                  m_bytes.begin() + 26 + static_cast<std::ptrdiff_t>(length));
                    out.push_back(std::move(frame));
                    continue;
                }
            }
            pollfd fds{m_fd, POLLIN, 0};
            if (::poll(&fds, 1, static_cast<int>(peers::kEventDeadline.count())) != 1) {
                return out;
            }
            std::uint8_t buf[65536];
            const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
            if (got <= 0) {
                return out;
            }
            m_bytes.insert(m_bytes.end(), buf, buf + got);
        }
        return out;
    }

    [[nodiscard]] const std::string& status() const { return m_status; }

private:
    std::uint32_t le32(std::size_t at) const {
        return m_bytes[at] | m_bytes[at + 1] << 8 | m_bytes[at + 2] << 16 |
               static_cast<std::uint32_t>(m_bytes[at + 3]) << 24;
    }

    int m_fd = -1;
    Bytes m_bytes;
    bool m_headDone = false;
    std::string m_status;
};

Bytes streamFrame(std::uint8_t kind, std::uint8_t type, const Bytes& payload) {
    Bytes out;
    const auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    le(static_cast<std::uint32_t>(payload.size()), 4);
    le(26, 2);
    le(0, 2);
    out.push_back(kind);
    out.push_back(type);
    le(0, 4);
    le(0, 4);
    le(0, 4);
    le(static_cast<std::uint32_t>(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A six-frame clip with key frames at 0 and 3, each payload naming its clip frame, behind a
// metadata block whose frame interval says 25 frames a second.
Bytes sixFrameClip() {
    Bytes metadata(89, 0);
    metadata[40] = 0x40;  // 400000 (100-ns units), little-endian
    metadata[41] = 0x1A;
    metadata[42] = 0x06;
    metadata[52] = 64;
    metadata[56] = 48;
    Bytes clip = streamFrame(1, 0, metadata);
    for (std::uint8_t i = 0; i < 6; ++i) {
        const auto frame = streamFrame(2, i % 3 == 0 ? 2 : 1, {0xC0, i});
        clip.insert(clip.end(), frame.begin(), frame.end());
    }
    return clip;
}

// The live timeline on a manual clock at 10 frames a second: frame i is due i * 100 ms after the
// start.
struct LiveRig {
    std::atomic<std::int64_t> elapsedMs{0};
    peers::LiveStreamPeer::Clock::time_point base = peers::LiveStreamPeer::Clock::now();
    std::unique_ptr<peers::LiveStreamPeer> peer;

    LiveRig() {
        peers::LiveStreamPeer::Options options;
        options.frameRate = 10;
        options.firstStamp = 0xFFFFFF00u;  // the 32-bit stamp wraps during the test
        options.now = [this] { return base + std::chrono::milliseconds(elapsedMs.load()); };
        peer = std::make_unique<peers::LiveStreamPeer>(sixFrameClip(), options);
    }
    void advanceTo(std::int64_t ms) {
        elapsedMs = ms;
        peer->poke();
    }
};

TEST(LiveStream, ViewerJoiningMidStreamGetsMetadataThenFramesFromAKeyFrame) {
    LiveRig rig;
    rig.advanceTo(450);  // frames 0 to 4 are live
    StreamViewer viewer(rig.peer->port());
    const auto first = viewer.read(3);
    EXPECT_EQ(viewer.status(), "HTTP/1.1 200");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].kind, 1);
    // The interval the viewer paces by is the one the frames come at: 100 ms.
    EXPECT_EQ(first[0].payload.at(40) | first[0].payload.at(41) << 8 | first[0].payload.at(42) << 16,
              1000000);
    EXPECT_EQ(first[0].payload.at(52), 64);
    // From the key frame at 3, not from the live frame 4.
    EXPECT_EQ(first[1].kind, 2);
    EXPECT_EQ(first[1].type, 2);
    EXPECT_EQ(first[1].seq, 4u);
    EXPECT_EQ(first[1].payload, (Bytes{0xC0, 3}));
    EXPECT_EQ(first[2].seq, 5u);
    EXPECT_EQ(first[2].payload, (Bytes{0xC0, 4}));

    // Across the loop back to the clip's start: numbers and stamps go on rising.
    rig.advanceTo(1250);  // frames 5 to 12
    const auto more = viewer.read(8);
    ASSERT_EQ(more.size(), 8u);
    std::uint32_t seq = 6;
    for (const auto& frame : more) {
        EXPECT_EQ(frame.seq, seq);
        EXPECT_EQ(frame.stamp, static_cast<std::uint32_t>(0xFFFFFF00u + (seq - 1) * 100)) << seq;
        EXPECT_EQ(frame.payload, (Bytes{0xC0, static_cast<std::uint8_t>((seq - 1) % 6)})) << seq;
        ++seq;
    }
    // A second viewer now starts at the live key frame 12 (clip frame 0).
    StreamViewer late(rig.peer->port());
    const auto lateFrames = late.read(2);
    ASSERT_EQ(lateFrames.size(), 2u);
    EXPECT_EQ(lateFrames[0].kind, 1);
    EXPECT_EQ(lateFrames[1].seq, 13u);
    EXPECT_EQ(lateFrames[1].type, 2);
    EXPECT_TRUE(rig.peer->waitForViewers(2));
}

// The suite's video role plays the clip the build made: 320x240, 15 frames a second, starting
// with a key frame stamped from the wall clock.
TEST(VideoRole, PlaysTheBuiltClip) {
    MediaRig rig;
    rig.start({"video"});
    const auto wallNow = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
    StreamViewer viewer(rig.suite->publishedPort("video"));
    const auto frames = viewer.read(3);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].kind, 1);
    ASSERT_GE(frames[0].payload.size(), 89u);
    const auto le32At = [&](std::size_t at) {
        const auto& p = frames[0].payload;
        return static_cast<std::uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24);
    };
    EXPECT_EQ(le32At(40), 10000000u / 15);
    EXPECT_EQ(le32At(52), 320u);
    EXPECT_EQ(le32At(56), 240u);
    EXPECT_EQ(frames[1].kind, 2);
    EXPECT_EQ(frames[1].type, 2);
    EXPECT_EQ(frames[2].seq, frames[1].seq + 1);
    // Stamped near now: within a minute either way, across the 32-bit wrap.
    EXPECT_LT(std::abs(static_cast<std::int32_t>(frames[1].stamp - wallNow)), 60000);
    EXPECT_NE(rig.stoppedLog().find("viewer joined"), std::string::npos);
}

// The stream's request as the stream URL of the video address reply makes it: a GET of
// /live/<anchor>.flv on the video server, with nothing else; one that departs is answered 400
// and logged as a REFUSED line. "PORT" stands for the video role's port.
TEST(VideoStrict, TheStreamRequest) {
    const struct {
        const char* name;
        std::string request;
        // The REFUSED line's text after "REFUSED video <method> <path> "; null: none.
        const char* refused;
    } rows[] = {
        {"the anchor's stream", "GET /live/20002.flv HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n",
         nullptr},
        {"posted", "POST /live/20002.flv HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n",
         "POST /live/20002.flv method is GET"},
        {"a uin that is no anchor's", "GET /live/20001.flv HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
         "GET /live/20001.flv target is /live/<an anchor's uin>.flv without a query"},
        {"with a query", "GET /live/20002.flv?t=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
         "GET /live/20002.flv query len=3 target is /live/<an anchor's uin>.flv without a query"},
        {"another host", "GET /live/20002.flv HTTP/1.1\r\nHost: localhost:PORT\r\n\r\n",
         "GET /live/20002.flv Host is the video server's 127.0.0.1:<port>"},
        {"with a body", "GET /live/20002.flv HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 2\r\n\r\nhi",
         "GET /live/20002.flv carries no body"},
    };
    for (const auto& row : rows) {
        MediaRig rig;
        rig.start({"video"});
        const std::uint16_t port = rig.suite->publishedPort("video");
        std::string request = row.request;
        request.replace(request.find("PORT"), 4, std::to_string(port));
        StreamViewer viewer(port, request);
        const auto frames = viewer.read(1);
        EXPECT_EQ(viewer.status(), row.refused == nullptr ? "HTTP/1.1 200" : "HTTP/1.1 400") << row.name;
        EXPECT_EQ(frames.size(), row.refused == nullptr ? 1u : 0u) << row.name;
        const std::string log = rig.stoppedLog();
        if (row.refused == nullptr) {
            EXPECT_EQ(log.find("REFUSED"), std::string::npos) << row.name << "\n" << log;
        } else {
            EXPECT_NE(log.find(std::string(" REFUSED video ") + row.refused + "\n"), std::string::npos)
                << row.name << "\n"
                << log;
        }
    }
}

TEST(WorldMedia, BadEntriesNameTheirPath) {
    std::ifstream in(VR_SERVERS_DEMO_JSON);
    std::stringstream text;
    text << in.rdbuf();
    const auto base = nlohmann::json::parse(text.str());
    struct Row {
        const char* name;
        const char* pointer;
        nlohmann::json value;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"video not an object", "/video", 5, "video: not an object"},
        {"frame rate zero", "/video/frame_rate", 0, "video.frame_rate: not a number from 1 to 60"},
        {"clip not a text", "/video/clip", 7, "video.clip: not a text"},
        {"anchor too small", "/video/anchor", 99, "video.anchor: not a number from 10000 to 4294967295"},
        {"unknown entry", "/voice/relay", 1, "voice.relay: no such entry"},
        {"history zero", "/voice/resend_history", 0, "voice.resend_history: not a number from 1 to 65536"},
        {"port out of range", "/ports/voice", 70000, "ports.voice: not a number from 0 to 65535"},
    };
    for (const auto& row : rows) {
        auto doc = base;
        doc[nlohmann::json::json_pointer(row.pointer)] = row.value;
        const auto result = parseWorld(doc.dump());
        EXPECT_FALSE(result.world) << row.name;
        EXPECT_EQ(result.error, row.error) << row.name;
    }
    const auto demo = parseWorld(base.dump());
    ASSERT_TRUE(demo.world) << demo.error;
    EXPECT_EQ(demo.world->video.anchor, 20002u);
    EXPECT_EQ(demo.world->video.frameRate, 15u);
}

}  // namespace
}  // namespace servers::mediatest
