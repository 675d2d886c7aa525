#pragma once
// The personal side of the proxy role: account records (593/1 create, 593/2 query), user profiles
// (379/4), the followed anchors (536/4 pages, 536/1 subscribe, 536/2 unsubscribe, 536/3 an
// anchor's followers), the anchors' profiles (544/1), which of them are live (0x3300/1), tickets
// (398/2) and the push messages' extensions (12803/3, of which the suite keeps none). Answers from the World;
// records and head stamps from the suite's account book, which the rename (593/6) and the head upload change
// too; subscriptions live as long as the proxy process. Runs on the proxy peer's thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "servers/AccountBook.h"
#include "servers/World.h"

namespace servers {

class ProxyPersonal {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Answer {
        Bytes payload;
        // What came and what goes back, for the log.
        std::string summary;
        std::string outSummary;
        // The rule of the request's record it breaks, if any; in strict mode the payload is then
        // the refusal.
        std::optional<std::string> refused;
    };

    ProxyPersonal(const World& world, AccountBook& accounts, bool strict);

    // The answer to a request of the signed-in uin; none for a command this side does not serve.
    [[nodiscard]] std::optional<Answer> answer(std::uint16_t command, std::uint8_t subcmd, std::uint32_t uin,
                                               const Bytes& payload);

private:
    Answer account(std::uint8_t subcmd, std::uint32_t uin, const Bytes& payload);
    Answer profiles(const Bytes& payload) const;
    Answer anchorPage(std::uint32_t uin, const Bytes& payload) const;
    Answer subscribe(std::uint32_t uin, const Bytes& payload);
    Answer unsubscribe(std::uint32_t uin, const Bytes& payload);
    Answer followers(std::uint32_t uin, const Bytes& payload) const;
    Answer anchorProfile(const Bytes& payload) const;
    // The anchor's followers: those outside the World, and the accounts that follow it now.
    [[nodiscard]] std::uint32_t followerCount(std::uint32_t anchor) const;
    Answer liveAnchors(std::uint32_t uin, const Bytes& payload) const;
    Answer tickets(std::uint32_t uin, const Bytes& payload) const;
    Answer pushMessage(std::uint32_t uin, const Bytes& payload) const;

    const World& m_world;
    AccountBook& m_accounts;
    bool m_strict;
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_anchors;
};

}  // namespace servers
