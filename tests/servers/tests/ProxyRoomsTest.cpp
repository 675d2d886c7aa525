// The proxy role's room session on loopback: clients built here from the wire layout (head, body,
// enciphered payload) join rooms, see each other come and go, relay chat, and come back after a
// restart of the proxy by their session in the state file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>

#include "login/Md5.h"
#include "login/RandomSource.h"
#include "login/TeaCipher.h"
#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/account.pb.h"
#include "pb/dir_interface.pb.h"
#include "pb/game_presenter.pb.h"
#include "pb/rvxproxy.pb.h"
#include "platform/Zlib.h"
#include "servers/Suite.h"
#include "servers/Ticket.h"
#include "testsupport/TempDir.h"

#include "SuiteTestKit.h"

namespace servers::roomstest {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testkit::putBig;
using testkit::refusalLogged;

std::uint32_t bigAt(const Bytes& in, std::size_t at, int bytes = 4) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes && at + static_cast<std::size_t>(i) < in.size(); ++i) {
        value = value << 8 | in[at + static_cast<std::size_t>(i)];
    }
    return value;
}

template <typename Message>
Bytes serialized(const Message& message) {
    Bytes out;
    EXPECT_EQ(pb::serialize(message, out), pb::SerializeStatus::Ok);
    return out;
}

using SessionKey = std::array<std::uint8_t, 16>;

// A test client's session key, made from its uin.
SessionKey sessionKeyOf(std::uint32_t uin) {
    SessionKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(uin + i * 7);
    }
    return key;
}

// The ST a login would hand out: the uin and the session key sealed under the World's secret.
Bytes ticketOf(std::uint32_t uin, const SessionKey& key, const Secret& secret) {
    Ticket ticket;
    ticket.uin = uin;
    ticket.sessionKey = key;
    return sealTicket(ticket, secret);
}

constexpr std::uint8_t kProxyStart = 4;
constexpr std::uint8_t kDirectoryStart = 2;

// A client's frame: length, start byte, version 8006, command, sequence, uin, the body, end byte 3.
Bytes clientFrame(std::uint8_t start, std::uint16_t command, std::uint16_t seq, std::uint32_t uin,
                  const Bytes& body) {
    Bytes frame;
    putBig(frame, body.size() + 14, 2);
    frame.push_back(start);
    putBig(frame, 8006, 2);
    putBig(frame, command, 2);
    putBig(frame, seq, 2);
    putBig(frame, uin, 4);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(3);
    return frame;
}

// A TCP connection to a port on 127.0.0.1; -1 when none could be made.
int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 387/10: the uin, one item (type 0, length 5: user type, privilege 0), one room: page 0, the
// sub-room, sequence 0; a last 0.
Bytes memberPageAsk(std::uint32_t uin, std::uint8_t userType, std::uint32_t subRoom) {
    Bytes out;
    putBig(out, uin, 4);
    out.insert(out.end(), {1, 0, 0, 5, userType});
    putBig(out, 0, 4);
    putBig(out, 1, 2);
    putBig(out, 0, 2);
    putBig(out, subRoom, 4);
    putBig(out, 0, 4);
    out.push_back(0);
    return out;
}

// One client on the proxy: its uin, a session key sealed into an ST under the World's secret,
// and the frames the proxy sent it, deciphered.
class RoomClient {
public:
    struct Frame {
        std::uint16_t command = 0;
        std::uint8_t subcmd = 0;
        Bytes payload;
    };

    RoomClient(std::uint16_t port, std::uint32_t uin, const Secret& secret)
        : m_uin(uin),
          m_key(sessionKeyOf(uin)),
          m_ticket(ticketOf(uin, m_key, secret)),
          m_fd(connectLoopback(port)) {
        m_connected = m_fd >= 0;
    }
    ~RoomClient() { close(); }
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Length, start byte 4, version 8006, command, sequence, uin; flag 1 (enciphered), client
    // type 1, sub-command, the ST as reserved block, the ciphertext, the extra, end byte 3.
    void send(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload, const Bytes& extra = {}) {
        Bytes body = {1};
        putBig(body, 1, 4);
        body.push_back(subcmd);
        putBig(body, m_ticket.size(), 2);
        body.insert(body.end(), m_ticket.begin(), m_ticket.end());
        const Bytes cipher =
            login::tea_encrypt(payload, m_key, login::secureRandomSource()).value_or(Bytes{});
        putBig(body, cipher.size(), 2);
        body.insert(body.end(), cipher.begin(), cipher.end());
        body.insert(body.end(), extra.begin(), extra.end());
        const Bytes frame = clientFrame(kProxyStart, command, ++m_seq, m_uin, body);
        ASSERT_EQ(::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }

    // The next frame of that command and sub-command (frames of others are kept for later asks).
    std::optional<Frame> next(std::uint16_t command, std::uint8_t subcmd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
                if (it->command == command && it->subcmd == subcmd) {
                    Frame found = std::move(*it);
                    m_frames.erase(it);
                    return found;
                }
            }
            if (!readSome(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Whether a frame of that command and sub-command is among those that came before the answer
    // to a request sent now: the proxy writes to a connection in order.
    bool noMore(std::uint16_t command, std::uint8_t subcmd) {
        Bytes ask;
        putBig(ask, m_uin, 4);
        ask.push_back(0);
        send(541, 10, ask);
        if (!next(541, 10)) {
            return false;
        }
        return std::none_of(m_frames.begin(), m_frames.end(),
                            [&](const Frame& f) { return f.command == command && f.subcmd == subcmd; });
    }

    template <typename Reply>
    std::optional<Reply> ask(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload) {
        send(command, subcmd, payload);
        const auto frame = next(command, subcmd);
        Reply reply;
        if (!frame || !pb::parseFrom(reply, frame->payload)) {
            return std::nullopt;
        }
        return reply;
    }

    bool signIn() {
        phonesvr_protos::SLoginReq request;
        request.set_uin(m_uin);
        request.set_machinecode(std::string(32, '\0'));
        const auto reply = ask<phonesvr_protos::SLoginRsp>(0x3100, 1, serialized(request));
        return reply && reply->result() == 0;
    }

    // A join from outside: the main room alone, or with its sub-room named together; with a
    // password, the form of a sub-room chosen inside the room.
    std::optional<phonesvr_protos::SJoinRsp> join(std::uint32_t room, std::uint32_t subRoom,
                                                  const std::string& password = {}) {
        sendJoin(room, subRoom, password);
        return joinAnswer();
    }
    void sendJoin(std::uint32_t room, std::uint32_t subRoom, const std::string& password = {}) {
        phonesvr_protos::SJoinReq request;
        request.set_entrytype(1);
        request.set_usershortid(0);
        request.set_roomtype(0);
        request.set_roomid(room);
        request.set_dstroomid(subRoom);
        if (subRoom != 0) {
            request.set_joindstroomflag(password.empty() ? 0 : 1);
        }
        if (!password.empty()) {
            const auto digest = login::md5_digest(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
            request.set_password(std::string(digest->begin(), digest->end()));
        }
        send(12545, 3, serialized(request));
    }
    // The next join answer, read whenever the test chooses: the proxy answers joins in order.
    std::optional<phonesvr_protos::SJoinRsp> joinAnswer() {
        const auto frame = next(12545, 3);
        phonesvr_protos::SJoinRsp reply;
        if (!frame || !pb::parseFrom(reply, frame->payload)) {
            return std::nullopt;
        }
        return reply;
    }

    // A join by the room's number, as the quick join sends it.
    std::optional<phonesvr_protos::SJoinRsp> joinByNumber(const std::string& number) {
        phonesvr_protos::SJoinReq request;
        request.set_entrytype(1);
        request.set_usershortid(1);
        request.set_roomtype(0);
        request.set_roomid(0);
        request.set_dstroomid(0);
        request.set_shortid(number);
        return ask<phonesvr_protos::SJoinRsp>(12545, 3, serialized(request));
    }

    // The exit (385/3): the sub-room, two 0 bytes, the user type, privilege 0, 0 and a last 0;
    // no answer comes.
    void leave(std::uint32_t subRoom, std::uint8_t userType) {
        Bytes request;
        putBig(request, subRoom, 4);
        putBig(request, 0, 2);
        request.push_back(userType);
        putBig(request, 0, 9);
        send(385, 3, request);
    }

    // The uins of a member page of a sub-room (387/10), asked with the user type the join gave.
    std::vector<std::uint32_t> members(std::uint32_t subRoom, std::uint8_t userType) {
        send(387, 10, memberPageAsk(m_uin, userType, subRoom));
        const auto reply = next(387, 10);
        std::vector<std::uint32_t> uins;
        if (!reply || reply->payload.empty() || reply->payload[0] != 0) {
            return uins;
        }
        // u8 0, u32, u16 1; u16 1, u16 page, u32 room, u32 sequence, u8 1, u16 count, members
        std::size_t at = 1 + 4 + 2 + 2 + 2 + 4 + 4 + 1;
        const std::uint32_t count = bigAt(reply->payload, at, 2);
        at += 2;
        for (std::uint32_t i = 0; i < count && at + 5 <= reply->payload.size(); ++i) {
            uins.push_back(bigAt(reply->payload, at));
            const std::uint8_t items = reply->payload[at + 4];
            at += 5;
            for (std::uint8_t k = 0; k < items; ++k) {
                at += 3 + bigAt(reply->payload, at + 1, 2);
            }
        }
        return uins;
    }

    std::optional<std::uint8_t> verifySession() {
        Bytes payload;
        putBig(payload, m_uin, 4);
        send(378, 2, payload);
        const auto reply = next(378, 2);
        if (!reply || reply->payload.empty()) {
            return std::nullopt;
        }
        return reply->payload[0];
    }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        std::uint8_t buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        m_pending.insert(m_pending.end(), buffer, buffer + n);
        while (m_pending.size() >= 2) {
            const std::size_t length = bigAt(m_pending, 0, 2);
            if (length < 22 || m_pending.size() < length) {
                break;
            }
            const Bytes raw(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
            // Head of 9 bytes; body: uin, flag, client type, sub-command, reserved length, cipher.
            Frame frame;
            frame.command = static_cast<std::uint16_t>(bigAt(raw, 5, 2));
            frame.subcmd = raw[9 + 9];
            const std::size_t reserved = bigAt(raw, 9 + 10, 2);
            const std::size_t cipherAt = 9 + 12 + reserved;
            const std::size_t cipherLength = bigAt(raw, cipherAt, 2);
            if (cipherAt + 2 + cipherLength > raw.size() - 1) {
                continue;
            }
            const auto plain = login::tea_decrypt(
                std::span<const std::uint8_t>(raw).subspan(cipherAt + 2, cipherLength), m_key);
            frame.payload = plain.value_or(Bytes{});
            m_frames.push_back(std::move(frame));
        }
        return true;
    }

    std::uint32_t m_uin;
    SessionKey m_key;
    Bytes m_ticket;
    int m_fd = -1;
    bool m_connected = false;
    std::uint16_t m_seq = 0;
    Bytes m_pending;
    std::deque<Frame> m_frames;
};

struct RoomsRig {
    testsupport::TempDir dir;
    testkit::LogText logText;
    SuiteLog log{logText};
    World world = testkit::demoWorld();
    bool holdJoins = false;
    std::chrono::steady_clock::time_point (*clock)() = nullptr;
    std::function<bool(const std::filesystem::path&, const std::string&)> writeState;
    std::chrono::milliseconds joinAnswerDelay{0};

    std::unique_ptr<Suite> start(std::set<std::string> roles = {"proxy"}, bool strict = true) {
        std::string error;
        SuiteOptions options{std::move(roles), dir.path() / "run", strict, holdJoins, clock};
        options.writeState = writeState;
        options.joinAnswerDelay = joinAnswerDelay;
        auto suite = Suite::start(world, std::move(options), log, error);
        EXPECT_TRUE(suite) << error;
        return suite;
    }
    std::unique_ptr<RoomClient> client(Suite& suite, std::uint32_t uin) {
        auto client = std::make_unique<RoomClient>(suite.publishedPort("proxy"), uin, world.secret);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->signIn()) << uin;
        return client;
    }
    nlohmann::json stateFile() const {
        std::ifstream in(dir.path() / "run" / "proxy-sessions.json");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }
};

// Two clients in one sub-room: each joins with sealed join tokens, sees the other come (390/2)
// and go (390/3), and a chat line reaches both with its sender's uin and message.
TEST(ProxyRooms, TwoClientsShareASubRoom) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto first = rig.client(*suite, 10001);
    auto second = rig.client(*suite, 10002);

    const auto joined = first->join(30001, 30002);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result(), 0u);
    EXPECT_EQ(joined->roomid(), 30001u);
    EXPECT_EQ(joined->dstroomid(), 30002u);
    EXPECT_EQ(joined->nickname(), "小明");
    EXPECT_EQ(joined->usertype(), 9u) << "the World names 10001 a manager of the main room";
    const Bytes strSig(joined->strsig().begin(), joined->strsig().end());
    const Bytes loginKey(joined->bufloginkey().begin(), joined->bufloginkey().end());
    const auto signature = openJoinToken(strSig, JoinTokenKind::RoomSignature, rig.world.secret);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->uin, 10001u);
    EXPECT_EQ(signature->room, 30001u);
    EXPECT_EQ(signature->subRoom, 30002u);
    EXPECT_EQ(signature->userType, 9u);
    EXPECT_TRUE(openJoinToken(loginKey, JoinTokenKind::LoginKey, rig.world.secret));
    EXPECT_FALSE(openJoinToken(loginKey, JoinTokenKind::RoomSignature, rig.world.secret));

    const auto secondJoined = second->join(30001, 30002);
    ASSERT_TRUE(secondJoined);
    EXPECT_EQ(secondJoined->result(), 0u);
    EXPECT_EQ(secondJoined->usertype(), 1u);
    // The first client hears of itself, then of the second.
    for (const std::uint32_t uin : {10001U, 10002U}) {
        const auto entered = first->next(390, 2);
        ASSERT_TRUE(entered) << uin;
        EXPECT_EQ(bigAt(entered->payload, 0), 30002u);
        EXPECT_EQ(bigAt(entered->payload, 4), uin);
    }
    EXPECT_EQ(second->members(30002, 1), (std::vector<std::uint32_t>{10001, 10002}));

    const Bytes line = {0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    Bytes chatLine;
    putBig(chatLine, 10002, 4);
    putBig(chatLine, 30002, 4);
    chatLine.push_back(4);
    putBig(chatLine, 0, 4);
    second->send(389, 1, chatLine, line);
    const auto confirmed = second->next(389, 1);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->payload, Bytes{0x00});
    for (RoomClient* client : {first.get(), second.get()}) {
        const auto relayed = client->next(390, 32);
        ASSERT_TRUE(relayed);
        // room, count 1, uin, nickname, user type, permit, time stamp, then the line as sent
        EXPECT_EQ(bigAt(relayed->payload, 0), 30002u);
        EXPECT_EQ(bigAt(relayed->payload, 4, 2), 1u);
        EXPECT_EQ(bigAt(relayed->payload, 6), 10002u);
        const std::size_t nameLength = relayed->payload.at(10);
        EXPECT_EQ(std::string(relayed->payload.begin() + 11, relayed->payload.begin() + 11 + 4), "Lily");
        const Bytes tail(relayed->payload.begin() + static_cast<std::ptrdiff_t>(11 + nameLength + 9),
                         relayed->payload.end());
        EXPECT_EQ(tail, line);
        EXPECT_TRUE(client->noMore(390, 32)) << "one copy of the line";
    }

    second->close();
    const auto left = first->next(390, 3);
    ASSERT_TRUE(left);
    EXPECT_EQ(bigAt(left->payload, 0), 30002u);
    EXPECT_EQ(bigAt(left->payload, 4), 10002u);
    EXPECT_EQ(first->members(30002, 9), (std::vector<std::uint32_t>{10001}));
}

// 391/1 and 391/2: the sub-room and a last 0.
Bytes micAsk(std::uint32_t subRoom) {
    Bytes out;
    putBig(out, subRoom, 4);
    out.push_back(0);
    return out;
}

// A change of a sub-room's mic order reaches everyone in it, the member who made it too, for each
// client builds its queue from them: a join (390/16: the sub-room, the uin, the place, a spare byte,
// then a block of the uin and its name and sex items), a leave (390/17: the sub-room and the uin),
// and the place of a member whose connection goes. A join by a member already queued changes nothing.
TEST(ProxyRooms, MicOrderChangesReachTheSubRoom) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto first = rig.client(*suite, 10001);
    auto second = rig.client(*suite, 10002);
    for (RoomClient* client : {first.get(), second.get()}) {
        const auto joined = client->join(30010, 0);
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->result(), 0u);
    }
    const auto joinedEntry = [](const Bytes& payload, std::uint32_t uin, std::uint8_t place,
                                const std::string& name, std::uint8_t sex) {
        Bytes block;
        putBig(block, uin, 4);
        block.push_back(2);
        block.push_back(1);
        putBig(block, name.size(), 2);
        block.insert(block.end(), name.begin(), name.end());
        block.insert(block.end(), {4, 0, 1, sex});
        Bytes expected;
        putBig(expected, 30010, 4);
        putBig(expected, uin, 4);
        expected.insert(expected.end(), {place, 0, static_cast<std::uint8_t>(block.size())});
        expected.insert(expected.end(), block.begin(), block.end());
        EXPECT_EQ(payload, expected) << uin;
    };
    const auto left = [](const Bytes& payload, std::uint32_t uin) {
        Bytes expected;
        putBig(expected, 30010, 4);
        putBig(expected, uin, 4);
        EXPECT_EQ(payload, expected) << uin;
    };

    second->send(391, 1, micAsk(30010));
    const auto reply = second->next(391, 1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, (Bytes{0, 0, 0, 0x75, 0x3A, 1})) << "joined, first place";
    for (RoomClient* client : {first.get(), second.get()}) {
        const auto told = client->next(390, 16);
        ASSERT_TRUE(told);
        joinedEntry(told->payload, 10002, 1, "Lily", 2);
    }
    first->send(391, 1, micAsk(30010));
    for (RoomClient* client : {first.get(), second.get()}) {
        const auto told = client->next(390, 16);
        ASSERT_TRUE(told);
        joinedEntry(told->payload, 10001, 2, "小明", 1);
    }
    first->send(391, 1, micAsk(30010));
    ASSERT_TRUE(first->next(391, 1));
    ASSERT_TRUE(first->next(391, 1));
    EXPECT_TRUE(first->noMore(390, 16)) << "a second join of a queued member";

    second->send(391, 2, micAsk(30010));
    ASSERT_TRUE(second->next(391, 2));
    for (RoomClient* client : {first.get(), second.get()}) {
        const auto told = client->next(390, 17);
        ASSERT_TRUE(told);
        left(told->payload, 10002);
    }
    second->send(391, 1, micAsk(30010));
    ASSERT_TRUE(second->next(390, 16));
    first->close();
    const auto gone = second->next(390, 17);
    ASSERT_TRUE(gone) << "the place of a member whose connection went";
    left(gone->payload, 10001);
}

// Joins the World refuses, each with its own result and cause; a refused client is in no room.
TEST(ProxyRooms, RefusedJoins) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    struct Row {
        const char* name;
        std::uint32_t room;
        std::uint32_t subRoom;
        const char* password;
        std::uint32_t result;
    };
    const Row rows[] = {
        {"no such room", 39999, 0, "", 2},
        {"sub-room of another main room", 30010, 30002, "", 2},
        {"no password", 30001, 30003, "", 3},
        {"wrong password", 30001, 30003, "4321", 3},
    };
    for (const auto& row : rows) {
        const auto reply = client->join(row.room, row.subRoom, row.password);
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(reply->result(), row.result) << row.name;
        EXPECT_FALSE(reply->errmsg().empty()) << row.name;
        EXPECT_TRUE(reply->strsig().empty()) << row.name;
    }
    // The clients match the refusal of a password whole.
    EXPECT_EQ(client->join(30001, 30003, "4321")->errmsg(), "进入房间失败，您输入的密码错误");
    const auto opened = client->join(30001, 30003, "1234");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->result(), 0u);
    EXPECT_EQ(client->members(30003, 1), std::vector<std::uint32_t>{10002});
}

// The lock of a sub-room holds for users below type 3 in it; a manager (6) or the owner (9) enters
// it without asking, whatever password comes along. A type is given by the sub-room's own member
// list, else by the main room's.
TEST(ProxyRooms, TheLockOfASubRoomHoldsBelowType3) {
    RoomsRig rig;
    for (WorldRoom& room : rig.world.rooms) {
        if (room.id == 30003) {
            room.members.push_back({10003, 2});
            room.members.push_back({20001, 3});
        }
    }
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    struct Row {
        std::uint32_t uin;
        std::uint8_t type;
        std::uint32_t none;
        std::uint32_t wrong;
        std::uint32_t right;
    };
    const Row rows[] = {
        {10002, 1, 3, 3, 0}, {10003, 2, 3, 3, 0}, {20001, 3, 0, 0, 0},
        {10004, 6, 0, 0, 0}, {10001, 9, 0, 0, 0},
    };
    for (const auto& row : rows) {
        const std::pair<const char*, std::uint32_t> asks[] = {
            {"", row.none}, {"4321", row.wrong}, {"1234", row.right}};
        for (const auto& [password, result] : asks) {
            const std::string name = "type " + std::to_string(row.type) + " password '" + password + "'";
            // A client of its own for each join: one in the room would take a second join for a re-send.
            auto client = rig.client(*suite, row.uin);
            const auto reply = client->join(30001, 30003, password);
            ASSERT_TRUE(reply) << name;
            EXPECT_EQ(reply->result(), result) << name;
            if (result == 0) {
                EXPECT_EQ(reply->usertype(), row.type) << name;
                EXPECT_FALSE(reply->strsig().empty()) << name;
            } else {
                EXPECT_EQ(reply->errmsg(), "进入房间失败，您输入的密码错误") << name;
            }
        }
    }
}

TEST(ProxyRooms, JoinByNumber) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    struct Row {
        const char* number;
        std::uint32_t result;
    };
    const Row rows[] = {
        {"39999", 2},
        {"4294997306", 2},  // 30010 in its low 32 bits
        {"30010", 0},
    };
    auto client = rig.client(*suite, 10002);
    for (const auto& row : rows) {
        const auto reply = client->joinByNumber(row.number);
        ASSERT_TRUE(reply) << row.number;
        EXPECT_EQ(reply->result(), row.result) << row.number;
    }
}

// 380/1 for one of the user's lists: page start 0, the list type, the seven TLV ids, a last 0.
Bytes userListAsk(std::uint8_t type) {
    return Bytes{0, 0, 0, 0, type, 7, 11, 13, 18, 106, 114, 152, 153, 0};
}

// 380/7: the id count, each id, a last 0.
Bytes countsAsk(std::initializer_list<std::uint32_t> ids) {
    Bytes out{static_cast<std::uint8_t>(ids.size())};
    for (const auto id : ids) {
        putBig(out, id, 4);
    }
    out.push_back(0);
    return out;
}

// The user's lists on 380: the online counts of the World for the ids asked, in the order asked
// (a room the World lacks counts 0); the account's pinned rooms with the TLVs the client reads,
// the head stamp of demo.json among them;
// an unpin takes the room off the list that the next ask gets, and an unknown operation changes
// nothing.
TEST(ProxyRooms, OnlineCountsAndPinnedRooms) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10001);
    client->send(380, 7, countsAsk({30010, 39999, 30001}));
    const auto counts = client->next(380, 7);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->payload,
              (Bytes{0,    3,    0x00, 0x00, 0x75, 0x3A, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x9C,
                     0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x75, 0x31, 0x00, 0x00, 0x00, 0x80}));

    const auto pinned = [&] {
        client->send(380, 1, userListAsk(3));
        const auto reply = client->next(380, 1);
        return reply ? reply->payload : Bytes{};
    };
    const std::string name = "游戏开黑";
    Bytes one{0, 0, 0, 0, 0, 3, 0, 1, 5, 11, 0, 4, 0x00, 0x00, 0x75, 0x44, 13, 0, 12};
    one.insert(one.end(), name.begin(), name.end());
    const Bytes rest{18, 0, 4, 0, 0, 0, 9, 106, 0, 5, '3', '0', '0', '2', '0', 114, 0, 4};
    one.insert(one.end(), rest.begin(), rest.end());
    putBig(one, 1764720000, 4);  // the head stamp demo.json gives the room
    EXPECT_EQ(pinned(), one);
    client->send(380, 2, Bytes{3, 0x00, 0x00, 0x75, 0x44, 0});
    EXPECT_EQ(pinned(), one) << "operation 3 is refused";
    client->send(380, 2, Bytes{2, 0x00, 0x00, 0x75, 0x44, 0});
    EXPECT_EQ(pinned(), (Bytes{0, 0, 0, 0, 0, 3, 0, 0})) << "unpinned";
    suite.reset();
    EXPECT_NE(rig.logText.str().find(" REFUSED proxy 380/2 operation is 1 (pin) or 2 (unpin)\n"),
              std::string::npos);
}

// The state file keeps (uin, room, sub-room, user type); a restarted proxy confirms a session it
// finds there (00) and puts the member back in its room without a new login or join, and
// refuses one it does not (01).
TEST(ProxyRooms, SessionsOutliveARestart) {
    RoomsRig rig;
    {
        auto suite = rig.start();
        ASSERT_TRUE(suite);
        auto client = rig.client(*suite, 10001);
        ASSERT_TRUE(client->join(30001, 30002));
        suite->flushWrites();
        const auto state = rig.stateFile();
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(
            state["sessions"],
            nlohmann::json::parse(R"([{"uin": 10001, "room": 30001, "sub_room": 30002, "user_type": 9}])"));
    }
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    RoomClient back(suite->publishedPort("proxy"), 10001, rig.world.secret);
    EXPECT_EQ(back.verifySession(), 0);
    EXPECT_EQ(back.members(30002, 9), std::vector<std::uint32_t>{10001}) << "back in its room";
    RoomClient stranger(suite->publishedPort("proxy"), 10002, rig.world.secret);
    EXPECT_EQ(stranger.verifySession(), 1);

    suite.reset();
    std::ofstream(rig.dir.path() / "run" / "proxy-sessions.json", std::ios::trunc) << "";
    suite = rig.start();
    ASSERT_TRUE(suite);
    RoomClient emptied(suite->publishedPort("proxy"), 10001, rig.world.secret);
    EXPECT_EQ(emptied.verifySession(), 1) << "an empty state file knows no session";
    EXPECT_TRUE(emptied.signIn()) << "the client signs in again on the same link";
    suite->flushWrites();
    EXPECT_EQ(rig.stateFile()["sessions"][0]["room"], 0);
}

// The proxy never waits for its state file: with the disk stuck on the file's first write, a client
// signs in, joins, moves, leaves and joins again, each answered while the write still hangs; once
// the disk is back the file holds the last state.
TEST(ProxyRooms, AnswersWhileTheStateFileWriteIsStuck) {
    struct Disk {
        std::mutex mutex;
        std::condition_variable changed;
        bool stuck = true;  // guarded by mutex
        int writes = 0;     // guarded by mutex
        void release() {
            {
                std::lock_guard lock(mutex);
                stuck = false;
            }
            changed.notify_all();
        }
    };
    const auto disk = std::make_shared<Disk>();
    RoomsRig rig;
    rig.writeState = [disk](const std::filesystem::path& file, const std::string& content) {
        {
            std::unique_lock lock(disk->mutex);
            ++disk->writes;
            disk->changed.notify_all();
            disk->changed.wait(lock, [&] { return !disk->stuck; });
        }
        return writeFileReplacing(file, content);
    };
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    // Declared after the suite: the disk comes back before the suite ends, whatever failed.
    const std::unique_ptr<Disk, void (*)(Disk*)> unstick(disk.get(), [](Disk* d) { d->release(); });

    auto client = rig.client(*suite, 10001);
    {
        std::unique_lock lock(disk->mutex);
        ASSERT_TRUE(disk->changed.wait_for(lock, std::chrono::seconds(5), [&] { return disk->writes > 0; }))
            << "the sign-in's state went to the disk";
    }
    const auto joined = client->join(30001, 30002);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result(), 0u);
    const auto moved = client->join(30010, 30011);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->result(), 0u);
    client->leave(30011, static_cast<std::uint8_t>(moved->usertype()));
    const auto back = client->join(30001, 30002);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result(), 0u);
    {
        std::lock_guard lock(disk->mutex);
        EXPECT_EQ(disk->writes, 1) << "the first write still hangs";
    }

    disk->release();
    suite->flushWrites();
    EXPECT_EQ(rig.stateFile()["sessions"],
              nlohmann::json::parse(R"([{"uin": 10001, "room": 30001, "sub_room": 30002, "user_type": 9}])"));
}

// Room properties (381/1): the items asked for that the suite knows, in the order asked; an
// unknown room answers 1 with a cause. Lenient: the list asks ids no client's list holds.
TEST(ProxyRooms, RoomProperties) {
    RoomsRig rig;
    auto suite = rig.start({"proxy"}, false);
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    const auto ask = [&](std::uint32_t room) {
        Bytes request;
        putBig(request, room, 4);
        putBig(request, 0, 4);
        // four ids: name, one the suite does not know, short id, longest chat line
        for (const std::uint8_t byte : {4, 13, 99, 106, 108, 0}) {
            request.push_back(byte);
        }
        client->send(381, 1, request);
        return client->next(381, 1);
    };
    const auto known = ask(30002);
    ASSERT_TRUE(known);
    const std::string name = "一号包厢";
    Bytes expected = {0};
    putBig(expected, 30002, 4);
    putBig(expected, 0, 4);
    expected.push_back(3);
    expected.push_back(13);
    putBig(expected, name.size(), 2);
    expected.insert(expected.end(), name.begin(), name.end());
    // short id "30002", then 200 as a short
    for (const std::uint8_t byte : {106, 0, 5, 0x33, 0x30, 0x30, 0x30, 0x32, 108, 0, 2, 0, 200}) {
        expected.push_back(byte);
    }
    EXPECT_EQ(known->payload, expected);
    const auto unknown = ask(39999);
    ASSERT_TRUE(unknown);
    ASSERT_FALSE(unknown->payload.empty());
    EXPECT_EQ(unknown->payload[0], 1);
}

// The tree of a main room (381/14): one plain page (status 2) with the main room and its sub-rooms,
// each with flag, name, parent and order; the password room's flag has bit 0.
TEST(ProxyRooms, TopologyOfAMainRoom) {
    RoomsRig rig;
    auto suite = rig.start({"proxy"}, false);
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    Bytes request;
    putBig(request, 0, 4);
    putBig(request, 0, 4);
    putBig(request, 30001, 4);
    putBig(request, 0, 4);
    for (const std::uint8_t byte : {5, 10, 13, 19, 102, 103, 0}) {
        request.push_back(byte);
    }
    client->send(381, 14, request);
    const auto reply = client->next(381, 14);
    ASSERT_TRUE(reply);
    Bytes expected = {2, 0, 0, 0, 0, 0, 0, 0, 0};
    putBig(expected, 30001, 4);
    putBig(expected, 0, 4);
    putBig(expected, 3, 2);
    const auto room = [&](std::uint32_t id, std::uint8_t flag, const std::string& name, std::uint32_t parent,
                          std::uint8_t order) {
        putBig(expected, id, 4);
        for (const std::uint8_t byte : {4, 10, 0, 4, 0, 0, 0}) {
            expected.push_back(byte);
        }
        expected.push_back(flag);
        expected.push_back(13);
        putBig(expected, name.size(), 2);
        expected.insert(expected.end(), name.begin(), name.end());
        expected.push_back(102);
        putBig(expected, 4, 2);
        putBig(expected, parent, 4);
        for (const std::uint8_t byte : {103, 0, 2, 0}) {
            expected.push_back(byte);
        }
        expected.push_back(order);
    };
    room(30001, 0, "晚间音乐厅", 0, 0);
    room(30002, 0, "一号包厢", 30001, 1);
    room(30003, 1, "私密包厢", 30001, 2);
    EXPECT_EQ(reply->payload, expected);
}

// The member details of the main room (381/19): u32 0, the room, u16 count, then per member u32
// uin, u8 user type, u8 sex, the name behind its length byte and a u32 0, each asked uin the World
// has (the record's name, else the nickname). The rights in a main room (381/7): u8 0, the room,
// u16 count, then u32 room and u8 user type wherever the World names the user; a room that is no
// main room is answered 1 with a cause.
TEST(ProxyRooms, MemberDetailsAndAdminRights) {
    const auto member = [](Bytes& out, std::uint32_t uin, std::uint8_t type, std::uint8_t sex,
                           const std::string& name) {
        putBig(out, uin, 4);
        out.push_back(type);
        out.push_back(sex);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        putBig(out, 0, 4);
    };
    const auto details = [](std::uint32_t room, std::vector<std::uint32_t> uins) {
        Bytes out;
        putBig(out, room, 4);
        putBig(out, 0, 2);
        putBig(out, uins.size(), 2);
        for (const auto uin : uins) {
            putBig(out, uin, 4);
        }
        out.push_back(0);
        return out;
    };
    const auto rights = [](std::uint32_t room) {
        Bytes out;
        putBig(out, room, 4);
        out.push_back(0);
        return out;
    };
    struct Row {
        const char* name;
        std::uint32_t uin;
        std::uint8_t subcmd;
        Bytes payload;
        Bytes expected;
    };
    Bytes talker = {0, 0, 0, 0, 0, 0, 0x75, 0x31, 0, 1};
    member(talker, 20001, 1, 0, "话痨机器人");
    Bytes both = {0, 0, 0, 0, 0, 0, 0x75, 0x31, 0, 2};
    member(both, 10001, 9, 1, "xiaoming");
    member(both, 20002, 1, 2, "主播小美");
    const std::string noRoom = "no such room";
    Bytes refused = {1, static_cast<std::uint8_t>(noRoom.size())};
    refused.insert(refused.end(), noRoom.begin(), noRoom.end());
    const std::vector<Row> rows = {
        {"the talker on the free room's tile", 10002, 19, details(30001, {20001}), talker},
        {"an owner and a stranger to the room; no account left out", 10002, 19,
         details(30001, {10001, 99999, 20002}), both},
        {"the owner's rights in the main room",
         10001,
         7,
         rights(30001),
         {0, 0, 0, 0x75, 0x31, 0, 1, 0, 0, 0x75, 0x31, 9}},
        {"a manager of one sub-room",
         10004,
         7,
         rights(30001),
         {0, 0, 0, 0x75, 0x31, 0, 1, 0, 0, 0x75, 0x33, 6}},
        {"a user without rights", 10002, 7, rights(30001), {0, 0, 0, 0x75, 0x31, 0, 0}},
        {"a sub-room is no main room", 10001, 7, rights(30002), refused},
    };
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    std::map<std::uint32_t, std::unique_ptr<RoomClient>> clients;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& client = clients[row.uin];
        if (!client) {
            client = rig.client(*suite, row.uin);
        }
        client->send(381, row.subcmd, row.payload);
        const auto answer = client->next(381, row.subcmd);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payload, row.expected);
    }
    clients.clear();
    suite.reset();
    EXPECT_EQ(rig.logText.str().find("REFUSED"), std::string::npos) << rig.logText.str();
}

// Requests whose replies the client never reads are logged as received and left unanswered:
// neither a reply nor a "not served" line; so is an exit outside a room.
TEST(ProxyRooms, RequestsWithoutAReadReplyAreOnlyLogged) {
    struct Row {
        std::uint16_t command;
        std::uint8_t subcmd;
        const char* what;
    };
    const std::vector<Row> rows = {
        {12545, 2, "logout"},          {12545, 7, "push token"},         {12545, 8, "pending state"},
        {12545, 11, "content report"}, {380, 4, "room settings change"}, {380, 12, "favourite count"},
        {398, 6, "ticket change"},
    };
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10004);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes ask;
        putBig(ask, 10004, 4);
        ask.push_back(0);
        client->send(row.command, row.subcmd, ask);
        EXPECT_TRUE(client->noMore(row.command, row.subcmd));
    }
    // An exit of a link in no room (a second exit, say) has no reply either.
    client->leave(30002, 1);
    EXPECT_TRUE(client->noMore(385, 3));
    client.reset();
    suite.reset();
    const std::string log = rig.logText.str();
    for (const auto& row : rows) {
        EXPECT_NE(
            log.find(std::to_string(row.command) + "/" + std::to_string(row.subcmd) + " uin=10004 len="),
            std::string::npos)
            << row.what << "\n"
            << log;
        EXPECT_NE(log.find(std::string(row.what) + ": received, no reply"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("leave room 30002: not in a room"), std::string::npos) << log;
    EXPECT_EQ(log.find("not served"), std::string::npos) << log;
}

// Balance and a paid gift: the price times the count comes off, a gift beyond the balance is
// refused with the balance unchanged.
TEST(ProxyRooms, GiftsComeOffTheBalance) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    ASSERT_TRUE(client->join(30030, 0));
    Bytes ask;
    putBig(ask, 10002, 4);
    ask.push_back(0);
    client->send(541, 10, ask);
    const auto balance = client->next(541, 10);
    ASSERT_TRUE(balance);
    EXPECT_EQ(bigAt(balance->payload, 8), 200u);

    struct Row {
        std::uint32_t gift;
        std::uint32_t count;
        std::uint32_t result;
        std::uint32_t balance;
    };
    for (const Row& row : {Row{2, 3, 0, 185}, Row{3, 2, 1, 185}, Row{99, 1, 1, 185}}) {
        Bytes present;
        for (const std::uint32_t value : {20002U, 30030U, 30030U, row.gift, row.count}) {
            putBig(present, value, 4);
        }
        present.push_back(0);
        client->send(535, 8, present);
        const auto reply = client->next(535, 8);
        ASSERT_TRUE(reply) << row.gift;
        EXPECT_EQ(bigAt(reply->payload, 0), row.result) << row.gift;
        EXPECT_EQ(bigAt(reply->payload, 16), row.balance) << row.gift;
    }
}

// Free flowers: the time asked for (540/5) is the world's, for the sub-room asked about; giving
// them (540/4) is taken with result 0.
TEST(ProxyRooms, FreeFlowerTimeAndGiving) {
    RoomsRig rig;
    rig.world.video.freeGiftSeconds = 1200;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    ASSERT_TRUE(client->join(30030, 0));
    Bytes ask;
    putBig(ask, 30030, 4);
    putBig(ask, 30030, 4);
    ask.push_back(0);
    client->send(540, 5, ask);
    const auto time = client->next(540, 5);
    ASSERT_TRUE(time);
    ASSERT_EQ(time->payload.size(), 20U);
    EXPECT_EQ(bigAt(time->payload, 0), 0u);
    EXPECT_EQ(bigAt(time->payload, 8), 30030u);
    EXPECT_EQ(bigAt(time->payload, 12), 1200u);

    Bytes give;
    for (const std::uint32_t value : {20002U, 30030U, 30030U, 2U}) {
        putBig(give, value, 4);
    }
    give.push_back(0);
    client->send(540, 4, give);
    const auto given = client->next(540, 4);
    ASSERT_TRUE(given);
    EXPECT_EQ(bigAt(given->payload, 0), 0u);
    EXPECT_NE(rig.logText.str().find("free flowers to 20002 count 2"), std::string::npos);
}

// The room's audio document (392/7): announced and packed lengths, zlib-packed XML that names
// the room's coding with the element names the client reads.
TEST(ProxyRooms, RoomAudioDocument) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10002);
    // Version 1001, the sub-room, no document held yet.
    const auto askFor = [](std::uint32_t subRoom) {
        Bytes ask;
        putBig(ask, 1001, 4);
        putBig(ask, 0, 4);
        putBig(ask, 0, 8);
        putBig(ask, subRoom, 4);
        putBig(ask, 0, 4);
        ask.push_back(0);
        return ask;
    };
    ASSERT_TRUE(client->join(30001, 30002));
    client->send(392, 7, askFor(30002));
    const auto reply = client->next(392, 7);
    ASSERT_TRUE(reply);
    ASSERT_GE(reply->payload.size(), 36u);
    EXPECT_EQ(bigAt(reply->payload, 0), 0u);
    EXPECT_EQ(bigAt(reply->payload, 4), 1001u);
    EXPECT_EQ(bigAt(reply->payload, 20), 30002u);
    EXPECT_EQ(bigAt(reply->payload, 24), 30001u);
    const std::uint32_t plainLength = bigAt(reply->payload, 28);
    const std::uint32_t packedLength = bigAt(reply->payload, 32);
    ASSERT_EQ(reply->payload.size(), 36u + packedLength);
    const Bytes packed(reply->payload.begin() + 36, reply->payload.end());
    const auto inflated = platform::inflateAny(packed, plainLength);
    ASSERT_TRUE(inflated);
    ASSERT_EQ(inflated->size(), plainLength);

    // An independent reader: python's XML parser finds the three kinds of config and the relates.
    std::ofstream(rig.dir.path() / "audio.xml", std::ios::binary)
        .write(reinterpret_cast<const char*>(inflated->data()),
               static_cast<std::streamsize>(inflated->size()));
    const auto read =
        testsupport::runPython(rig.dir.path(),
                               "import sys, xml.etree.ElementTree as ET\n"
                               "root = ET.parse(sys.argv[1]).getroot()\n"
                               "q = root.find(\"config[@type='AudioQuality']\")\n"
                               "p = {e.get('type'): e.get('value') for e in q.iter('param')}\n"
                               "print(q.get('id'), p['SampleRate'], p['Channels'], p['CodecType'])\n"
                               "print(root.find(\"config[@type='JBQuality']\").get('id'),\n"
                               "      root.find(\"config[@type='AudioSwitch']\").get('RoomType'))\n"
                               "print(sorted(r.get('type') for r in root.iter('relate')))\n",
                               {(rig.dir.path() / "audio.xml").string()});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "1 16000 1 4102\n1 0\n['FullQuality', 'MicOrderAdmin', 'MicOrderFree']\n");

    // A room without a document of its own answers a non-zero result.
    client->leave(30002, 1);
    ASSERT_TRUE(client->join(30010, 30011));
    client->send(392, 7, askFor(30011));
    const auto none = client->next(392, 7);
    ASSERT_TRUE(none);
    EXPECT_NE(bigAt(none->payload, 0), 0u);
}

// The content role serves gift icons, room and user heads and room logos as PNG pictures (read back by
// python's zlib and the PNG chunk layout), and 404 for what the World does not have.
TEST(ProxyRooms, ContentServesPictures) {
    RoomsRig rig;
    auto suite = rig.start({"content"});
    ASSERT_TRUE(suite);
    const std::string base = "http://127.0.0.1:" + std::to_string(suite->publishedPort("content"));
    const auto read = testsupport::runPython(
        rig.dir.path(),
        "import sys, struct, zlib, urllib.request, urllib.error\n"
        "def png(path):\n"
        "    try:\n"
        "        data = urllib.request.urlopen(sys.argv[1] + path, timeout=5).read()\n"
        "    except urllib.error.HTTPError as e:\n"
        "        return str(e.code)\n"
        "    assert data[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "    at, idat, size = 8, b'', None\n"
        "    while at < len(data):\n"
        "        n, kind = struct.unpack('>I4s', data[at:at + 8])\n"
        "        body = data[at + 8:at + 8 + n]\n"
        "        assert struct.unpack('>I', data[at + 8 + n:at + 12 + n])[0] == zlib.crc32(kind + body)\n"
        "        if kind == b'IHDR': size = struct.unpack('>II', body[:8])\n"
        "        if kind == b'IDAT': idat += body\n"
        "        at += 12 + n\n"
        "    rows = zlib.decompress(idat)\n"
        "    assert len(rows) == size[1] * (1 + 3 * size[0])\n"
        "    centre = rows[(size[1] // 2) * (1 + 3 * size[0]) + 1 + 3 * (size[0] // 2):][:3]\n"
        "    number = ' number' if b'\\xff\\xff\\xff' in rows else ''\n"
        "    return '%dx%d %s%s' % (size[0], size[1], centre.hex(), number)\n"
        "for path in sys.argv[2:]:\n"
        "    print(png(path))\n",
        {base, "/images/rvtalk/gift_2_big.png", "/images/rvtalk/gift_1_small.png",
         "/images/rvtalk/gift_9_big.png", "/images/rvtalk/oss/rvx/room/30001.jpg", "/nntalk_user3/10001/40",
         "/nntalk_user3/99/40", "/images/rvtalk/gift_x_big.png", "/nntalk_room/30001/30001/90",
         "/nntalk_user3/10001/0", "/nntalk_room/99/99/90"});
    ASSERT_TRUE(read);
    std::istringstream lines(*read);
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) {
        answers.push_back(line);
    }
    ASSERT_EQ(answers.size(), 10u) << *read;
    EXPECT_EQ(answers[0], "96x96 f0a020") << "the gift's colour";
    EXPECT_EQ(answers[1], "32x32 d02040");
    EXPECT_EQ(answers[2], "404") << "no gift 9";
    EXPECT_EQ(answers[3].rfind("120x120 ", 0), 0u) << answers[3];
    EXPECT_EQ(answers[4].rfind("40x40 ", 0), 0u) << answers[4];
    EXPECT_EQ(answers[5], "404") << "no account 99";
    EXPECT_EQ(answers[6], "404");
    // Heads and logos carry their room's or user's number; size 0 is the default picture.
    for (const std::size_t i : {3, 4, 7, 8}) {
        EXPECT_TRUE(answers[i].ends_with(" number")) << answers[i];
    }
    EXPECT_EQ(answers[7].rfind("90x90 ", 0), 0u) << answers[7];
    EXPECT_EQ(answers[8].rfind("100x100 ", 0), 0u) << answers[8];
    EXPECT_EQ(answers[9], "404") << "no room 99";
}

// The content role serves the client's web pages at their fixed paths, each under its own title,
// and 404 for a path beside them; every page asked is in the log.
TEST(ProxyRooms, ContentServesTheWebPagesAtTheirFixedPaths) {
    RoomsRig rig;
    auto suite = rig.start({"content"});
    ASSERT_TRUE(suite);
    const std::string base = "http://127.0.0.1:" + std::to_string(suite->publishedPort("content"));
    const auto read = testsupport::runPython(
        rig.dir.path(),
        "import sys, re, urllib.request, urllib.error\n"
        "for path in sys.argv[2:]:\n"
        "    try:\n"
        "        reply = urllib.request.urlopen(sys.argv[1] + path, timeout=5)\n"
        "        page = reply.read().decode('utf-8')\n"
        "        print(reply.headers['Content-Type'], re.search('<title>(.*)</title>', page).group(1))\n"
        "    except urllib.error.HTTPError as e:\n"
        "        print(e.code)\n",
        {base, "/news/announce/list_1.shtml", "/", "/account/recover/mobile_index",
         "/mobile/rv_m_license.html", "/news/announce/list_1.shtml?from=app", "/news/announce/list_2.shtml",
         "/mobile/"});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read,
              "text/html; charset=utf-8 RV官方公告\n"
              "text/html; charset=utf-8 RV官方论坛\n"
              "text/html; charset=utf-8 找回密码\n"
              "text/html; charset=utf-8 用户协议\n"
              "text/html; charset=utf-8 RV官方公告\n"
              "404\n"
              "404\n");
    const std::string log = rig.logText.str();
    EXPECT_NE(log.find(" in GET /account/recover/mobile_index uin=0 len=0 200 page"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" in GET /news/announce/list_2.shtml uin=0 len=0 404"), std::string::npos) << log;
}

// The account service's rename (593/6): a free name is taken and kept for the run, another
// record's name is refused with 3, a signature alone always passes, and an account without a
// record has nothing to rename (5).
TEST(ProxyRooms, ModifyAccountRenamesAndRefusesATakenName) {
    RoomsRig rig;
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10001);
    struct Row {
        const char* name;
        std::optional<std::string> nickname;
        std::optional<std::string> signature;
        std::int32_t result;
        std::string after;
    };
    const std::vector<Row> rows = {
        {"another account's name", "lily", std::nullopt, 3, "xiaoming"},
        {"a free name", "new_name", std::nullopt, 0, "new_name"},
        {"its own name again", "new_name", std::nullopt, 0, "new_name"},
        {"the old name, now free", "xiaoming", "hello", 0, "xiaoming"},
        {"a signature alone", std::nullopt, "bye", 0, "xiaoming"},
    };
    for (const auto& row : rows) {
        rvim::account::AccountProto request;
        request.set_subcmd(6);
        auto* modify = request.mutable_modify_account_req();
        if (row.nickname) {
            modify->set_rvname(*row.nickname);
        }
        if (row.signature) {
            modify->set_signature(*row.signature);
        }
        const auto reply = client->ask<rvim::account::AccountProto>(593, 6, serialized(request));
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(reply->subcmd(), 6U) << row.name;
        EXPECT_EQ(reply->result(), row.result) << row.name;
        EXPECT_EQ(suite->accounts().record(10001).value_or(AccountRecord{}).name, row.after) << row.name;
    }
    EXPECT_EQ(suite->accounts().record(10001).value_or(AccountRecord{}).signature, "bye");
    EXPECT_EQ(suite->accounts().record(10002).value_or(AccountRecord{}).name, "lily");
    rvim::account::AccountProto rename;
    rename.set_subcmd(6);
    rename.mutable_modify_account_req()->set_rvname("newcomer");
    const auto noRecord =
        rig.client(*suite, 10004)->ask<rvim::account::AccountProto>(593, 6, serialized(rename));
    ASSERT_TRUE(noRecord);
    EXPECT_EQ(noRecord->result(), 5);
    EXPECT_FALSE(suite->accounts().record(10004));
}

// The head upload: a form made by python's struct and hashlib, checked digests and ST, a new time
// stamp in the "Comm" header, and the picture served by the content role afterwards.
TEST(HeadUploadRole, StoresACheckedPictureAndTheContentRoleServesIt) {
    RoomsRig rig;
    auto suite = rig.start({"head_upload", "content"});
    ASSERT_TRUE(suite);
    const auto hex = [](const Bytes& bytes) {
        std::string out;
        for (const auto b : bytes) {
            static const char* digits = "0123456789abcdef";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    };
    const std::string good = hex(ticketOf(10001, sessionKeyOf(10001), rig.world.secret));
    const std::string other = hex(ticketOf(10002, sessionKeyOf(10002), rig.world.secret));
    const auto read = testsupport::runPython(
        rig.dir.path(),
        "import sys, struct, hashlib, urllib.request\n"
        "upload, content, good, other = sys.argv[1:5]\n"
        "def post(sig, png, digest=None):\n"
        "    name = b'{10001}.png'\n"
        "    d = digest or hashlib.md5(png).digest()\n"
        "    comm = (struct.pack('>BIIB', 5, 10001, 0, len(sig)) + sig + d + d +\n"
        "            struct.pack('>HHBH', 64, 64, 3, len(name)) + name + struct.pack('>HH', 50, "
        "0)).hex().upper()\n"
        "    parts = b''\n"
        "    for k, v in (('Version', '1'), ('Cmd', '1'), ('Uin', '10001'), ('FileName', '{10001}.png'),\n"
        "                 ('Comm', comm)):\n"
        "        parts += b'--B\\r\\nContent-Disposition: form-data; name=\"%s\"\\r\\n\\r\\n%s\\r\\n' % "
        "(k.encode(), v.encode())\n"
        "    parts += (b'--B\\r\\nContent-Disposition: form-data; name=\"MIME\"; "
        "filename=\"{10001}.png\"\\r\\n'\n"
        "              b'Content-Type: application/octet-stream\\r\\n\\r\\n' + png + b'\\r\\n--B--\\r\\n')\n"
        "    req = urllib.request.Request(upload + '/cgi-bin/picupload', data=parts, method='POST',\n"
        "                                 headers={'Content-Type': 'multipart/form-data; boundary=B'})\n"
        "    return urllib.request.urlopen(req, timeout=5).headers.get('Comm')\n"
        "png = bytes(range(256)) * 3\n"
        "print(post(bytes.fromhex(good), png))\n"
        "print(post(bytes.fromhex(good), png + b'x', hashlib.md5(png).digest()))\n"
        "print(post(bytes.fromhex(other), png))\n"
        "print(post(bytes.fromhex(good), png[::-1]))\n"
        "served = urllib.request.urlopen(content + '/nntalk_user3/10001/100', timeout=5).read()\n"
        "print(served == png[::-1])\n",
        {"http://127.0.0.1:" + std::to_string(suite->publishedPort("head_upload")),
         "http://127.0.0.1:" + std::to_string(suite->publishedPort("content")), good, other});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read,
              "0500000000000000000000000002\n"
              "0501\n"
              "0501\n"
              "0500000000000000000000000003\n"
              "True\n");
    // Stamp 1 is the drawn head's.
    EXPECT_EQ(suite->accounts().headStamp(10001), 3U);
    suite->poll();
    suite.reset();
    const std::string log = rig.logText.str();
    EXPECT_NE(log.find("REFUSED head_upload POST /cgi-bin/picupload digest"), std::string::npos) << log;
    EXPECT_NE(log.find("REFUSED head_upload POST /cgi-bin/picupload ST does not open for the uin"),
              std::string::npos)
        << log;
}

// Strict mode, the proxy's rules: each row sends one request on a fresh suite; one that breaks a
// rule of its record is logged as "REFUSED proxy <command> <what>" and answered as refused, and
// the right one passes with no REFUSED line.
namespace strict {

Bytes loginAsk(std::uint32_t uin, const std::string& machineCode) {
    phonesvr_protos::SLoginReq request;
    request.set_uin(uin);
    request.set_machinecode(machineCode);
    return serialized(request);
}

Bytes helloAsk(std::uint32_t uin) {
    phonesvr_protos::SHelloReq request;
    request.set_uin(uin);
    return serialized(request);
}

Bytes categoryListAsk(std::uint32_t uin) {
    phonesvr_protos::SPullRecommendRoomTypeReq request;
    request.set_uin(uin);
    request.set_timestamp(0);
    return serialized(request);
}

struct RoomsAsk {
    std::uint32_t uin = 10001;
    bool pageSwitch = false;
    std::optional<std::uint32_t> startPos = 0;
    std::optional<std::uint32_t> itemCnt = 0;
    std::uint32_t type = 1;
    std::uint32_t subType = 0;
};
Bytes categoryRoomsAsk(const RoomsAsk& ask) {
    phonesvr_protos::SPullRecommendRoomReq request;
    request.set_uin(ask.uin);
    request.set_pageswitch(ask.pageSwitch);
    if (ask.startPos) {
        request.set_startpos(*ask.startPos);
    }
    if (ask.itemCnt) {
        request.set_itemcnt(*ask.itemCnt);
    }
    request.set_recommendtype(ask.type);
    request.set_subtype(ask.subType);
    request.set_timestamp(0);
    return serialized(request);
}

// u32, u32, u8 count, the ids, u8 end.
Bytes idListAsk(std::uint32_t first, std::uint32_t second, const Bytes& ids, std::uint8_t end = 0) {
    Bytes out;
    putBig(out, first, 4);
    putBig(out, second, 4);
    out.push_back(static_cast<std::uint8_t>(ids.size()));
    out.insert(out.end(), ids.begin(), ids.end());
    out.push_back(end);
    return out;
}

// A join's fields; a dash of the form table is an absent optional.
struct JoinAsk {
    std::uint32_t entryType = 1;
    std::uint32_t userShortId = 0;
    std::uint32_t roomType = 0;
    std::uint32_t roomId = 39999;
    std::uint32_t dstRoomId = 0;
    std::optional<std::string> shortId{};
    std::optional<std::string> password{};
    std::optional<std::uint32_t> flag{};
    std::optional<std::string> nickName{};
};
Bytes joinAsk(const JoinAsk& ask) {
    phonesvr_protos::SJoinReq request;
    request.set_entrytype(ask.entryType);
    request.set_usershortid(ask.userShortId);
    request.set_roomtype(ask.roomType);
    request.set_roomid(ask.roomId);
    request.set_dstroomid(ask.dstRoomId);
    if (ask.shortId) {
        request.set_shortid(*ask.shortId);
    }
    if (ask.password) {
        request.set_password(*ask.password);
    }
    if (ask.flag) {
        request.set_joindstroomflag(*ask.flag);
    }
    if (ask.nickName) {
        request.set_nickname(*ask.nickName);
    }
    return serialized(request);
}

Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

const Bytes kBelongIds{13, 106, 114, 118, 81};
const Bytes kMainIds{106, 13, 114, 112};
const Bytes kSubIds{10, 109, 60, 13, 36, 108, 37, 38, 43, 32, 33, 34, 143};
const std::string kDigest(16, '\x5A');

struct Row {
    const char* name;
    std::uint16_t command;
    std::uint8_t subcmd;
    Bytes payload;
    // The REFUSED line's text after "REFUSED proxy <command> "; null: none is logged.
    const char* refused;
};

// The rooms of a demo category: 6 is the first in the file (sub-type 1), 9 the second.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"login", 0x3100, 1, loginAsk(10001, std::string(32, '\0')), nullptr},
        {"login for another uin", 0x3100, 1, loginAsk(10002, std::string(32, '\0')),
         "uin is the frame's uin"},
        {"login with a machine code", 0x3100, 1, loginAsk(10001, "test"), "machinecode is 32 zero bytes"},
        {"heartbeat", 12545, 4, helloAsk(10001), nullptr},
        {"heartbeat for another uin", 12545, 4, helloAsk(10002), "uin is the frame's uin"},
        {"category list", 12545, 6, categoryListAsk(10001), nullptr},
        {"category list for another uin", 12545, 6, categoryListAsk(10002), "uin is the frame's uin"},
        {"recommended rooms", 12545, 5, categoryRoomsAsk({}), nullptr},
        {"a category's rooms", 12545, 5, categoryRoomsAsk({.type = 9, .subType = 2}), nullptr},
        {"a category's rooms with sub-type 0", 12545, 5, categoryRoomsAsk({.type = 9, .subType = 0}),
         "subType is 0 for the recommended rooms and the category's dwSubType for its rooms"},
        {"recommended rooms with a sub-type", 12545, 5, categoryRoomsAsk({.subType = 1}),
         "subType is 0 for the recommended rooms and the category's dwSubType for its rooms"},
        {"rooms for another uin", 12545, 5, categoryRoomsAsk({.uin = 10002}), "uin is the frame's uin"},
        {"rooms paged", 12545, 5, categoryRoomsAsk({.pageSwitch = true}), "pageSwitch is false"},
        {"rooms without startPos", 12545, 5, categoryRoomsAsk({.startPos = std::nullopt}),
         "startPos is written as 0"},
        {"rooms without itemCnt", 12545, 5, categoryRoomsAsk({.itemCnt = std::nullopt}),
         "itemCnt is written as 0"},
        {"rooms of no category", 12545, 5, categoryRoomsAsk({.type = 3}),
         "recommendType is 1 or a category's dwType"},
        {"belonging rooms", 381, 11, idListAsk(0, 10001, kBelongIds), nullptr},
        {"belonging rooms without the score", 381, 11, idListAsk(0, 10001, {13, 106, 114, 118}),
         "TLV ids are 13, 106, 114, 118, 81 in order"},
        {"belonging rooms out of order", 381, 11, idListAsk(0, 10001, {106, 13, 114, 118, 81}),
         "TLV ids are 13, 106, 114, 118, 81 in order"},
        {"belonging rooms from a later page", 381, 11, idListAsk(5, 10001, kBelongIds), "page start is 0"},
        {"belonging rooms of another uin", 381, 11, idListAsk(0, 10002, kBelongIds),
         "uin is the frame's uin"},
        {"belonging rooms without the end byte", 381, 11, withoutLastByte(idListAsk(0, 10001, kBelongIds)),
         "length is 10 bytes and the id count"},
        {"belonging rooms ending in 1", 381, 11, idListAsk(0, 10001, kBelongIds, 1), "ends with byte 0"},
        {"online counts", 380, 7, countsAsk({30001, 30010}), nullptr},
        {"online counts cut short", 380, 7, withoutLastByte(countsAsk({30001})),
         "length is 2 bytes and 4 per id"},
        {"online counts of no room", 380, 7, Bytes{0, 0}, "asks for one id at least"},
        {"online counts ending in 1", 380, 7, Bytes{1, 0, 0, 0x75, 0x31, 1}, "ends with byte 0"},
        {"pinned rooms", 380, 1, userListAsk(3), nullptr},
        {"recent rooms", 380, 1, userListAsk(100), nullptr},
        {"rooms of list type 4", 380, 1, userListAsk(4), "list type is 3, 100 or 5"},
        {"pinned rooms from a later page", 380, 1, Bytes{0, 0, 0, 1, 3, 7, 11, 13, 18, 106, 114, 152, 153, 0},
         "page start is 0"},
        {"pinned rooms without the unread ids", 380, 1,
         Bytes{0, 0, 0, 0, 3, 5, 11, 13, 18, 106, 114, 0, 0, 0},
         "TLV ids are 11, 13, 18, 106, 114, 152, 153 in order"},
        {"main room properties", 381, 1, idListAsk(30001, 0, kMainIds), nullptr},
        {"sub-room properties", 381, 1, idListAsk(30002, 0, kSubIds), nullptr},
        {"sub-room properties of a move", 381, 1,
         idListAsk(30003, 0, {30, 10, 109, 60, 13, 36, 108, 37, 38, 43, 32, 33, 34, 143}), nullptr},
        {"properties of another list", 381, 1, idListAsk(30001, 0, {13, 106}),
         "TLV ids are the main room's or a sub-room's list in order"},
        {"properties with a second word", 381, 1, idListAsk(30001, 7, kMainIds), "second word is 0"},
        {"admin rights", 381, 7, Bytes{0, 0, 0x75, 0x31, 0}, nullptr},
        {"admin rights ending in 1", 381, 7, Bytes{0, 0, 0x75, 0x31, 1}, "ends with byte 0"},
        {"admin rights with a second word", 381, 7, Bytes{0, 0, 0x75, 0x31, 0, 0, 0, 0, 0},
         "length is 5 bytes"},
        {"member details", 381, 19, Bytes{0, 0, 0x75, 0x31, 0, 0, 0, 1, 0, 0, 0x4E, 0x21, 0}, nullptr},
        {"member details cut short", 381, 19, Bytes{0, 0, 0x75, 0x31, 0, 0, 0, 1, 0, 0, 0x4E, 0x21},
         "length is 9 bytes and 4 per uin"},
        {"member details of a page", 381, 19, Bytes{0, 0, 0x75, 0x31, 0, 1, 0, 1, 0, 0, 0x4E, 0x21, 0},
         "the word after the room is 0"},
        {"member details of nobody", 381, 19, Bytes{0, 0, 0x75, 0x31, 0, 0, 0, 0, 0},
         "asks for one uin at least"},
        {"join by short id", 12545, 3, joinAsk({.userShortId = 1, .roomId = 0, .shortId = "39999"}), nullptr},
        {"join by id", 12545, 3, joinAsk({}), nullptr},
        {"join naming main and sub-room together", 12545, 3, joinAsk({.dstRoomId = 39998, .flag = 0}),
         nullptr},
        {"join of a sub-room inside", 12545, 3, joinAsk({.dstRoomId = 39998, .password = kDigest, .flag = 1}),
         nullptr},
        {"join after a transfer", 12545, 3,
         joinAsk({.entryType = 2, .dstRoomId = 39998, .password = "transfer", .flag = 1}), nullptr},
        {"join by short id naming the room id", 12545, 3,
         joinAsk({.userShortId = 1, .roomId = 39999, .shortId = "39999"}),
         "the fields make none of the five forms"},
        {"join by id with a sub-room flag", 12545, 3, joinAsk({.flag = 0}),
         "the fields make none of the five forms"},
        {"join naming a sub-room without the flag", 12545, 3, joinAsk({.dstRoomId = 39998}),
         "the fields make none of the five forms"},
        {"join inside with a plain password", 12545, 3,
         joinAsk({.dstRoomId = 39998, .password = "1234", .flag = 1}),
         "the fields make none of the five forms"},
        {"join of entry type 2 into the main room", 12545, 3, joinAsk({.entryType = 2}),
         "the fields make none of the five forms"},
        {"join of a room type", 12545, 3, joinAsk({.roomType = 1}), "roomType is 0"},
        {"join with a nickname", 12545, 3, joinAsk({.nickName = "x"}), "nickName is never set"},
    };
    return table;
}

TEST(ProxyStrict, EachRuleRefusesTheRequestThatBreaksIt) {
    for (const auto& row : rows()) {
        RoomsRig rig;
        auto suite = rig.start();
        ASSERT_TRUE(suite);
        auto client = rig.client(*suite, 10001);
        client->send(row.command, row.subcmd, row.payload);
        const auto answer = client->next(row.command, row.subcmd);
        ASSERT_TRUE(answer) << row.name;
        suite.reset();
        const std::string log = rig.logText.str();
        const std::string command = std::to_string(row.command) + "/" + std::to_string(row.subcmd);
        if (row.refused == nullptr) {
            EXPECT_EQ(log.find("REFUSED"), std::string::npos) << row.name << "\n" << log;
            continue;
        }
        EXPECT_NE(log.find(" REFUSED proxy " + command + " " + row.refused + "\n"), std::string::npos)
            << row.name << "\n"
            << log;
        ASSERT_FALSE(answer->payload.empty()) << row.name;
        // Every refusal answers a non-zero result: the first byte (the first word for member
        // details), or the protobuf's result field.
        const bool protobuf = row.command != 381 && row.command != 380;
        const bool word = row.command == 381 && row.subcmd == 19;
        EXPECT_TRUE(protobuf
                        ? answer->payload.size() >= 2 && answer->payload[0] == 0x08 && answer->payload[1] != 0
                    : word ? answer->payload.size() == 4 && answer->payload[3] != 0
                           : answer->payload[0] != 0)
            << row.name;
    }
}

// A room's records carry the stamp of its head image, 0 for a room without one, so that a client
// asks for the heads of exactly the rooms that have them: the own rooms (381/11: the TLVs asked for
// that the suite knows, in the order asked: name, number, stamp, user type 1 the owner; no score)
// and a main room's properties (381/1), which the recent rooms take theirs from.
TEST(ProxyRooms, RoomRecordsCarryTheHeadStamp) {
    RoomsRig rig;
    for (WorldRoom& room : rig.world.rooms) {
        room.logo = room.id == 30010 ? 0x01020304U : 0U;
    }
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10004);
    const auto tlv = [](Bytes& out, std::uint8_t type, const std::string& value) {
        out.push_back(type);
        putBig(out, value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
    };
    const std::string stamp{1, 2, 3, 4};
    const std::string none(4, '\0');

    client->send(381, 11, idListAsk(0, 10004, kBelongIds));
    const auto own = client->next(381, 11);
    ASSERT_TRUE(own);
    // result, next start 0, total 2, count 2
    Bytes rooms{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (const auto& [id, name, logo] : {std::tuple{30010U, std::string("English Corner"), stamp},
                                         std::tuple{30020U, std::string("游戏开黑"), none}}) {
        putBig(rooms, id, 4);
        rooms.push_back(4);
        tlv(rooms, 13, name);
        tlv(rooms, 106, std::to_string(id));
        tlv(rooms, 114, logo);
        tlv(rooms, 118, std::string(1, '\1'));
    }
    EXPECT_EQ(own->payload, rooms);

    for (const auto& [id, name, logo] : {std::tuple{30010U, std::string("English Corner"), stamp},
                                         std::tuple{30020U, std::string("游戏开黑"), none}}) {
        client->send(381, 1, idListAsk(id, 0, kMainIds));
        const auto properties = client->next(381, 1);
        ASSERT_TRUE(properties) << id;
        Bytes expected{0};
        putBig(expected, id, 4);
        putBig(expected, 0, 4);
        expected.push_back(4);
        tlv(expected, 106, std::to_string(id));
        tlv(expected, 13, name);
        tlv(expected, 114, logo);
        tlv(expected, 112, none);
        EXPECT_EQ(properties->payload, expected) << id;
    }
    suite.reset();
    EXPECT_EQ(rig.logText.str().find("REFUSED"), std::string::npos) << rig.logText.str();
}

// Join sequences a client sends, answered as the real proxy answers them: a join into another main
// room or sub-room moves the user there (the first room's members hear that he left), with or
// without an exit before; the same join sent again (the join time-out's re-send, an answer the
// client stopped waiting for, a join asked again on the link made after a break) is answered like
// the first, the user staying in the room once. Nothing is refused. 10002 sits in 30002 and counts.
TEST(ProxyRooms, JoinSequencesMoveTheUserAndAnswerARepeatedJoinLikeTheFirst) {
    enum class Do { Join, JoinAnsweredLate, Exit, NewLink };
    struct Step {
        Do what;
        std::uint32_t room = 0;
        std::uint32_t subRoom = 0;
    };
    const Step joinA{Do::Join, 30001, 30002};
    const Step joinB{Do::Join, 30010, 30011};
    const Step exitA{Do::Exit};
    const Step newLink{Do::NewLink};
    const struct {
        const char* name;
        std::vector<Step> steps;
        // Where 10001 ends, whom 30002 counts then, and whether 10002 heard 10001 leave it.
        std::uint32_t endSubRoom;
        std::vector<std::uint32_t> inA;
        bool leftA;
    } rows[] = {
        {"join A, join B without an exit", {joinA, joinB}, 30011, {10002}, true},
        {"join A, exit, join B", {joinA, exitA, joinB}, 30011, {10002}, true},
        {"join A, the time-out's same join 5 s later", {joinA, joinA}, 30002, {10001, 10002}, false},
        {"join A and its time-out's join both unanswered, cancel, their late answers, join B",
         {{Do::JoinAnsweredLate, 30001, 30002}, {Do::JoinAnsweredLate, 30001, 30002}, joinB},
         30011,
         {10002},
         true},
        {"join A, join the main room's top", {joinA, {Do::Join, 30001, 30001}}, 30001, {10002}, true},
        {"join A, the same join on the link made after a break",
         {joinA, newLink, joinA},
         30002,
         {10001, 10002},
         true},
        {"and once more on that link", {joinA, newLink, joinA, joinA}, 30002, {10001, 10002}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoomsRig rig;
        auto suite = rig.start();
        ASSERT_TRUE(suite);
        auto observer = rig.client(*suite, 10002);
        ASSERT_TRUE(observer->join(30001, 30002));
        auto client = rig.client(*suite, 10001);
        std::uint8_t userType = 0;
        int unread = 0;
        for (const Step& step : row.steps) {
            if (step.what == Do::Exit) {
                client->leave(30002, userType);
            } else if (step.what == Do::NewLink) {
                client = std::make_unique<RoomClient>(suite->publishedPort("proxy"), 10001, rig.world.secret);
                ASSERT_EQ(client->verifySession(), 0);
            } else {
                client->sendJoin(step.room, step.subRoom);
                ++unread;
            }
            // The answers the client waited for, the late ones with the next one it waits for.
            for (; step.what == Do::Join && unread > 0; --unread) {
                const auto answer = client->joinAnswer();
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->result(), 0u) << answer->errmsg();
                userType = static_cast<std::uint8_t>(answer->usertype());
            }
        }
        const auto sorted = [](std::vector<std::uint32_t> uins) {
            std::sort(uins.begin(), uins.end());
            return uins;
        };
        const auto inEnd = sorted(client->members(row.endSubRoom, userType));
        EXPECT_EQ(std::count(inEnd.begin(), inEnd.end(), 10001u), 1) << "where 10001 ends, once";
        EXPECT_EQ(sorted(observer->members(30002, 1)), row.inA);
        if (row.leftA) {
            const auto left = observer->next(390, 3);
            ASSERT_TRUE(left);
            EXPECT_EQ(bigAt(left->payload, 4), 10001u);
        } else {
            EXPECT_TRUE(observer->noMore(390, 3));
        }
        suite.reset();
        const std::string log = rig.logText.str();
        EXPECT_EQ(log.find("REFUSED"), std::string::npos) << log;
    }
}

// The room requests of a client in the video room 30030 (uin 10001, user type 1 there), each
// built from its record: the right one is answered, one that departs is refused with its rule.
Bytes words(std::initializer_list<std::uint32_t> values, Bytes tail = {0}) {
    Bytes out;
    for (const std::uint32_t value : values) {
        putBig(out, value, 4);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}
Bytes roomStateAsk(std::uint32_t subRoom, const Bytes& ids = {30, 36, 37, 38, 43, 143}) {
    Bytes out = words({subRoom}, {static_cast<std::uint8_t>(ids.size())});
    out.insert(out.end(), ids.begin(), ids.end());
    out.push_back(0);
    return out;
}
Bytes roomAudioAsk(std::uint32_t subRoom, std::uint32_t second = 0) {
    return words({1001, second, 0, 0, subRoom, 0});
}
Bytes videoAddressAsk(std::uint32_t room, std::uint32_t subRoom, std::uint32_t value = 1) {
    Bytes out{2, 32, 0, 10};
    putBig(out, room, 4);
    out.push_back(0);
    putBig(out, subRoom, 4);
    out.insert(out.end(), {0, 34, 0, 4});
    putBig(out, value, 4);
    out.push_back(0);
    return out;
}
Bytes chatAsk(std::uint32_t uin, std::uint32_t subRoom, std::uint8_t kind = 4) {
    Bytes out = words({uin, subRoom}, {kind});
    putBig(out, 0, 4);
    return out;
}
Bytes exitAsk(std::uint32_t subRoom, std::uint8_t userType, std::uint32_t privilege = 0) {
    Bytes out = words({subRoom}, {0, 0, userType});
    putBig(out, privilege, 4);
    putBig(out, 0, 5);
    return out;
}

// 387/13: the room, the user type and privilege, the own uin, one item (type 54, length 4) with
// the flag, a last 0.
Bytes presenceAsk(std::uint32_t subRoom, std::uint8_t userType, std::uint32_t uin,
                  std::uint8_t itemType = 54) {
    Bytes out = words({subRoom}, {userType});
    putBig(out, 0, 4);
    putBig(out, uin, 4);
    out.insert(out.end(), {1, itemType, 0, 4});
    putBig(out, 0, 4);
    out.push_back(0);
    return out;
}
// 512/2: SubCmd and the video-state query (Uin, RoomID, Sig).
Bytes videoStateAsk(std::uint32_t uin, std::uint32_t subRoom, const Bytes& sig = {},
                    std::uint32_t subcmd = 2) {
    videomgrsvr_protos::VideoProcessProto request;
    request.set_subcmd(subcmd);
    auto* query = request.mutable_msggetroomvideoinforeq();
    query->set_uin(uin);
    query->set_roomid(subRoom);
    query->set_sig(std::string(sig.begin(), sig.end()));
    return serialized(request);
}
// 409/3: subcmd 3 and the presenter query (Uin, RoomID); with a result when one is given.
Bytes presenterAsk(std::uint32_t uin, std::uint32_t subRoom, std::optional<std::int32_t> result = {},
                   std::uint32_t subcmd = 3) {
    game_presenter_protos::GamePresenterListProto request;
    request.set_subcmd(subcmd);
    if (result) {
        request.set_result(*result);
    }
    request.mutable_presenter_list_req()->set_uin(uin);
    request.mutable_presenter_list_req()->set_roomid(subRoom);
    return serialized(request);
}
// 386/33: a value, the sub-room, the ticket behind its u16 length, 1, 1.
Bytes legacyVideoAsk(std::uint32_t subRoom, const Bytes& ticket = {}, std::uint8_t last = 1) {
    Bytes out = words({5, subRoom}, {});
    putBig(out, ticket.size(), 2);
    out.insert(out.end(), ticket.begin(), ticket.end());
    out.insert(out.end(), {1, last});
    return out;
}

struct RoomRow {
    const char* name;
    std::uint16_t command;
    std::uint8_t subcmd;
    Bytes payload;
    Bytes extra;
    // The REFUSED line's text; null: none is logged.
    const char* refused;
    // Whether a reply comes (the exit has none, nor a refused balance).
    bool answered = true;
    // Whether the client joined 30030 first; the proxy may have it in no room (a restart lost its
    // session), when there is no join reply to echo.
    bool joined = true;
};

const std::vector<RoomRow>& roomRows() {
    const Bytes line{0x00, 0x02, 'h', 'i'};
    static const std::vector<RoomRow> table = {
        {"room state", 386, 1, roomStateAsk(30030), {}, nullptr},
        {"room state of another room", 386, 1, roomStateAsk(30001), {}, "room id is the joined sub-room"},
        {"room state items out of order",
         386,
         1,
         roomStateAsk(30030, {36, 30, 37, 38, 43, 143}),
         {},
         "items are 30, 36, 37, 38, 43, 143 in order"},
        {"global audio", 392, 3, words({1001}), {}, nullptr},
        {"global audio of another version", 392, 3, words({1000}), {}, "version is 1001"},
        {"room audio", 392, 7, roomAudioAsk(30030), {}, nullptr},
        {"room audio of another room", 392, 7, roomAudioAsk(30001), {}, "sub-room is the joined one"},
        {"room audio with a second word",
         392,
         7,
         roomAudioAsk(30030, 1),
         {},
         "the 32-bit and 64-bit fields after the version are 0"},
        {"video address", 384, 26, videoAddressAsk(30030, 30030), {}, nullptr},
        {"video address of another room",
         384,
         26,
         videoAddressAsk(30001, 30030),
         {},
         "main room and sub-room are the joined ones, each followed by 0"},
        {"video address with a second TLV of 2",
         384,
         26,
         videoAddressAsk(30030, 30030, 2),
         {},
         "the second TLV is type 34, length 4, value 1"},
        {"chat line", 389, 1, chatAsk(10001, 30030), line, nullptr},
        {"chat line of another uin", 389, 1, chatAsk(10002, 30030), line, "uin is the frame's uin"},
        {"chat line of kind 3", 389, 1, chatAsk(10001, 30030, 3), line, "kind is 4"},
        {"chat line cut short",
         389,
         1,
         chatAsk(10001, 30030),
         {0x00, 0x05, 'h', 'i'},
         "extra is absent or the message behind its 16-bit length"},
        {"exit", 385, 3, exitAsk(30030, 1), {}, nullptr, false},
        {"exit with another user type",
         385,
         3,
         exitAsk(30030, 9),
         {},
         "user type echoes the join reply's",
         false},
        {"exit of a link the proxy has in no room", 385, 3, exitAsk(30002, 9), {}, nullptr, false, false},
        {"member page of a link the proxy has in no room",
         387,
         10,
         memberPageAsk(10001, 9, 30002),
         {},
         nullptr,
         false,
         false},
        {"exit with a privilege",
         385,
         3,
         exitAsk(30030, 1, 4),
         {},
         "privilege (the join reply's 0) and the rest are 0",
         false},
        {"balance", 541, 10, words({10001}), {}, nullptr},
        {"balance of another uin", 541, 10, words({10002}), {}, "uin is the frame's uin", false},
        {"balance without its last byte", 541, 10, words({10001}, {}), {}, "payload is 5 bytes", false},
        {"paid gift", 535, 8, words({20002, 30030, 30030, 1, 1}), {}, nullptr},
        {"member page", 387, 10, memberPageAsk(10001, 1, 30030), {}, nullptr},
        {"member page of another room",
         387,
         10,
         memberPageAsk(10001, 1, 30001),
         {},
         "room id is the joined sub-room"},
        {"member page without its item",
         387,
         10,
         words({10001, 0, 0x00010000, 30030, 0}),
         {},
         "payload is 26 bytes"},
        {"online counts", 387, 11, words({10001, 30030}), {}, nullptr},
        {"online counts of another main room",
         387,
         11,
         words({10001, 30001}),
         {},
         "main room is the joined one"},
        {"mic order join", 391, 1, words({30030}), {}, nullptr},
        {"mic order leave of another room", 391, 2, words({30001}), {}, "sub-room is the joined one"},
        {"mic state", 391, 3, words({30030}, {2, 64, 61, 0}), {}, nullptr},
        {"mic state short of a type",
         391,
         3,
         words({30030}, {2, 64, 0}),
         {},
         "length is 6 bytes and the state type count"},
        {"mic order list", 391, 6, Bytes{0, 0, 0, 0, 0x75, 0x4E, 0}, {}, nullptr},
        {"mic order list of another room",
         391,
         6,
         Bytes{0, 0, 0, 0, 0x75, 0x31, 0},
         {},
         "sub-room is the joined one"},
        {"hearts", 394, 1, words({30030, 10001, 20002, 1}), {}, nullptr},
        {"hearts from another uin", 394, 1, words({30030, 10002, 20002, 1}), {}, "uin is the frame's uin"},
        {"gift list", 537, 1, words({30030}), {}, nullptr},
        {"gift list ending in 1", 537, 1, words({30030}, {1}), {}, "ends with byte 0"},
        {"gift descriptions", 537, 2, words({2, 1, 2}), {}, nullptr},
        {"gift descriptions short of an id",
         537,
         2,
         words({3, 1, 2}),
         {},
         "length is 5 bytes and 4 per gift id"},
        {"gift descriptions by the newer form", 537, 4, words({0, 1, 3}), {}, nullptr},
        {"gift descriptions by the newer form with a first word",
         537,
         4,
         words({1, 1, 3}),
         {},
         "first word is 0"},
        {"presence", 387, 13, presenceAsk(30030, 1, 10001), {}, nullptr, false},
        {"presence with another user type",
         387,
         13,
         presenceAsk(30030, 9, 10001),
         {},
         "user type echoes the join reply's",
         false},
        {"presence of another uin",
         387,
         13,
         presenceAsk(30030, 1, 10002),
         {},
         "uin is the frame's uin",
         false},
        {"presence with an item of type 53",
         387,
         13,
         presenceAsk(30030, 1, 10001, 53),
         {},
         "one item of type 54 and length 4",
         false},
        {"video state before any ticket", 512, 2, videoStateAsk(10001, 30030), {}, nullptr},
        {"video state of another room",
         512,
         2,
         videoStateAsk(10001, 30001),
         {},
         "RoomID is the joined sub-room",
         false},
        {"video state by the stage sub-command",
         512,
         2,
         videoStateAsk(10001, 30030, {}, 1),
         {},
         "SubCmd is 2",
         false},
        // Uin 10001, RoomID 30030 and no Sig: the query lacks a required field.
        {"video state without its Sig",
         512,
         2,
         Bytes{0x08, 0x02, 0x22, 0x07, 0x08, 0x91, 0x4E, 0x10, 0xCE, 0xEA, 0x01},
         {},
         "payload is a VideoProcessProto with its required fields",
         false},
        {"video state with a ticket the proxy never gave",
         512,
         2,
         videoStateAsk(10001, 30030, Bytes(32, 0x5A)),
         {},
         "Sig is empty or the video ticket of the video address reply",
         false},
        {"presenter", 409, 3, presenterAsk(10001, 30030), {}, nullptr},
        {"presenter of another room",
         409,
         3,
         presenterAsk(10001, 30001),
         {},
         "RoomID is the joined sub-room"},
        {"presenter with a result",
         409,
         3,
         presenterAsk(10001, 30030, 0),
         {},
         "presenter_list_req alone is present; result and echo_buf absent"},
        {"presenter query under sub-command 1", 409, 3, presenterAsk(10001, 30030, {}, 1), {}, "subcmd is 3"},
        {"legacy video state", 386, 33, legacyVideoAsk(30030), {}, nullptr},
        {"legacy video state of another room",
         386,
         33,
         legacyVideoAsk(30001),
         {},
         "sub-room is the joined one"},
        {"legacy video state ending 1, 0", 386, 33, legacyVideoAsk(30030, {}, 0), {}, "ends with bytes 1, 1"},
        {"paid gift naming another room",
         535,
         8,
         words({20002, 30001, 30030, 1, 1}),
         {},
         "main room and sub-room are the joined ones"},
    };
    return table;
}

TEST(ProxyStrict, EachRoomRequestRuleRefusesTheRequestThatBreaksIt) {
    for (const auto& row : roomRows()) {
        RoomsRig rig;
        auto suite = rig.start();
        ASSERT_TRUE(suite);
        auto client = rig.client(*suite, 10001);
        if (row.joined) {
            const auto joined = client->join(30030, 0);
            ASSERT_TRUE(joined && joined->result() == 0) << row.name;
        }
        client->send(row.command, row.subcmd, row.payload, row.extra);
        std::optional<RoomClient::Frame> answer;
        if (row.answered) {
            answer = client->next(row.command, row.subcmd);
            ASSERT_TRUE(answer) << row.name;
            ASSERT_FALSE(answer->payload.empty()) << row.name;
        } else {
            // The proxy answers in order: once the global audio's reply is here, the row was read.
            client->send(392, 3, words({1001}));
            ASSERT_TRUE(client->next(392, 3)) << row.name;
            EXPECT_TRUE(row.command != 541 || client->noMore(541, 10)) << row.name;
        }
        suite.reset();
        const std::string command = std::to_string(row.command) + "/" + std::to_string(row.subcmd);
        EXPECT_TRUE(refusalLogged(rig.logText.str(), "proxy " + command, row.refused)) << row.name;
        if (answer && row.refused != nullptr) {
            EXPECT_NE(answer->payload[0] | (answer->payload.size() > 3 ? answer->payload[3] : 0), 0)
                << row.name;
        }
    }
}

// The video ticket (tptm) at the end of a video address reply: u8 0, u8 0, one address (u8 1, u32,
// u8, u8), one port (u8 1, u16), one URL entry (u8 1, host and suffix texts of u16 length), u8 0,
// the ticket behind its u16 length.
Bytes videoTicketOf(const Bytes& reply) {
    std::size_t at = 2 + 7 + 3 + 1;
    at += 2 + bigAt(reply, at, 2);
    at += 2 + bigAt(reply, at, 2);
    at += 1;
    const std::size_t length = bigAt(reply, at, 2);
    return at + 2 + length == reply.size()
               ? Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at + 2), reply.end())
               : Bytes{};
}

// The video state queries carry back the ticket of the video address reply unchanged: that one
// passes, one sealed for another uin or sub-room is refused.
TEST(ProxyStrict, TheVideoTicketGoesBackUnchanged) {
    enum class Ticket { Given, OtherUin, OtherSubRoom };
    const struct {
        const char* name;
        std::uint16_t command;
        std::uint8_t subcmd;
        Ticket ticket;
        const char* refused;
    } rows[] = {
        {"video state with the ticket", 512, 2, Ticket::Given, nullptr},
        {"legacy video state with the ticket", 386, 33, Ticket::Given, nullptr},
        {"video state with another uin's ticket", 512, 2, Ticket::OtherUin,
         "Sig is empty or the video ticket of the video address reply"},
        {"legacy video state with another sub-room's ticket", 386, 33, Ticket::OtherSubRoom,
         "ticket is empty or the video ticket of the video address reply"},
    };
    for (const auto& row : rows) {
        RoomsRig rig;
        rig.world.video.anchor = 20002;
        auto suite = rig.start({"proxy", "video"});
        ASSERT_TRUE(suite);
        auto client = rig.client(*suite, 10001);
        const auto joined = client->join(30030, 0);
        ASSERT_TRUE(joined && joined->result() == 0) << row.name;
        client->send(384, 26, videoAddressAsk(30030, 30030));
        const auto address = client->next(384, 26);
        ASSERT_TRUE(address && !address->payload.empty() && address->payload[0] == 0) << row.name;
        Bytes ticket = videoTicketOf(address->payload);
        ASSERT_FALSE(ticket.empty()) << row.name;
        if (row.ticket != Ticket::Given) {
            JoinToken token;
            token.uin = row.ticket == Ticket::OtherUin ? 10002 : 10001;
            token.room = 30030;
            token.subRoom = row.ticket == Ticket::OtherSubRoom ? 30001 : 30030;
            ticket = sealJoinToken(token, JoinTokenKind::LoginKey, rig.world.secret);
        }
        client->send(
            row.command, row.subcmd,
            row.command == 512 ? videoStateAsk(10001, 30030, ticket) : legacyVideoAsk(30030, ticket));
        const bool answered = !client->noMore(row.command, row.subcmd);
        suite.reset();
        const std::string command = std::to_string(row.command) + "/" + std::to_string(row.subcmd);
        EXPECT_TRUE(refusalLogged(rig.logText.str(), "proxy " + command, row.refused)) << row.name;
        // A refused 512/2 goes unanswered (its reply has no result); 386/33 answers result 1.
        EXPECT_EQ(answered, row.refused == nullptr || row.command == 386) << row.name;
    }
}

// The proxy's clock in the join re-send test, read on the proxy's thread.
std::atomic<std::int64_t> nowMs{0};

// A join the proxy holds unanswered may come once more, 5.0 s after it was first sent; never a
// second time, never for the main room and sub-room named together. The suite's clock is the
// test's.
TEST(ProxyStrict, JoinResendRule) {
    struct Step {
        std::int64_t afterMs;
        JoinAsk join;
        // Sent on a link made after a break, the session confirmed on it.
        bool newLink = false;
    };
    const JoinAsk byId{.roomId = 30001};
    const JoinAsk together{.roomId = 30001, .dstRoomId = 30002, .flag = 0};
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* refused;
    } rows[] = {
        {"one re-send after 5.0 s", {{0, byId}, {5000, byId}}, nullptr},
        {"a re-send before 5.0 s", {{0, byId}, {4900, byId}}, "a re-send comes 5.0 s after the join"},
        {"a second re-send", {{0, byId}, {5000, byId}, {5000, byId}}, "a join is sent again once at most"},
        {"the main room and sub-room named together sent again",
         {{0, together}, {6000, together}},
         "a join naming main room and sub-room together is never sent again"},
        {"another join while one is held", {{0, byId}, {100, together}}, nullptr},
        {"asked again on a new link, then re-sent 5.0 s after the first",
         {{0, byId}, {1000, byId, true}, {4000, byId}},
         nullptr},
    };
    for (const auto& row : rows) {
        RoomsRig rig;
        nowMs = 0;
        rig.holdJoins = true;
        rig.clock = [] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs)); };
        auto suite = rig.start();
        ASSERT_TRUE(suite);
        auto client = rig.client(*suite, 10001);
        for (const auto& step : row.steps) {
            nowMs += step.afterMs;
            if (step.newLink) {
                client = std::make_unique<RoomClient>(suite->publishedPort("proxy"), 10001, rig.world.secret);
                ASSERT_EQ(client->verifySession(), 0) << row.name;
            }
            client->send(12545, 3, joinAsk(step.join));
            // Held joins go unanswered; a refused one is answered with a non-zero result.
            client->noMore(0, 0);
        }
        const bool answered = !client->noMore(12545, 3);
        suite.reset();
        EXPECT_TRUE(refusalLogged(rig.logText.str(), "proxy 12545/3", row.refused)) << row.name;
        EXPECT_EQ(answered, row.refused != nullptr) << row.name;
    }
}

// A proxy asked to hold its join answers back takes the join at once and answers it only once the
// delay has passed on its clock.
TEST(ProxyRooms, HeldBackJoinAnswersComeAfterTheDelay) {
    RoomsRig rig;
    nowMs = 0;
    rig.clock = [] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs)); };
    rig.joinAnswerDelay = std::chrono::seconds(8);
    auto suite = rig.start();
    ASSERT_TRUE(suite);
    auto client = rig.client(*suite, 10001);
    client->send(12545, 3, joinAsk(JoinAsk{.roomId = 30001}));
    EXPECT_TRUE(client->noMore(12545, 3));
    EXPECT_NE(rig.logText.str().find("broadcast: member entered"), std::string::npos) << "taken at once";
    nowMs += 7999;
    suite->poll();
    EXPECT_TRUE(client->noMore(12545, 3));
    nowMs += 1;
    suite->poll();
    const auto answer = client->next(12545, 3);
    ASSERT_TRUE(answer);
    phonesvr_protos::SJoinRsp rsp;
    ASSERT_TRUE(pb::parseFrom(rsp, answer->payload));
    EXPECT_EQ(rsp.result(), 0u);
    EXPECT_EQ(rsp.dstroomid(), 30001u);
    suite.reset();
    EXPECT_NE(rig.logText.str().find("join 0 room 30001/30001"), std::string::npos);
    EXPECT_NE(rig.logText.str().find("held back 8000 ms"), std::string::npos);
}

// A log package as the login library posts one: a random outer key, then under it uin, appid, no
// signature and the inner part (head and data) under the package key.
std::string logPackage(const std::array<std::uint8_t, 16>& key) {
    const Bytes data = {'l', 'o', 'g'};
    Bytes inner = {0x67, 0x89, 0x23, 0x45, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0x27, 0x12, 0,
                   0,    0,    0x10, 0,    0, 0, 7, 0, 0, 0, 0, 0,  0, 0, 0,    0};
    inner.insert(inner.end(), data.begin(), data.end());
    Bytes middle = {0, 0, 0x27, 0x12, 0, 0, 0, 0x10, 0, 0};
    const auto innerBody =
        login::tea_encrypt(inner, login::TeaKeyView(key.data(), 16), login::secureRandomSource());
    middle.insert(middle.end(), innerBody->begin(), innerBody->end());
    const std::array<std::uint8_t, 16> outerKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto outerBody =
        login::tea_encrypt(middle, login::TeaKeyView(outerKey.data(), 16), login::secureRandomSource());
    std::string package(outerKey.begin(), outerKey.end());
    package.append(outerBody->begin(), outerBody->end());
    return package;
}

std::string posted(const std::string& package) {
    return "POST /cgi-bin/plogin_proxy_log HTTP/1.1\r\nContent-Length: " + std::to_string(package.size()) +
           "\r\n\r\n" + package;
}

// The HTTP roles' request lines: the log upload posts a package to its path, the content role
// is only read. A bare socket sends each request as written here.
TEST(HttpStrict, EachRuleRefusesTheRequestThatBreaksIt) {
    const std::string package(40, 'x');
    const auto packageKey = testkit::demoWorld().logUploadKey;
    ASSERT_TRUE(packageKey);
    std::array<std::uint8_t, 16> otherKey = *packageKey;
    otherKey[0] ^= 1;
    const struct {
        const char* name;
        const char* role;
        std::string request;
        // The REFUSED line's text after the role; null: none.
        const char* refused;
    } rows[] = {
        {"log upload", "log_upload", posted(logPackage(*packageKey)), nullptr},
        {"log upload under another key", "log_upload", posted(logPackage(otherKey)),
         "POST /cgi-bin/plogin_proxy_log the package opens under the package key or its ST"},
        {"log upload by GET", "log_upload", "GET /cgi-bin/plogin_proxy_log HTTP/1.1\r\n\r\n",
         "GET /cgi-bin/plogin_proxy_log method is POST"},
        {"log upload elsewhere", "log_upload",
         "POST /upload HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + package,
         "POST /upload path is /cgi-bin/plogin_proxy_log"},
        {"log upload without a package", "log_upload",
         "POST /cgi-bin/plogin_proxy_log HTTP/1.1\r\nContent-Length: 4\r\n\r\nxxxx",
         "POST /cgi-bin/plogin_proxy_log body is a package: the outer key and a ciphertext"},
        {"room logo", "content", "GET /images/rvtalk/oss/rvx/room/30001.jpg HTTP/1.1\r\n\r\n", nullptr},
        {"room logo posted", "content",
         "POST /images/rvtalk/oss/rvx/room/30001.jpg HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + package,
         "POST /images/rvtalk/oss/rvx/room/30001.jpg method is GET"},
    };
    for (const auto& row : rows) {
        RoomsRig rig;
        auto suite = rig.start({row.role});
        ASSERT_TRUE(suite);
        const int fd = connectLoopback(suite->publishedPort(row.role));
        ASSERT_GE(fd, 0) << row.name;
        ASSERT_EQ(::send(fd, row.request.data(), row.request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(row.request.size()));
        std::string reply;
        char buffer[4096];
        for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        suite.reset();
        EXPECT_EQ(reply.rfind(row.refused == nullptr ? "HTTP/1.1 200" : "HTTP/1.1 400", 0), 0u)
            << row.name << "\n"
            << reply;
        EXPECT_TRUE(refusalLogged(rig.logText.str(), row.role, row.refused)) << row.name;
    }
}

// The directory: a bare TCP client frames its requests (head, enciphered payload, the extra twice)
// and reads the deciphered payload of each reply.
class DirectoryClient {
public:
    DirectoryClient(std::uint16_t port, std::uint32_t uin, const Secret& secret)
        : m_uin(uin),
          m_key(sessionKeyOf(uin)),
          m_ticket(ticketOf(uin, m_key, secret)),
          m_fd(connectLoopback(port)) {
        EXPECT_GE(m_fd, 0);
    }
    ~DirectoryClient() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    DirectoryClient(const DirectoryClient&) = delete;
    DirectoryClient& operator=(const DirectoryClient&) = delete;

    // The ST's length byte and bytes, as the verify carries them.
    [[nodiscard]] Bytes signatureExtra() const {
        Bytes extra{static_cast<std::uint8_t>(m_ticket.size())};
        extra.insert(extra.end(), m_ticket.begin(), m_ticket.end());
        return extra;
    }

    // Sends one request with the body's extra and the frame's extra; the reply's plain payload.
    std::optional<Bytes> ask(std::uint16_t command, const Bytes& payload, const Bytes& bodyExtra,
                             const Bytes& frameExtra) {
        const Bytes cipher =
            login::tea_encrypt(payload, m_key, login::secureRandomSource()).value_or(Bytes{});
        Bytes body;
        putBig(body, cipher.size(), 2);
        body.insert(body.end(), cipher.begin(), cipher.end());
        body.insert(body.end(), bodyExtra.begin(), bodyExtra.end());
        body.insert(body.end(), frameExtra.begin(), frameExtra.end());
        const Bytes frame = clientFrame(kDirectoryStart, command, ++m_seq, m_uin, body);
        if (::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            return std::nullopt;
        }
        Bytes in;
        while (in.size() < 2 || in.size() < bigAt(in, 0, 2)) {
            pollfd fd{m_fd, POLLIN, 0};
            std::uint8_t buffer[4096];
            if (::poll(&fd, 1, 5000) <= 0) {
                return std::nullopt;
            }
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            in.insert(in.end(), buffer, buffer + n);
        }
        // A reply's head of 9 bytes (no uin), the ciphertext's length and the ciphertext.
        const std::size_t cipherLength = bigAt(in, 9, 2);
        if (in.size() < 11 + cipherLength) {
            return std::nullopt;
        }
        return login::tea_decrypt(std::span<const std::uint8_t>(in).subspan(11, cipherLength), m_key);
    }

private:
    std::uint32_t m_uin;
    SessionKey m_key;
    Bytes m_ticket;
    int m_fd = -1;
    std::uint16_t m_seq = 0;
};

// Strict mode, the directory's rules: the verify and the address query, the latter from its
// record's byte example (08 01 1A 06 08 03 10 00 18 02) and bytes that depart from it.
TEST(DirectoryStrict, EachRuleRefusesTheRequestThatBreaksIt) {
    const Bytes query{0x08, 0x01, 0x1A, 0x06, 0x08, 0x03, 0x10, 0x00, 0x18, 0x02};
    struct Row {
        const char* name;
        std::uint16_t command;
        Bytes payload;
        // The verify's extra goes in the body and again as the frame's extra unless once.
        bool extraOnce;
        bool queryExtra;
        const char* refused;
    };
    const std::vector<Row> rows = {
        {"verify", 378, {1, 0}, false, false, nullptr},
        {"verify without its second byte", 378, {1}, false, false, "payload is 01 00"},
        {"verify with its extra once",
         378,
         {1, 0},
         true,
         false,
         "extra is a length byte and a signature of that length"},
        {"address query", 12804, query, false, false, nullptr},
        {"address query of the web client type",
         12804,
         {0x08, 0x01, 0x1A, 0x06, 0x08, 0x03, 0x10, 0x00, 0x18, 0x01},
         false,
         false,
         "client_type is 2"},
        {"address query of two interface types",
         12804,
         {0x08, 0x01, 0x1A, 0x08, 0x08, 0x03, 0x08, 0x03, 0x10, 0x00, 0x18, 0x02},
         false,
         false,
         "inf_type is the one element 3"},
        {"address query naming a room",
         12804,
         {0x08, 0x01, 0x1A, 0x08, 0x08, 0x03, 0x10, 0x00, 0x18, 0x02, 0x20, 0x05},
         false,
         false,
         "room_id, app_id and game_id stay absent"},
        {"address query with a result",
         12804,
         {0x08, 0x01, 0x10, 0x00, 0x1A, 0x06, 0x08, 0x03, 0x10, 0x00, 0x18, 0x02},
         false,
         false,
         "result and the reply stay absent"},
        {"address query with an extra", 12804, query, false, true, "carries no extra"},
    };
    for (const auto& row : rows) {
        RoomsRig rig;
        auto suite = rig.start({"directory"});
        ASSERT_TRUE(suite);
        DirectoryClient client(suite->publishedPort("directory"), 10001, rig.world.secret);
        const Bytes sig = client.signatureExtra();
        std::optional<Bytes> reply;
        if (row.command == 378) {
            reply = client.ask(378, row.payload, sig, row.extraOnce ? Bytes{} : sig);
        } else {
            ASSERT_EQ(client.ask(378, {1, 0}, sig, sig), (Bytes{1, 0})) << row.name;
            reply = client.ask(12804, row.payload, {}, row.queryExtra ? Bytes{1, 2} : Bytes{});
        }
        ASSERT_TRUE(reply) << row.name;
        suite.reset();
        const std::string log = rig.logText.str();
        const std::string command = row.command == 378 ? "378/1" : "12804/1";
        bool refusedResult = false;
        if (row.command == 378) {
            refusedResult = reply->size() == 2 && (*reply)[1] != 0;
        } else {
            dir_interface::GetInterfaceListProto answer;
            ASSERT_TRUE(pb::parseFrom(answer, *reply)) << row.name;
            refusedResult = answer.result() != 0;
        }
        if (row.refused == nullptr) {
            EXPECT_EQ(log.find("REFUSED"), std::string::npos) << row.name << "\n" << log;
            EXPECT_FALSE(refusedResult) << row.name;
            continue;
        }
        EXPECT_NE(log.find(" REFUSED directory " + command + " " + row.refused + "\n"), std::string::npos)
            << row.name << "\n"
            << log;
        EXPECT_TRUE(refusedResult) << row.name;
    }
}

}  // namespace strict

// A second sign-in of an account: its older connection hears the kick-off inform naming the uin;
// the newer connection and other accounts hear none.
TEST(ProxyRooms, ASecondSignInKicksTheOlderSession) {
    RoomsRig rig;
    auto suite = rig.start();
    auto older = rig.client(*suite, 10001);
    auto other = rig.client(*suite, 10002);
    auto newer = rig.client(*suite, 10001);
    const auto inform = older->next(0x3102, 1);
    ASSERT_TRUE(inform);
    phonesvr_protos::SLoginKickOffInform parsed;
    ASSERT_TRUE(pb::parseFrom(parsed, inform->payload));
    EXPECT_EQ(parsed.uin(), 10001U);
    EXPECT_TRUE(newer->noMore(0x3102, 1));
    EXPECT_TRUE(other->noMore(0x3102, 1));
}

// Sends the bytes on a connection of its own and reads until the server closes it.
Bytes exchangeOnce(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Bytes answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        pollfd wait{fd, POLLIN, 0};
        std::uint8_t buffer[4096];
        ssize_t n = 0;
        while (::poll(&wait, 1, 5000) > 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.insert(answer.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return answer;
}

// A role's servers keep of its requests no more than its checks and its log need: once polled,
// the requests it logged are not held any more, however many came (a suite that runs for hours
// would otherwise copy or hold its whole history). Each row sends one role its requests, each
// logged as an exchange of the role.
TEST(SuiteHistory, NoRoleHoldsTheRequestsItHasLogged) {
    constexpr int kRequests = 12;
    const auto http = [](const char* target) {
        return [target](Suite& suite, const std::string& role) {
            for (int i = 0; i < kRequests; ++i) {
                (void)exchangeOnce(suite.publishedPort(role),
                                   std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            }
        };
    };
    struct Row {
        const char* role;
        std::function<void(Suite&, const std::string&)> send;
    };
    const std::vector<Row> rows = {
        // A frame too short for a login request's head: read, logged and dropped.
        {"login",
         [](Suite& suite, const std::string&) {
             for (int i = 0; i < kRequests; ++i) {
                 (void)exchangeOnce(suite.publishedPort("login"), std::string("\x02\x00\x05\x00\x03", 5));
             }
         }},
        {"proxy",
         [](Suite& suite, const std::string&) {
             RoomClient client(suite.publishedPort("proxy"), 10001, suite.world().secret);
             ASSERT_TRUE(client.signIn());
             ASSERT_TRUE(client.join(30030, 0));
             for (int i = 0; i < kRequests; ++i) {
                 client.send(12545, 4, strict::helloAsk(10001));
                 ASSERT_TRUE(client.next(12545, 4));
                 client.send(537, 1, strict::words({30030}));
                 ASSERT_TRUE(client.next(537, 1));
             }
         }},
        {"content", http("/nntalk_user3/10001/100")},
        {"update", http("/queryversionupdate")},
        {"feedback", http("/")},
        {"head_upload", http("/cgi-bin/picupload")},
        {"log_upload", http("/cgi-bin/plogin_proxy_log")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.role);
        RoomsRig rig;
        auto suite = rig.start({row.role}, false);
        ASSERT_TRUE(suite);
        row.send(*suite, row.role);
        suite->poll();
        EXPECT_EQ(suite->keptRecords(), 0U);
        const std::string log = rig.logText.str();
        std::istringstream lines(log);
        std::size_t logged = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(std::string(" ") + row.role + " conn=");
            logged += at != std::string::npos &&
                      line.compare(line.find(' ', at + 1 + std::strlen(row.role) + 1), 4, " in ") == 0;
        }
        EXPECT_GE(logged, static_cast<std::size_t>(kRequests)) << log;
    }
}

}  // namespace
}  // namespace servers::roomstest
