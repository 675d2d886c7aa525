// The directory and the proxy: the fake channel servers with world responders. Both open the
// client's sealed ST into the session key; the proxy keeps its sessions in a state file that a
// restarted proxy reads back.

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "ProxyPersonal.h"
#include "ProxyRooms.h"
#include "RequestChecks.h"
#include "Roles.h"
#include "pb/PbSerialize.h"
#include "pb/account.pb.h"
#include "pb/dir_interface.pb.h"
#include "pb/rvxproxy.pb.h"
#include "peers/ChannelPeer.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::ChannelPeer;

// Both roles serve this command: the directory checks the ticket with it, and the proxy, under
// sub-command 2, checks that a session is still known.
constexpr std::uint16_t kVerifyCommand = 378;
constexpr std::uint16_t kAddressCommand = 12804;
// The address query's sub-command is a field of its message, not the first byte of the payload.
constexpr const char* kAddressQueryText = "12804/1";
constexpr std::uint16_t kProxyLoginCommand = 0x3100;
// One command carries the heartbeat, the category list and the category rooms, told apart by the
// sub-commands below.
constexpr std::uint16_t kHelloCommand = 12545;
constexpr std::uint8_t kHelloSubcommand = 4;
constexpr std::uint8_t kCategoryRoomsSubcommand = 5;
constexpr std::uint8_t kCategoryListSubcommand = 6;
constexpr std::uint16_t kRoomInfoCommand = 381;
constexpr std::uint8_t kUserRoomsSubcommand = 11;
constexpr std::uint16_t kRoomListCommand = 380;
constexpr std::uint8_t kUserRoomListSubcommand = 1;
constexpr std::uint8_t kPinSubcommand = 2;
constexpr std::uint8_t kRoomCountsSubcommand = 7;
// The user's pinned rooms among the lists of 380/1; the suite keeps no other list.
constexpr std::uint8_t kFavouriteList = 3;
constexpr std::uint8_t kUnpin = 2;
constexpr std::uint16_t kAccountCommand = 593;
constexpr std::uint8_t kModifyAccountSubcommand = 6;
// Requests whose replies the client never reads: each is logged as received and left unanswered.
struct UnreadReply {
    std::uint16_t command;
    std::uint8_t subcmd;
    const char* what;
};
// The size must match the rows: a spare entry would be zeros with a null text, and answerFrame
// builds a string from that text.
constexpr std::array<UnreadReply, 7> kUnreadReplies{{
    {12545, 2, "logout"},
    {12545, 7, "push token"},
    {12545, 8, "pending state"},
    {12545, 11, "content report"},
    {380, 4, "room settings change"},
    {380, 12, "favourite count"},
    {398, 6, "ticket change"},
}};

// The recommendation type of the hall's recommended list; categories use their own ids.
constexpr std::uint32_t kRecommendedType = 1;
// The room list's TLV types: id, name, users online, short id (the number), logo stamp, and the
// user's kind in the room (1: owner).
constexpr std::uint8_t kTlvRoomId = 11;
constexpr std::uint8_t kTlvName = 13;
constexpr std::uint8_t kTlvOnline = 18;
constexpr std::uint8_t kTlvShortId = 106;
constexpr std::uint8_t kTlvLogo = 114;
constexpr std::uint8_t kTlvUserType = 118;

// High byte first, so 258 goes out as 1, 2. The casts keep the low 16 bits, so a size or count
// above 65535 would wrap.
void putWireU16(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Most significant byte first: the shift runs 24, 16, 8, 0, so 0x01020304 goes out as 1, 2, 3, 4.
// readWireU32 is its inverse.
void putWireU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Bytes wireU32(std::uint32_t value) {
    Bytes out;
    putWireU32(out, value);
    return out;
}

// One type byte, a two-byte length of the value alone, then the value. The name "Hall" under type
// 13 becomes 13, 0, 4 and its four letters.
void putWireTlv(Bytes& out, std::uint8_t type, const Bytes& value) {
    out.push_back(type);
    putWireU16(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

// The numbers are printed in decimal, so the proxy login, 0x3100 with sub-command 1, appears in
// the log as 12544/1.
std::string commandText(const ChannelPeer::Frame& frame) {
    return std::to_string(frame.command) + "/" + std::to_string(frame.subcmd);
}

// Fewer than four bytes from the offset on give 0 and no error, so callers see a short payload as
// id or uin 0. Offset 1, for example, needs at least five bytes.
std::uint32_t readWireU32(const Bytes& bytes, std::size_t at) {
    if (bytes.size() < at + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// What both channel roles share: the peer, the sealed-signature opener and the log.
class ChannelRole : public SuiteRole {
public:
    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->frames().size(); }

protected:
    // Listening is left to the derived constructors: a frame can arrive as soon as the peer
    // listens, and answerFrame is still pure virtual while this one runs.
    ChannelRole(Suite& suite, std::string name) : m_suite(suite), m_name(std::move(name)) {}

    // Listens; the World's answers run on the peer's thread from the first connection on.
    void listen(ChannelPeer::Kind kind) {
        ChannelPeer::World hooks;
        // The ticket is opened with the World's secret. Success ties its uin to the connection
        // being answered, which ticketNames later compares with the uin of the frames, and hands
        // the peer the session key inside it. A signature that does not open yields no key and
        // leaves an earlier uin of the connection in place.
        hooks.keyOf = [this](const Bytes& signature) -> std::optional<ChannelPeer::Key> {
            const auto ticket = openTicket(signature, m_suite.world().secret);
            if (!ticket) {
                return std::nullopt;
            }
            m_ticketUins[peers::TcpPeer::respondingConnection()] = ticket->uin;
            return ticket->sessionKey;
        };
        hooks.respond = [this](ChannelPeer& peer,
                               const ChannelPeer::Frame& frame) -> std::optional<ChannelPeer::Answer> {
            LogExchange in;
            in.role = m_name;
            in.connection = frame.connection;
            in.direction = "in";
            in.command = commandText(frame);
            in.uin = frame.uin;
            in.length = frame.raw.size();
            std::string summary;
            // The handler fills in the summary, so the incoming line is written after it has run.
            // A refusal is logged inside the handler and therefore stands above the line of the
            // request it concerns.
            auto answer = answerFrame(peer, frame, summary);
            // A problem noted on the frame itself wins over the handler's summary, which may have
            // been made from a payload that could not be read.
            in.summary = frame.problem.empty() ? summary : frame.problem;
            m_suite.log().exchange(in);
            // Silence and a missing answer carry no bytes and get no outgoing line. The outgoing
            // record starts as a copy of the incoming one, so connection, command and uin match
            // between the two.
            if (answer && !answer->bytes.empty()) {
                LogExchange out = in;
                out.direction = "out";
                out.length = answer->bytes.size();
                out.summary = m_outSummary;
                m_suite.log().exchange(out);
            }
            return answer;
        };
        hooks.closed = [this](ChannelPeer& peer, std::size_t connection) {
            // The uin goes before the role's own handler runs, so from there on ticketNames finds
            // nothing for this connection.
            m_ticketUins.erase(connection);
            connectionClosed(peer, connection);
            // What a client sent before it closed the link lies above this line.
            m_suite.log().note(m_name, "conn=" + std::to_string(connection) + " closed");
        };
        // Every frame is logged as it is answered: the peer need not keep them.
        hooks.records = peers::Records::Counted;
        m_peer = std::make_unique<ChannelPeer>(kind, ChannelPeer::Key{}, m_suite.portToBind(m_name),
                                               std::move(hooks));
        // The port published is the one the peer reports once it exists, not the one asked for.
        m_suite.publish(m_name, m_peer->port());
        m_suite.log().note(m_name, "listening " + std::to_string(m_peer->port()));
    }

    // On the peer's thread, when a client's connection ended.
    virtual void connectionClosed(ChannelPeer& /*peer*/, std::size_t /*connection*/) {}

    // Each role stops its peer first: the peer's thread calls into the role's own members.
    void stopListening() { m_peer.reset(); }

    // On the peer's thread: the answer to a frame and a summary of what came; m_outSummary tells
    // what goes back.
    virtual std::optional<ChannelPeer::Answer> answerFrame(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                           std::string& summary) = 0;

    // In strict mode, a request that breaks a rule of its record is logged as refused: true then,
    // and the caller answers it as a server that checks would.
    // command names the request when the frame's sub-command does not.
    bool refuses(const ChannelPeer::Frame& frame, const std::optional<std::string>& broken,
                 const std::optional<std::string>& command = std::nullopt) {
        // Outside strict mode a broken rule is neither logged nor acted on. The check itself has
        // run by then, since callers pass its result in, so a check must cope with whatever
        // payload it is given in both modes.
        if (!m_suite.strict() || !broken) {
            return false;
        }
        m_suite.log().refused(m_name, command.value_or(commandText(frame)), *broken);
        return true;
    }

    // Leaves the outgoing summary in m_outSummary, where the respond hook reads it right after
    // answerFrame returns. One field is enough because both steps run one after the other on the
    // peer's thread.
    ChannelPeer::Answer reply(Bytes bytes, std::string summary) {
        m_outSummary = std::move(summary);
        return {ChannelPeer::Action::Reply, std::move(bytes)};
    }

    Suite& m_suite;
    std::string m_name;
    // Null until listen has run and again after stopListening; the methods that use it rely on the
    // time between.
    std::unique_ptr<ChannelPeer> m_peer;
    // Whether the last ticket a connection presented opened for this uin; the peer's thread only.
    [[nodiscard]] bool ticketNames(const ChannelPeer::Frame& frame) const {
        // A connection with no opened ticket has no entry and fails here, even for a frame with
        // uin 0.
        const auto it = m_ticketUins.find(frame.connection);
        return it != m_ticketUins.end() && it->second == frame.uin;
    }
    // By open connection, the uin of the last ticket it presented that opened; the peer's thread
    // only.
    std::map<std::size_t, std::uint32_t> m_ticketUins;
    // A handler that returns bytes without going through reply must set this itself, or the log
    // shows the text of an earlier answer. Silent answers leave it alone, as it is not read for
    // them.
    std::string m_outSummary;
};

// Checks a client's ticket and then tells it where the proxy listens; other commands get no
// answer. The destructor stops the peer itself because the base destroys m_ticketUins before
// m_peer, and the peer's hooks use that map.
class DirectoryRole final : public ChannelRole {
public:
    explicit DirectoryRole(Suite& suite) : ChannelRole(suite, "directory") {
        listen(ChannelPeer::Kind::Directory);
    }
    ~DirectoryRole() override { stopListening(); }

private:
    std::optional<ChannelPeer::Answer> answerFrame(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                   std::string& summary) override {
        if (frame.command == kVerifyCommand) {
            // The tests run in order and stop at the first failure, so the rules of the record are
            // checked, and a refusal logged, just for a deciphered frame whose ticket names its
            // uin. A failed test still gets a reply, with 1 as its second byte.
            const bool good = frame.deciphered && ticketNames(frame) &&
                              !refuses(frame, checkDirectoryVerify(frame.payload, frame.extra));
            summary = "verify ST len=" + std::to_string(frame.extra.empty() ? 0 : frame.extra[0]);
            return reply(
                peer.directoryReply(kVerifyCommand, Bytes{1, good ? std::uint8_t{0} : std::uint8_t{1}}),
                good ? "verify 0" : "verify refused");
        }
        if (frame.command == kAddressCommand) {
            summary = "proxy address query";
            dir_interface::GetInterfaceListProto request;
            // A refusal needs a query that could be read. One that cannot be deciphered or parsed
            // counts as not refused and is answered with the address like a good one.
            const bool refused = frame.deciphered && pb::parseFrom(request, frame.payload) &&
                                 refuses(frame, checkAddressQuery(request, frame.extra), kAddressQueryText);
            // A refused query is answered with result 1 and no address.
            const std::uint16_t proxyPort = refused ? 0 : m_suite.publishedPort("proxy");
            dir_interface::GetInterfaceListProto answer;
            answer.set_subcmd(dir_interface::SUB_CMD_GET_INTERFACE_BY_TYPE);
            answer.set_result(refused ? 1 : 0);
            auto* rsp = answer.mutable_getinterfacebytypersp();
            rsp->set_result(0);
            // Port 0 means that the query was refused or that no proxy has been published yet.
            // Both leave the list empty; the outer result, 1 or 0, tells them apart.
            if (proxyPort != 0) {
                auto* entry = rsp->add_inf_res();
                entry->set_inf_type(proto_access::InfRVX);
                auto* server = entry->add_inf_svr();
                server->set_ip(0x0100007F);  // 127.0.0.1, first octet in the lowest byte
                server->set_idc(0);
                entry->add_inf_port(proxyPort);
            }
            Bytes bytes;
            (void)pb::serialize(answer, bytes);
            return reply(peer.directoryReply(kAddressCommand, bytes),
                         proxyPort != 0 ? "proxy 127.0.0.1:" + std::to_string(proxyPort) : "no proxy known");
        }
        summary = "not served";
        return std::nullopt;
    }
};

// Answers logins, heartbeats, hall lists and account changes itself and passes what is left to
// m_personal and then m_rooms. Frames and closed connections come in on the peer's thread, while
// poll runs on the suite's thread with timing fields of its own. m_sessions ties the parts
// together: a login resets an entry, m_rooms works on the same map by reference, and saveSessions
// writes it to the file that the next proxy loads.
class ProxyRole final : public ChannelRole {
public:
    explicit ProxyRole(Suite& suite)
        : ChannelRole(suite, "proxy"),
          m_stateFile(suite.runFolder() / "proxy-sessions.json"),
          m_stateWriter(m_stateFile, suite.writeState()),
          m_rooms(suite, m_sessions, [this] { saveSessions(); }),
          m_personal(suite.world(), suite.accounts(), suite.strict()) {
        // Loading comes before listening: no peer thread touches m_sessions yet, and the first
        // client to ask for a session verify already finds its entry.
        loadSessions();
        listen(ChannelPeer::Kind::Proxy);
        m_nextClose = suite.now() + suite.proxyCloseEvery();
    }
    ~ProxyRole() override { stopListening(); }

    [[nodiscard]] std::size_t keptRecords() const override {
        // The rooms keep records of their own, which count on top of the peer's frames.
        return ChannelRole::keptRecords() + m_rooms.keptRecords();
    }

    void flushWrites() override { m_stateWriter.flush(); }

    // The suite's thread: drops every client when the soak asked for it, as a proxy that loses its
    // connections does; the members leave their rooms as on any close.
    void poll() override {
        m_rooms.answerHeldBackJoins(*m_peer);
        cutFlappingLinks();
        // An interval of zero turns the regular closing off, whatever m_nextClose holds.
        if (m_suite.proxyCloseEvery().count() == 0 || m_suite.now() < m_nextClose) {
            return;
        }
        // The next time is counted from the last due time, not from now, so a late poll does not
        // shift the schedule. With an interval of 60 seconds, a closing due at 60 but made at 61
        // is followed by one due at 120.
        m_nextClose += m_suite.proxyCloseEvery();
        m_suite.log().note("proxy", "closing every connection");
        m_peer->tcp().closeAllConnections();
    }

private:
    // A spell of short-lived links: a connection that came since the last cut is cut a random
    // time later, until the cuts asked for are made.
    void cutFlappingLinks() {
        const ProxyCuts& cuts = m_suite.proxyCuts();
        const std::size_t accepted = m_peer->tcp().connections();
        // The spell's clock starts when a first connection has been seen, not when the proxy
        // starts, so a slow client does not use the spell up. It is set once and later connections
        // do not extend it.
        if (!m_spellEnd && cuts.asked() && accepted > 0) {
            m_spellEnd = m_suite.now() + cuts.spell;
        }
        // Either limit ends the spell, and a limit of zero does not count. With times 3 and no
        // spell length, the cuts are over once m_cutsMade is 3; with both at zero this never
        // becomes true.
        const bool over = (cuts.times > 0 && m_cutsMade >= cuts.times) ||
                          (cuts.spell.count() > 0 && m_spellEnd && m_suite.now() >= *m_spellEnd);
        if (!cuts.asked() || over) {
            // The flag keeps the closing note to a single line, since later polls come through
            // here again.
            if (cuts.asked() && !m_spellOver) {
                m_spellOver = true;
                m_suite.log().note("proxy", "cuts over after " + std::to_string(m_cutsMade));
            }
            return;
        }
        // One cut waits at a time, and it takes a new connection to start one: with 2 seen and 3
        // accepted, a wait is drawn between shortest and longest, both included. The distribution
        // needs shortest to be no greater than longest.
        if (!m_nextCut && accepted > m_connectionsSeen) {
            m_connectionsSeen = accepted;
            std::uniform_int_distribution<std::int64_t> wait(cuts.shortest.count(), cuts.longest.count());
            m_nextCut = m_suite.now() + std::chrono::milliseconds(wait(m_cutRandom));
        }
        if (!m_nextCut || m_suite.now() < *m_nextCut) {
            return;
        }
        m_nextCut.reset();
        ++m_cutsMade;
        // The count is taken again at the cut, so connections that came during the wait, and are
        // closed along with the rest, do not start another wait. The next one needs a client that
        // connects afterwards.
        m_connectionsSeen = m_peer->tcp().connections();
        m_suite.log().note("proxy",
                           "cut " + std::to_string(m_cutsMade) +
                               (cuts.times > 0 ? " of " + std::to_string(cuts.times) : std::string()));
        m_peer->tcp().closeAllConnections();
    }

    void loadSessions() {
        std::ifstream in(m_stateFile);
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions off, a missing, empty or broken file parses to a discarded value. That
        // is not an object, so the proxy starts with no sessions.
        const auto state = nlohmann::json::parse(text.str(), nullptr, false);
        if (state.is_object() && state.contains("sessions") && state["sessions"].is_array()) {
            for (const auto& entry : state["sessions"]) {
                // The default is a null value, so an entry without a uin is skipped just like one
                // whose uin is negative or text; the others still load.
                if (!entry.is_object() || !entry.value("uin", nlohmann::json()).is_number_unsigned()) {
                    continue;
                }
                ProxySession session;
                session.room = entry.value("room", 0U);
                // An entry that names no sub-room is taken to be in the room itself.
                session.subRoom = entry.value("sub_room", session.room);
                session.userType = static_cast<std::uint8_t>(entry.value("user_type", 0U));
                // A room the World no longer has is no room to come back to.
                const WorldRoom* sub = m_suite.world().room(session.subRoom);
                // The sub-room must be the room itself or have it as its parent. With room 100,
                // sub-room 105 passes if its parent is 100; if its parent is 200 the session is
                // blanked. The entry stays in the map either way, so the user still counts as
                // signed in, just in no room. Room 0 stands for no room and skips the test.
                if (session.room != 0 &&
                    (sub == nullptr || (sub->id != session.room && sub->parent != session.room))) {
                    session = ProxySession{};
                }
                m_sessions[entry["uin"].get<std::uint32_t>()] = session;
            }
        }
        m_suite.log().note("proxy", "sessions loaded: " + std::to_string(m_sessions.size()));
    }

    // Hands over the complete list each time, so one save replaces the one before and none depends
    // on another. It is called after a login here and by m_rooms through the callback given in the
    // constructor.
    void saveSessions() {
        nlohmann::json sessions = nlohmann::json::array();
        for (const auto& [uin, session] : m_sessions) {
            sessions.push_back({{"uin", uin},
                                {"room", session.room},
                                {"sub_room", session.subRoom},
                                {"user_type", session.userType}});
        }
        m_stateWriter.save(nlohmann::json{{"sessions", sessions}}.dump() + "\n");
    }

    // Handlers are tried from top to bottom and the first match answers. sealed means that the
    // frame deciphered and that the connection's ticket names its uin. Login, heartbeat and
    // session verify turn a missing seal into a failing result; room lists, account changes,
    // m_personal and m_rooms are passed over without it, and such a frame ends as not served. The
    // category and own-room requests do not ask for it.
    std::optional<ChannelPeer::Answer> answerFrame(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                   std::string& summary) override {
        const bool sealed = frame.deciphered && ticketNames(frame);
        if (frame.command == kProxyLoginCommand && frame.subcmd == 1) {
            phonesvr_protos::SLoginReq request;
            const bool parsed = frame.deciphered && pb::parseFrom(request, frame.payload);
            summary = "proxy login ST len=" + std::to_string(frame.reserved.size());
            const WorldAccount* account = m_suite.world().account(frame.uin);
            phonesvr_protos::SLoginRsp answer;
            const bool refused = parsed && refuses(frame, checkProxyLogin(request, frame.uin));
            // The account test also guards the nickname read below. refused can be true in strict
            // mode alone; otherwise the request needs to parse, come under the right ticket and
            // repeat the frame's uin.
            const bool good =
                parsed && !refused && sealed && account != nullptr && request.uin() == frame.uin;
            answer.set_result(good ? 0 : 1);
            answer.set_nickname(good ? account->nickname : "");
            answer.set_score(0);
            answer.set_sex(0);
            answer.set_hellotime(m_suite.world().hellotime);
            // The head key is the uin, as in the profiles; the stamp moves with each upload.
            answer.set_headtimestamp(good ? m_suite.accounts().headStamp(frame.uin) : 0);
            answer.set_headlogo(good ? std::to_string(frame.uin) : "");
            if (good) {
                // A login starts from a blank session, so a room kept from an earlier one is given
                // up; coming back to a room goes through session verify instead. A failed login
                // leaves an existing session untouched.
                m_sessions[frame.uin] = ProxySession{};
                saveSessions();
                m_rooms.kickOlder(peer, frame.connection, frame.uin);
                m_rooms.signedIn(peer, frame.connection, frame.uin);
            }
            Bytes bytes;
            (void)pb::serialize(answer, bytes);
            return reply(
                peer.proxyReply(kProxyLoginCommand, 1, bytes, true, frame.uin),
                good ? "login 0 hellotime=" + std::to_string(m_suite.world().hellotime) : "login refused 1");
        }
        if (frame.command == kHelloCommand && frame.subcmd == kHelloSubcommand) {
            summary = "heartbeat";
            phonesvr_protos::SHelloReq request;
            const bool parsed = frame.deciphered && pb::parseFrom(request, frame.payload);
            const bool refused = parsed && refuses(frame, checkHeartbeat(request, frame.uin));
            phonesvr_protos::SHelloRsp answer;
            // The seal alone is not enough: the uin also needs a session, so after a restart that
            // loaded no sessions heartbeats get 1 until the client logs in again. An unreadable
            // request does not fail by itself, as the result does not depend on parsed.
            answer.set_result(sealed && !refused && m_sessions.count(frame.uin) != 0 ? 0 : 1);
            Bytes bytes;
            (void)pb::serialize(answer, bytes);
            return reply(peer.proxyReply(kHelloCommand, kHelloSubcommand, bytes, true, frame.uin),
                         "heartbeat " + std::to_string(answer.result()));
        }
        if (frame.command == kVerifyCommand && frame.subcmd == 2) {
            // The payload repeats the uin and must agree with the frame; one too short reads as 0.
            // This is the way back after a lost link or a restarted proxy: the session, with its
            // room, is found in m_sessions and m_rooms is told of the new connection, with no
            // login in between.
            const std::uint32_t uin = readWireU32(frame.payload, 0);
            const bool known = sealed && uin == frame.uin && m_sessions.count(uin) != 0;
            summary = "session verify";
            if (known) {
                m_rooms.resumed(peer, frame.connection, uin);
            }
            return reply(peer.proxyReply(kVerifyCommand, 2, Bytes{known ? std::uint8_t{0} : std::uint8_t{1}},
                                         true, frame.uin),
                         known ? "verify 0" : "verify refused: no session");
        }
        // These pairs are caught before the later handlers and without asking for the seal. Two of
        // them belong to command 380 and would otherwise go on to userRoomLists. Silence tells
        // this apart from a request that is not served.
        for (const auto& unread : kUnreadReplies) {
            if (frame.command == unread.command && frame.subcmd == unread.subcmd) {
                summary = std::string(unread.what) + ": received, no reply";
                return ChannelPeer::Answer{ChannelPeer::Action::Silence, {}};
            }
        }
        if (frame.command == kHelloCommand && frame.subcmd == kCategoryListSubcommand) {
            summary = "category list";
            return categoryList(peer, frame);
        }
        if (frame.command == kHelloCommand && frame.subcmd == kCategoryRoomsSubcommand) {
            return categoryRooms(peer, frame, summary);
        }
        if (frame.command == kRoomInfoCommand && frame.subcmd == kUserRoomsSubcommand) {
            return ownRooms(peer, frame, summary);
        }
        if (sealed && frame.command == kRoomListCommand) {
            // Sub-commands that userRoomLists does not know come back empty, and the frame goes on
            // to m_personal and m_rooms.
            if (auto answer = userRoomLists(peer, frame, summary)) {
                return answer;
            }
        }
        if (sealed && frame.command == kAccountCommand && frame.subcmd == kModifyAccountSubcommand) {
            return modifyAccount(peer, frame, summary);
        }
        if (sealed) {
            if (auto personal = m_personal.answer(frame.command, frame.subcmd, frame.uin, frame.payload)) {
                summary = std::move(personal->summary);
                (void)refuses(frame, personal->refused);
                return reply(peer.proxyReply(frame.command, frame.subcmd, personal->payload, true, frame.uin),
                             std::move(personal->outSummary));
            }
        }
        if (sealed) {
            std::string outSummary;
            if (auto answer = m_rooms.answer(peer, frame, summary, outSummary)) {
                // m_rooms builds its answers without reply, so the text for the log comes back
                // separately and is stored here.
                m_outSummary = std::move(outSummary);
                return answer;
            }
        }
        summary = "not served";
        return std::nullopt;
    }

    // 593/6: a new record name (refused when another record holds it) and signature.
    ChannelPeer::Answer modifyAccount(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                      std::string& summary) {
        rvim::account::AccountProto request;
        summary = "modify account";
        rvim::account::AccountProto answer;
        answer.set_subcmd(kModifyAccountSubcommand);
        // The sub-command inside the message must agree with the one on the frame. A request that
        // fails here gets the same result as a uin without a record.
        if (!frame.deciphered || !pb::parseFrom(request, frame.payload) ||
            request.subcmd() != kModifyAccountSubcommand || !request.has_modify_account_req()) {
            answer.set_result(kAccountResultNoAccount);
        } else {
            const auto& modify = request.modify_account_req();
            // An absent field becomes nullopt and leaves the stored value as it is, while a field
            // that is present but empty overwrites it with an empty text.
            const auto name =
                modify.has_rvname() ? std::optional<std::string>(modify.rvname()) : std::nullopt;
            const auto signature =
                modify.has_signature() ? std::optional<std::string>(modify.signature()) : std::nullopt;
            summary += name ? " name=" + *name : "";
            summary += signature ? " signature=" + *signature : "";
            answer.set_result(m_suite.accounts().modify(frame.uin, name, signature));
        }
        Bytes bytes;
        (void)pb::serialize(answer, bytes);
        return reply(peer.proxyReply(kAccountCommand, kModifyAccountSubcommand, bytes, true, frame.uin),
                     "modify account " + std::to_string(answer.result()));
    }

    ChannelPeer::Answer categoryList(ChannelPeer& peer, const ChannelPeer::Frame& frame) {
        phonesvr_protos::SPullRecommendRoomTypeReq request;
        // As with the address query, a request that cannot be read is not refused and gets the
        // full list.
        const bool refused = frame.deciphered && pb::parseFrom(request, frame.payload) &&
                             refuses(frame, checkCategoryList(request, frame.uin));
        phonesvr_protos::SPullRecommendRoomTypeRsp answer;
        answer.set_result(refused ? 1 : 0);
        answer.set_timestamp(1);
        std::uint32_t order = 0;
        // A refusal loops over an empty list, so the reply keeps its form with result 1 and no
        // categories.
        for (const auto& category : refused ? std::vector<WorldCategory>{} : m_suite.world().categories) {
            auto* entry = answer.add_typelist();
            entry->set_dwtype(category.id);
            entry->set_dwsubtype(category.subType);
            entry->set_strtypename(category.name);
            // Positions count from 1 in the World's order.
            entry->set_dworder(++order);
        }
        Bytes bytes;
        (void)pb::serialize(answer, bytes);
        return reply(peer.proxyReply(kHelloCommand, kCategoryListSubcommand, bytes, true, frame.uin),
                     "categories=" + std::to_string(answer.typelist_size()));
    }

    std::optional<ChannelPeer::Answer> categoryRooms(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                     std::string& summary) {
        phonesvr_protos::SPullRecommendRoomReq request;
        if (!frame.deciphered || !pb::parseFrom(request, frame.payload)) {
            summary = "category rooms: not readable";
            return std::nullopt;
        }
        summary = "category rooms type=" + std::to_string(request.recommendtype()) +
                  " subType=" + std::to_string(request.subtype());
        const World& world = m_suite.world();
        const bool refused = refuses(frame, checkCategoryRooms(request, frame.uin, world));
        // A refused request is answered with result 1 and no rooms.
        std::vector<std::uint32_t> ids;
        // The recommended type is tested first, so a category that used 1 as its id would not be
        // reached. A type that matches nothing leaves ids empty and is answered with result 0 and
        // no rooms.
        if (!refused && request.recommendtype() == kRecommendedType) {
            ids = world.recommended;
        } else if (!refused) {
            for (const auto& category : world.categories) {
                if (category.id == request.recommendtype()) {
                    ids = category.rooms;
                }
            }
        }
        phonesvr_protos::SPullRecommendRoomRsp answer;
        answer.set_result(refused ? 1 : 0);
        // The whole list goes out in one reply, so the total and the current count are equal.
        answer.set_totalcnt(static_cast<std::uint32_t>(ids.size()));
        answer.set_curcnt(static_cast<std::uint32_t>(ids.size()));
        answer.set_recommendtype(request.recommendtype());
        answer.set_subtype(request.subtype());
        // Later than the category list's stamp: a category screen opened from the list asks with
        // the list's stamp and takes only rooms newer than it.
        answer.set_timestamp(2);
        std::uint32_t order = 0;
        for (const auto id : ids) {
            // The ids come from the World's own lists, which must name rooms that it has, as the
            // room is read without a test.
            const WorldRoom* room = world.room(id);
            auto* entry = answer.add_roomlist();
            entry->set_dwroomid(id);
            entry->set_clogotimestamptype(0);
            entry->set_dwlogotimestamp(0);
            entry->set_dworder(++order);
            entry->set_dwroommode(room->mode);
            entry->set_strroomname(room->name);
            entry->set_dwcurrentusernum(room->online);
        }
        Bytes bytes;
        (void)pb::serialize(answer, bytes);
        return reply(peer.proxyReply(kHelloCommand, kCategoryRoomsSubcommand, bytes, true, frame.uin),
                     refused ? "category rooms refused 1" : "rooms=" + std::to_string(ids.size()));
    }

    // u8 result, u32 next start (0: the end), u32 total, u16 count, then per room its id and TLVs:
    // those asked for that the suite knows, in the order asked (name, number, logo stamp, the
    // owner's user type; no score).
    std::optional<ChannelPeer::Answer> ownRooms(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                std::string& summary) {
        // The uin asked about lies in bytes 4 to 7 of the payload and can differ from the one on
        // the frame. A payload shorter than eight bytes asks for uin 0.
        const std::uint32_t uin = readWireU32(frame.payload, 4);
        summary = "rooms of uin " + std::to_string(uin);
        if (refuses(frame, checkBelongRooms(frame.payload, frame.uin))) {
            // A non-zero result alone: the client drops the reply.
            return reply(peer.proxyReply(kRoomInfoCommand, kUserRoomsSubcommand, Bytes{1}, true, frame.uin),
                         "own rooms refused 1");
        }
        const WorldAccount* account = m_suite.world().account(uin);
        // An unknown account is answered like one without rooms: result 0 and a count of 0.
        const std::vector<std::uint32_t> ids =
            account != nullptr ? account->ownRooms : std::vector<std::uint32_t>{};
        Bytes payload;
        payload.push_back(0);
        // Next start is 0 because the list goes out in one piece. The header comes to 11 bytes
        // before the first room.
        putWireU32(payload, 0);
        putWireU32(payload, static_cast<std::uint32_t>(ids.size()));
        putWireU16(payload, ids.size());
        for (const auto id : ids) {
            const WorldRoom* room = m_suite.world().room(id);
            const std::string number = std::to_string(id);
            putWireU32(payload, id);
            // The number of TLVs that follow for this room; it must change together with the calls
            // below, or the reader loses its place.
            payload.push_back(4);
            putWireTlv(payload, kTlvName, Bytes(room->name.begin(), room->name.end()));
            putWireTlv(payload, kTlvShortId, Bytes(number.begin(), number.end()));
            putWireTlv(payload, kTlvLogo, wireU32(room->logo));
            putWireTlv(payload, kTlvUserType, Bytes{1});
        }
        return reply(peer.proxyReply(kRoomInfoCommand, kUserRoomsSubcommand, payload, true, frame.uin),
                     "own rooms=" + std::to_string(ids.size()));
    }

    // 380: the user's pinned rooms (list type 3 of sub-command 1; other lists answer 1, which the
    // client drops), unpinning and pinning (2: no answer, as the client reads none) and the online
    // counts (7: u8 0, u8 n, then each asked id with its count; unknown rooms count 0).
    std::optional<ChannelPeer::Answer> userRoomLists(ChannelPeer& peer, const ChannelPeer::Frame& frame,
                                                     std::string& summary) {
        const Bytes& payload = frame.payload;
        const auto answer = [&](const Bytes& bytes, std::string what) {
            return reply(peer.proxyReply(kRoomListCommand, frame.subcmd, bytes, true, frame.uin),
                         std::move(what));
        };
        // The counts come first and answer by themselves; this branch reads the World alone and
        // leaves the user's pinned rooms untouched.
        if (frame.subcmd == kRoomCountsSubcommand) {
            summary = "online counts";
            if (refuses(frame, checkRoomCounts(payload))) {
                const std::string cause = "bad request";
                // A refusal carries its cause as text behind a length byte: 1, 11, then the eleven
                // letters of "bad request", the space included.
                Bytes refused{1, static_cast<std::uint8_t>(cause.size())};
                refused.insert(refused.end(), cause.begin(), cause.end());
                return answer(refused, "online counts refused 1");
            }
            // The first byte claims a number of ids, but no more are read than fit in the payload.
            // A claim of 5 in 13 bytes gives (13 - 1) / 4 = 3. The result is at most 255, so it
            // fits the count byte of the reply.
            const std::size_t count =
                payload.empty() ? 0 : std::min<std::size_t>(payload[0], (payload.size() - 1) / 4);
            Bytes out{0, static_cast<std::uint8_t>(count)};
            std::string listed;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t id = readWireU32(payload, 1 + 4 * i);
                const WorldRoom* room = m_suite.world().room(id);
                const std::uint32_t online = room != nullptr ? room->online : 0;
                putWireU32(out, id);
                putWireU32(out, online);
                listed += " " + std::to_string(id) + "=" + std::to_string(online);
            }
            return answer(out, "online" + listed);
        }
        if (frame.subcmd == kPinSubcommand) {
            // A refusal shows in the log and in the unchanged list alone, since the client gets
            // silence in both cases.
            const bool refused = refuses(frame, checkPinning(payload));
            const std::uint32_t id = readWireU32(payload, 1);
            const bool unpin = !payload.empty() && payload[0] == kUnpin;
            summary = (unpin ? "unpin room " : "pin room ") + std::to_string(id);
            if (!refused) {
                auto& pinned = favouritesOf(frame.uin);
                // The room is removed before pinning too, so the list holds no duplicates and a
                // room pinned again moves to the end: pinning 7 in 7, 9, 12 gives 9, 12, 7.
                pinned.erase(std::remove(pinned.begin(), pinned.end(), id), pinned.end());
                // A room the World lacks is not added, because the list reply below reads each
                // pinned room without a test.
                if (!unpin && m_suite.world().room(id) != nullptr) {
                    pinned.push_back(id);
                }
            }
            return ChannelPeer::Answer{ChannelPeer::Action::Silence, {}};
        }
        if (frame.subcmd != kUserRoomListSubcommand) {
            return std::nullopt;
        }
        // The list type is the fifth byte. A shorter payload gives type 0, which is not the pinned
        // list and so gets the answer 1.
        const std::uint8_t type = payload.size() > 4 ? payload[4] : 0;
        summary = "room list type " + std::to_string(type);
        // refuses stands first so that a broken rule is logged even when the type would be turned
        // down anyway.
        if (refuses(frame, checkUserRoomLists(payload)) || type != kFavouriteList) {
            return answer(Bytes{1}, "room list refused 1");
        }
        const std::vector<std::uint32_t> ids = favouritesOf(frame.uin);
        Bytes out{0};
        putWireU32(out, 0);
        out.push_back(type);
        putWireU16(out, ids.size());
        for (const auto id : ids) {
            const WorldRoom* room = m_suite.world().room(id);
            const std::string number = std::to_string(id);
            // The number of TLVs for this room, to be kept in step with the five calls below.
            out.push_back(5);
            putWireTlv(out, kTlvRoomId, wireU32(id));
            putWireTlv(out, kTlvName, Bytes(room->name.begin(), room->name.end()));
            putWireTlv(out, kTlvOnline, wireU32(room->online));
            putWireTlv(out, kTlvShortId, Bytes(number.begin(), number.end()));
            putWireTlv(out, kTlvLogo, wireU32(room->logo));
        }
        return answer(out, "pinned rooms=" + std::to_string(ids.size()));
    }

    // The account's pinned rooms, as the World starts them and the user's pinning changes them.
    std::vector<std::uint32_t>& favouritesOf(std::uint32_t uin) {
        // The World's list is copied on first use and later changes go to the copy, so the World
        // stays as it was. The copy is not part of the saved sessions: a restarted proxy begins
        // with the World's list again. The reference returned stays valid when other users are
        // added, since map entries do not move.
        auto it = m_favourites.find(uin);
        if (it == m_favourites.end()) {
            const WorldAccount* account = m_suite.world().account(uin);
            it = m_favourites
                     .emplace(uin, account != nullptr ? account->favourites : std::vector<std::uint32_t>{})
                     .first;
        }
        return it->second;
    }

    void connectionClosed(ChannelPeer& peer, std::size_t connection) override {
        // m_sessions is not touched here, so a lost link does not by itself sign the user out and
        // session verify can find the entry later.
        m_rooms.closed(peer, connection);
    }

    // Declared before the writer, whose constructor takes this path.
    std::filesystem::path m_stateFile;
    // Outlives the rooms that save through it; writes what waits when the role ends.
    StateFileWriter m_stateWriter;
    // The suite's thread only.
    std::chrono::steady_clock::time_point m_nextClose;
    // The connection count when a cut was last planned or made; a higher count later means that a
    // new client has come.
    std::size_t m_connectionsSeen = 0;
    // Holds a value while a cut is waiting, and is emptied when the cut is made.
    std::optional<std::chrono::steady_clock::time_point> m_nextCut;
    int m_cutsMade = 0;
    // Empty until the first connection has been seen, which is how cutFlappingLinks knows to start
    // the clock once.
    std::optional<std::chrono::steady_clock::time_point> m_spellEnd;
    bool m_spellOver = false;
    // Seeded from the suite's settings, so a run with the same seed draws the same row of waits.
    std::mt19937_64 m_cutRandom{m_suite.voiceImpairment().seed};
    // The peer's thread only.
    ProxySessions m_sessions;
    // By uin, the pinned rooms as this proxy process has them; the peer's thread only.
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_favourites;
    // Must stay below m_stateWriter and m_sessions: it gets a reference to the sessions and a
    // callback that uses both. Members are built in this order and destroyed in reverse, so both
    // exist for as long as the rooms do.
    ProxyRooms m_rooms;
    ProxyPersonal m_personal;
};

}  // namespace

// The role is already listening when this returns, since its constructor starts the peer. It can
// be made before the proxy, because the proxy's port is looked up at each query.
std::unique_ptr<SuiteRole> makeDirectoryRole(Suite& suite) {
    return std::make_unique<DirectoryRole>(suite);
}

// Construction reads the saved sessions and starts listening. An earlier proxy on the same run
// folder must have written its state by then for its sessions to be found.
std::unique_ptr<SuiteRole> makeProxyRole(Suite& suite) {
    return std::make_unique<ProxyRole>(suite);
}

}  // namespace servers
