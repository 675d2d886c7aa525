// The voice server: the fake voice peer in world mode. Every client's session key is opened from
// the ST its join and probes carry; the join is admitted when both join tokens the proxy handed out
// open for the joining uin and name the sub-room it asks for. Voice goes to the other joined
// clients of that sub-room.

#include "RequestChecks.h"
#include "Roles.h"
#include "peers/VoicePeer.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

// Where the voice server (or the relay in front of it) listens, as text and as the octets a.b.c.d.
constexpr const char* kVoiceAddress = "127.0.0.1";
constexpr std::array<std::uint8_t, 4> kVoiceAddressOctets{127, 0, 0, 1};

// The room a token lets its holder into: the sub-room it names, or the main room when it names
// none (a client in the main room joins voice with the main room's id or with 0).
bool tokenAdmits(const JoinToken& token, std::uint32_t subRoomId) {
    if (token.subRoom != 0) {
        return subRoomId == token.subRoom;
    }
    return subRoomId == token.room || subRoomId == 0;
}

class VoiceRole final : public SuiteRole {
public:
    explicit VoiceRole(Suite& suite) : m_suite(suite) {
        peers::VoicePeer::World hooks;
        hooks.historyLimit = suite.world().voice.resendHistory;
        const Secret secret = suite.world().secret;
        hooks.keyOf = [secret](std::uint32_t uin,
                               std::span<const std::uint8_t> st) -> std::optional<peers::VoiceKey> {
            const auto ticket = openTicket(st, secret);
            if (!ticket || ticket->uin != uin) {
                return std::nullopt;
            }
            return ticket->sessionKey;
        };
        hooks.admit = [this,
                       secret](const peers::VoicePeer::JoinRequest& join) -> std::optional<std::string> {
            auto refusal = refusalOf(join, secret);
            if (!refusal && m_suite.strict()) {
                refusal = strictRefusalOf(join, secret);
                if (refusal) {
                    m_suite.log().refused("voice", "388/226", *refusal);
                }
            }
            return refusal;
        };
        hooks.check = [this](const peers::VoicePeer::Frame& frame,
                             std::uint32_t joinedSubRoom) -> std::optional<std::string> {
            if (!m_suite.strict()) {
                return std::nullopt;
            }
            auto broken = checkVoiceFrame(VoiceFrameAsk{.version = frame.version,
                                                        .seq = frame.seq,
                                                        .subcmd = frame.subcmd,
                                                        .payload = frame.payload,
                                                        .extra = frame.extra,
                                                        .frameUin = frame.uin,
                                                        .joinedSubRoom = joinedSubRoom,
                                                        .serverAddress = kVoiceAddressOctets});
            if (broken) {
                m_suite.log().refused("voice", "388/" + std::to_string(frame.subcmd), *broken);
            }
            return broken;
        };
        hooks.report = [this](const peers::VoicePeer::Exchange& exchange) {
            LogExchange line;
            line.role = "voice";
            line.connection = exchange.clientPort;
            line.direction = exchange.out ? "out" : "in";
            line.command = "388/" + std::to_string(exchange.subcmd);
            line.uin = exchange.uin;
            line.length = exchange.length;
            line.summary = exchange.summary;
            m_suite.log().exchange(line);
        };
        const VoiceImpairment& impairment = suite.voiceImpairment();
        if (!impairment.any()) {
            m_peer = std::make_unique<peers::VoicePeer>(std::move(hooks), kVoiceAddress,
                                                        suite.portToBind("voice"));
            suite.publish("voice", m_peer->port());
            suite.log().note("voice", "listening " + std::to_string(m_peer->port()));
            return;
        }
        // The clients reach the server through the relay on the published port; the log names the
        // relay's socket of each client as its connection.
        m_peer = std::make_unique<peers::VoicePeer>(std::move(hooks), kVoiceAddress, 0);
        m_relay = std::make_unique<ImpairedUdpRelay>(
            suite.portToBind("voice"), m_peer->port(), impairment,
            [this](bool toServer, std::uint16_t clientPort, const std::vector<std::uint8_t>& datagram) {
                reportLoss(toServer, clientPort, datagram);
            },
            [this, seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       impairment.answersLostFromJoin)](std::uint32_t uin, std::uint16_t clientPort) {
                m_suite.log().note("voice", "answers to uin=" + std::to_string(uin) + " lost for " +
                                                std::to_string(seconds.count()) +
                                                " s from its join on conn=" + std::to_string(clientPort));
            });
        suite.publish("voice", m_relay->port());
        suite.log().note("voice", "listening " + std::to_string(m_relay->port()) + " impaired (seed " +
                                      std::to_string(impairment.seed) + ")");
    }

    // The peer's thread logs through this role: it stops first, after the relay that feeds it.
    ~VoiceRole() override {
        m_relay.reset();
        m_peer.reset();
    }

    static std::optional<std::string> refusalOf(const peers::VoicePeer::JoinRequest& join,
                                                const Secret& secret) {
        const auto signature = openJoinToken(join.strsig, JoinTokenKind::RoomSignature, secret);
        const auto loginKey = openJoinToken(join.bufKey, JoinTokenKind::LoginKey, secret);
        if (!signature || !loginKey) {
            return "join tokens do not open";
        }
        if (signature->uin != join.uin || loginKey->uin != join.uin) {
            return "join tokens name another user";
        }
        if (!tokenAdmits(*signature, join.subRoomId) || !tokenAdmits(*loginKey, join.subRoomId)) {
            return "not joined to this room";
        }
        return std::nullopt;
    }

private:
    // A lost datagram is logged as the exchange it would have been, so that a soak can tell which
    // of a client's joins and answers never arrived. A client's frame carries its uin at 7 and the
    // sub-command at 11; the server's has no uin and the sub-command at 7.
    void reportLoss(bool toServer, std::uint16_t clientPort, const std::vector<std::uint8_t>& datagram) {
        const std::size_t at = toServer ? 11 : 7;
        if (datagram.size() <= at) {
            return;
        }
        LogExchange line;
        line.role = "voice";
        line.connection = clientPort;
        line.direction = toServer ? "in" : "out";
        line.command = "388/" + std::to_string(datagram[at]);
        if (toServer) {
            line.uin = static_cast<std::uint32_t>(datagram[7]) << 24 |
                       static_cast<std::uint32_t>(datagram[8]) << 16 |
                       static_cast<std::uint32_t>(datagram[9]) << 8 | datagram[10];
        }
        line.length = datagram.size();
        line.summary = "lost on the impaired network";
        m_suite.log().exchange(line);
    }

    // Only for a join whose tokens opened: the values it echoes from the proxy's join reply.
    static std::optional<std::string> strictRefusalOf(const peers::VoicePeer::JoinRequest& join,
                                                      const Secret& secret) {
        const auto signature = openJoinToken(join.strsig, JoinTokenKind::RoomSignature, secret);
        return checkVoiceJoin(VoiceJoinEcho{join.sttype, join.userType, join.privilege, *signature});
    }

    Suite& m_suite;
    std::unique_ptr<peers::VoicePeer> m_peer;
    std::unique_ptr<ImpairedUdpRelay> m_relay;
};

}  // namespace

std::unique_ptr<SuiteRole> makeVoiceRole(Suite& suite) {
    return std::make_unique<VoiceRole>(suite);
}

}  // namespace servers
