// The login server: the fake login server's TCP, HTTP and transfer listeners over the World's
// accounts, issuing sealed ST signatures.

#include <chrono>

#include "RequestChecks.h"
#include "Roles.h"
#include "login/RandomSource.h"
#include "peers/LoginPeer.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

std::string loginRequestName(std::uint16_t subCmd) {
    switch (subCmd) {
        case 9:
            return "password login";
        case 2:
            return "picture answer";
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

class LoginRole final : public SuiteRole {
public:
    explicit LoginRole(Suite& suite) : m_suite(suite) {
        const World& world = suite.world();
        peers::LoginPeer::World hooks;
        hooks.account = [&world](std::uint32_t uin) -> std::optional<peers::LoginPeer::Account> {
            const WorldAccount* found = world.account(uin);
            if (found == nullptr) {
                return std::nullopt;
            }
            peers::LoginPeer::Account account;
            account.uin = found->uin;
            account.password = found->password;
            account.name = std::to_string(found->uin);
            account.askPicture = found->pictureCode.has_value();
            account.pictureCode = found->pictureCode.value_or("");
            return account;
        };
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
        if (suite.strict()) {
            hooks.check = [](const peers::LoginPeer::Request& request) {
                return checkLoginRequest(request.subCmd, request.tags);
            };
        }
        hooks.tcpPort = suite.portToBind("login");
        hooks.httpPort = suite.portToBind("login_http");
        hooks.transferPort = suite.portToBind("login_transfer");
        m_peer = std::make_unique<peers::LoginPeer>(std::move(hooks), world.loginPrivateKey);
        suite.publish("login", m_peer->tcpPort());
        suite.publish("login_http", m_peer->httpPort());
        suite.publish("login_transfer", m_peer->transfer().port());
        suite.log().note("login", "listening tcp " + std::to_string(m_peer->tcpPort()) + " http " +
                                      std::to_string(m_peer->httpPort()) + " transfer " +
                                      std::to_string(m_peer->transfer().port()));
    }

    void poll() override {
        const auto requests = m_peer->requests();
        for (; m_logged < requests.size(); ++m_logged) {
            const auto& request = requests[m_logged];
            LogExchange line;
            line.role = "login";
            line.connection = m_logged + 1;
            line.direction = "in";
            line.command = "0x0810/" + std::to_string(request.subCmd);
            line.uin = request.headUin;
            std::size_t length = 0;
            for (const auto& [tag, value] : request.values) {
                length += 4 + value.size();
            }
            line.length = length;
            line.summary =
                loginRequestName(request.subCmd) + " records=" + std::to_string(request.tags.size());
            if (!request.refused.empty()) {
                m_suite.log().refused("login", line.command, request.refused);
                line.summary += " answered 1: refused";
            } else if (!request.problem.empty()) {
                line.summary += " refused: " + request.problem;
            } else if (m_suite.world().account(request.headUin) == nullptr) {
                line.summary += " answered 1: no such account";
            }
            m_suite.log().exchange(line);
        }
    }

private:
    Suite& m_suite;
    std::unique_ptr<peers::LoginPeer> m_peer;
    std::size_t m_logged = 0;
};

}  // namespace

std::unique_ptr<SuiteRole> makeLoginRole(Suite& suite) {
    return std::make_unique<LoginRole>(suite);
}

}  // namespace servers
