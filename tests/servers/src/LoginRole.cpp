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

// The picture code's image: a 64 x 24 bitmap (BMP, so that the client's reader is not a PNG reader
// by accident) of stripes and diagonals that no blank box resembles.
peers::LoginPeer::Bytes codePicture() {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 24;
    constexpr std::uint32_t kRow = (kWidth * 3 + 3) & ~3U;
    constexpr std::uint32_t kHeader = 54;
    peers::LoginPeer::Bytes file;
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    file = {'B', 'M'};
    put(kHeader + kRow * kHeight, 4);
    put(0, 4);
    put(kHeader, 4);
    put(40, 4);
    put(kWidth, 4);
    put(kHeight, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(kRow * kHeight, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 8);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const int dx = static_cast<int>(x % 16) - static_cast<int>(y % 16);
            const bool on = ((x / 8) + (y / 6)) % 2 == 0 || (dx > -2 && dx < 2);
            put(on ? 0x283c96 : 0xfaf0eb, 3);  // blue, green, red
        }
        put(0, static_cast<int>(kRow - kWidth * 3));
    }
    return file;
}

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
            account.picture = codePicture();
            // Clients keep the renewed block as their remembered signature: the next launch signs
            // in on its own.
            account.renewA1 = true;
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
