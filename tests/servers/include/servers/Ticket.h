#pragma once
// The signatures the client only carries (the ST) are sealed by the suite: the uin, the 16-byte
// session key and the issue time, enciphered under the suite's secret. Any role in any process
// that knows the secret opens one back into the session key, so a restarted proxy needs nothing
// from the process that issued it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace servers {

struct Ticket {
    std::uint32_t uin = 0;
    std::array<std::uint8_t, 16> sessionKey{};
    std::uint32_t issued = 0;
};

using Secret = std::array<std::uint8_t, 16>;

[[nodiscard]] std::vector<std::uint8_t> sealTicket(const Ticket& ticket, const Secret& secret);
// None for bytes that were not sealed under this secret.
[[nodiscard]] std::optional<Ticket> openTicket(std::span<const std::uint8_t> sealed, const Secret& secret);

// What the proxy hands a client that joined a room, for the voice server to check on its own:
// who joined which room as what. The two tokens of a join (the room signature and the login key
// the voice join carries) are sealed as different kinds, so one never opens as the other.
struct JoinToken {
    std::uint32_t uin = 0;
    std::uint32_t room = 0;     // the main room
    std::uint32_t subRoom = 0;  // the room joined: a sub-room, or the main room itself at its top
    std::uint8_t userType = 0;
    std::uint32_t issued = 0;
};

enum class JoinTokenKind : std::uint8_t { RoomSignature = 1, LoginKey = 2 };

[[nodiscard]] std::vector<std::uint8_t> sealJoinToken(const JoinToken& token, JoinTokenKind kind,
                                                      const Secret& secret);
// None for bytes that were not sealed as this kind under this secret.
[[nodiscard]] std::optional<JoinToken> openJoinToken(std::span<const std::uint8_t> sealed, JoinTokenKind kind,
                                                     const Secret& secret);

}  // namespace servers
