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

}  // namespace servers
