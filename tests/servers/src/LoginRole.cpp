// The login server: the fake login server's TCP, HTTP and transfer listeners over the World's
// accounts, issuing sealed ST signatures; its transfer service takes the login-process report.

#include <chrono>

#include "RequestChecks.h"
#include "Roles.h"
#include "login/PloginBytes.h"
#include "login/RandomSource.h"
#include "peers/LoginPeer.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture code's image: a 64 x 24 bitmap (BMP, so that the client's reader is not a PNG reader
// by accident) of stripes and diagonals that no blank box resembles.
peers::LoginPeer::Bytes codePicture() {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 24;
    // BMP rows are padded to a multiple of 4 bytes. Here 64 * 3 = 192 is one already, so the
    // padding written after each row is 0 bytes; a width of 65 would give 195, rounded up to 196.
    constexpr std::uint32_t kRow = (kWidth * 3 + 3) & ~3U;
    // 14 bytes of file header and 40 of image header; the pixels start right behind them.
    constexpr std::uint32_t kHeader = 54;
    peers::LoginPeer::Bytes file;
    // Writes the low bytes of the value, lowest first, as BMP wants them. For a pixel this puts
    // the last two hex digits first: 0x283c96 goes out as 96, 3c, 28.
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    file = {'B', 'M'};
    // The whole file's size: 54 + 192 * 24 = 4662 bytes.
    put(kHeader + kRow * kHeight, 4);
    put(0, 4);
    put(kHeader, 4);
    // The image header starts here with its own size.
    put(40, 4);
    put(kWidth, 4);
    // A positive height means that rows run from the bottom up, so y = 0 below is the lowest line
    // of the picture.
    put(kHeight, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(kRow * kHeight, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // Signed, since the distance from the diagonal is negative on its left.
            const int dx = static_cast<int>(x % 16) - static_cast<int>(y % 16);
            // Boxes of 8 by 6 pixels alternate, and a diagonal three pixels wide runs through each
            // 16-pixel tile. At x = 8, y = 0 the sum is 1 and dx is 8: light. At x = 12, y = 12
            // the sum is 3, but dx is 0: dark.
            const bool on = ((x / 8) + (y / 6)) % 2 == 0 || (dx > -2 && dx < 2);
            put(on ? 0x283c96 : 0xfaf0eb, 3);  // blue, green, red
        }
        put(0, static_cast<int>(kRow - kWidth * 3));
    }
    return file;
}

// Wording for the log summary alone; a sub-command without a name here is still logged, as
// "request".
std::string loginRequestName(std::uint16_t subCmd) {
    switch (subCmd) {
        case 9:
            return "password login";
        case 2:
            return "picture answer";
        case 3:
            return "picture refresh";
        case 4:
            return "name to uin";
        case 10:
        case 11:
            return "signature exchange";
        case 13:
        case 15:
            return "exchange by password block";
        default:
            return "request";
    }
}

// Connects the suite's World to a LoginPeer that does the serving. The constructor gives the peer
// its callbacks, and poll() later turns the requests it recorded into log lines. The callbacks
// refer to the World and to this role, so the suite has to outlive the role, and the role must
// stay at one address.
class LoginRole final : public SuiteRole {
public:
    explicit LoginRole(Suite& suite) : m_suite(suite) {
        const World& world = suite.world();
        peers::LoginPeer::World hooks;
        // Asked by uin and answered from the World at that moment. None means there is no such
        // account.
        hooks.account = [&world](std::uint32_t uin) -> std::optional<peers::LoginPeer::Account> {
            const WorldAccount* found = world.account(uin);
            if (found == nullptr) {
                return std::nullopt;
            }
            peers::LoginPeer::Account account;
            account.uin = found->uin;
            account.password = found->password;
            account.name = std::to_string(found->uin);
            // An account is asked for a picture answer just when the World gives it a picture
            // code.
            account.askPicture = found->pictureCode.has_value();
            account.pictureCode = found->pictureCode.value_or("");
            account.picture = codePicture();
            // Clients keep the renewed block as their remembered signature: the next launch signs
            // in on its own.
            account.renewA1 = true;
            // The record holds five bytes, the four of logDays and the 0. An account with no days
            // set gets no such record.
            if (found->logDays != 0) {
                // 0x150: the days' bitmap, and 0: over any network.
                peers::LoginPeer::Bytes days;
                login::put_u32(days, found->logDays);
                login::put_u8(days, 0);
                account.successRecords = peers::LoginPeer::tlv(0x150, days);
            }
            return account;
        };
        // Issues a signature together with its session key. Both the uin and the key are sealed
        // inside the signature under the World's secret, so the transfer service can recover the
        // key by opening it, and no table of issued signatures is needed.
        hooks.issueSt = [&world](std::uint64_t uin) {
            Ticket ticket;
            ticket.uin = static_cast<std::uint32_t>(uin);
            (void)login::secureRandomSource().fill(ticket.sessionKey);
            ticket.issued =
                static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
            return std::make_pair(
                sealTicket(ticket, world.secret),
                std::vector<std::uint8_t>(ticket.sessionKey.begin(), ticket.sessionKey.end()));
        };
        // Outside strict mode these two checks stay unset, and requests are not measured against
        // the recorded rules.
        if (suite.strict()) {
            hooks.check = [](const peers::LoginPeer::Request& request) {
                return checkLoginRequest(request.subCmd, request.tags);
            };
            hooks.checkHttp = [this](const peers::HttpRequestRecord& request) {
                return refusesHttp(request);
            };
        }
        hooks.tcpPort = suite.portToBind("login");
        hooks.httpPort = suite.portToBind("login_http");
        hooks.transferPort = suite.portToBind("login_transfer");
        // The hooks are moved into the peer, so the callbacks and ports have to be filled in
        // before this line.
        m_peer = std::make_unique<peers::LoginPeer>(std::move(hooks), world.loginPrivateKey);
        // Before the ports are published, so that a client which learns the transfer port from the
        // suite meets a service with its handlers in place.
        serveTransfers(m_peer->transfer());
        // The peer's own port is published, not the one asked for, so the suite names the port
        // really listened on.
        suite.publish("login", m_peer->tcpPort());
        suite.publish("login_http", m_peer->httpPort());
        suite.publish("login_transfer", m_peer->transfer().port());
        suite.log().note("login", "listening tcp " + std::to_string(m_peer->tcpPort()) + " http " +
                                      std::to_string(m_peer->httpPort()) + " transfer " +
                                      std::to_string(m_peer->transfer().port()));
    }

    void poll() override {
        pollLogins();
        pollTransfers();
    }

    // Counts what the two listeners have recorded and poll() has not yet taken.
    [[nodiscard]] std::size_t keptRecords() const override {
        return m_peer->requests().size() + m_peer->transfer().requests().size();
    }

private:
    // The transfer service opens the ST signatures this suite sealed, answers the login-process
    // report (role 85) with success and, strict, refuses whatever departs from its record.
    void serveTransfers(peers::LoginTransferPeer& transfer) {
        // Copied into the callbacks below, which then do not have to reach through the suite for
        // it.
        const Secret secret = m_suite.world().secret;
        // A signature that does not open under this suite's secret has no key, which the service
        // learns as none.
        transfer.setStKeyFinder([secret](const Bytes& stSig) -> std::optional<Bytes> {
            const auto ticket = openTicket(stSig, secret);
            if (!ticket) {
                return std::nullopt;
            }
            return Bytes(ticket->sessionKey.begin(), ticket->sessionKey.end());
        });
        transfer.setDefaultHandler([](const peers::LoginTransferPeer::Request& request) {
            peers::LoginTransferPeer::Plan plan;
            // The sub-command of the answer follows the request: 1 when it carried an ST
            // signature, 0 when it did not.
            plan.subCmd = request.stSig.empty() ? 0 : 1;
            return plan;
        });
        if (m_suite.strict()) {
            // A client whose login fell back on HTTP sends its transfers the same way.
            transfer.setHttpCheck(
                [this](const peers::HttpRequestRecord& request) { return refusesHttp(request); });
            transfer.setCheck([secret](const peers::LoginTransferPeer::Request& request) {
                TransferAsk ask;
                ask.headUin = request.headUin;
                ask.tranType = request.tranType;
                ask.appid = request.appid;
                ask.role = request.role;
                // Kept apart from the opened ticket: a signature that is present but does not open
                // gives signedWithSt true and no st, which the check can tell from a request that
                // was not signed.
                ask.signedWithSt = !request.stSig.empty();
                ask.st = ask.signedWithSt ? openTicket(request.stSig, secret) : std::nullopt;
                ask.ecdhBack = request.ecdhBackSig.has_value();
                ask.data = request.data;
                return checkTransferRequest(ask);
            });
        }
    }

    // The HTTP path's rules, on the login listener and the transfer listener alike; any thread.
    std::optional<std::string> refusesHttp(const peers::HttpRequestRecord& request) {
        // Returns the broken rule, or none to let the request through. The refusal is logged here,
        // as it happens, and does not wait for the next poll.
        auto broken = checkLoginHttp(request);
        if (broken) {
            m_suite.log().refused("login", request.method + " " + request.target, *broken);
        }
        return broken;
    }

    // Each request is taken from the server once and logged: neither keeps a copy of what came
    // before, so a poll costs what arrived since the last one.
    void pollTransfers() {
        for (const auto& request : m_peer->transfer().takeRequests()) {
            ++m_transfersLogged;
            LogExchange line;
            line.role = "login";
            // A running number and not a socket's. Logins count separately, so the first transfer
            // and the first login both carry 1.
            line.connection = m_transfersLogged;
            line.direction = "in";
            line.command = "0x0812/" + std::to_string(request.role);
            line.uin = request.headUin;
            line.length = request.data.size();
            line.summary = (request.role == kProcessReportRole ? std::string("login-process report")
                                                               : std::string("transfer")) +
                           " type=" + std::to_string(request.tranType) +
                           " ST len=" + std::to_string(request.stSig.size());
            // Tested first, because a request that could not be read has no dependable fields for
            // the check to have judged.
            if (!request.problem.empty()) {
                // A request that does not read is closed in either mode, as the service cannot
                // answer it; strict, that is a refusal too.
                if (m_suite.strict()) {
                    m_suite.log().refused("login", "0x0812",
                                          "reads as a transfer request: " + request.problem);
                }
                line.summary += " closed: " + request.problem;
            } else if (!request.refused.empty()) {
                m_suite.log().refused("login", line.command, request.refused);
                line.summary += " answered 1: refused";
            } else {
                line.summary += " answered 0";
            }
            m_suite.log().exchange(line);
        }
    }

    void pollLogins() {
        for (const auto& request : m_peer->takeRequests()) {
            ++m_logged;
            LogExchange line;
            line.role = "login";
            line.connection = m_logged;
            line.direction = "in";
            line.command = "0x0810/" + std::to_string(request.subCmd);
            line.uin = request.headUin;
            std::size_t length = 0;
            for (const auto& [tag, value] : request.values) {
                // Each record costs 4 bytes of tag and length besides its value: values of 5 and
                // 16 bytes give 9 + 20 = 29.
                length += 4 + value.size();
            }
            line.length = length;
            line.summary =
                loginRequestName(request.subCmd) + " records=" + std::to_string(request.tags.size());
            // The check's refusal wins over a problem, so a request with both is logged under the
            // rule it broke.
            if (!request.refused.empty()) {
                m_suite.log().refused("login", line.command, request.refused);
                line.summary += " answered 1: refused";
            } else if (!request.problem.empty()) {
                // Goes into the summary alone: unlike a broken rule, it is not entered among the
                // log's refusals.
                line.summary += " refused: " + request.problem;
            } else if (m_suite.world().account(request.headUin) == nullptr) {
                // Reached when neither a refusal nor a problem explains the outcome; the account
                // is looked up again here, for the log's sake.
                line.summary += " answered 1: no such account";
            }
            m_suite.log().exchange(line);
        }
    }

    // Not owned; the callbacks made in the constructor reach the log through it.
    Suite& m_suite;
    std::unique_ptr<peers::LoginPeer> m_peer;
    std::size_t m_logged = 0;
    std::size_t m_transfersLogged = 0;
};

}  // namespace

std::unique_ptr<SuiteRole> makeLoginRole(Suite& suite) {
    return std::make_unique<LoginRole>(suite);
}

}  // namespace servers
