/*
 * Packs tickets and join tokens into fixed big-endian layouts and encrypts them under a secret,
 * and reverses both steps on opening. An open succeeds only if the bytes decrypt and the plain
 * size and leading magic match; a join token must also be of the kind asked for. The seal and open
 * of each pair share one byte layout, so a field changed in one must change in the other.
 */
#include "servers/Ticket.h"

#include <algorithm>

#include "login/RandomSource.h"
#include "login/TeaCipher.h"

namespace servers {

namespace {

// Marks a plain ticket, so that bytes sealed under another secret do not open by chance.
constexpr std::array<std::uint8_t, 4> kTicketMagic = {'V', 'R', 'S', 'T'};
// Magic at 0, uin at 4, session key at 8, issue time at 24: 28 bytes.
constexpr std::size_t kTicketPlainSize = 4 + 4 + 16 + 4;
// A join token: magic, kind, uin, room, sub-room, user type, issue time.
constexpr std::array<std::uint8_t, 3> kJoinTokenMagic = {'V', 'R', 'J'};
constexpr std::size_t kJoinTokenPlainSize = 3 + 1 + 4 + 4 + 4 + 1 + 4;

void putTicketU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reads four bytes from at without a bounds check; the callers compare the plain size first.
std::uint32_t getTicketU32(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

}  // namespace

std::vector<std::uint8_t> sealTicket(const Ticket& ticket, const Secret& secret) {
    std::vector<std::uint8_t> plain(kTicketMagic.begin(), kTicketMagic.end());
    putTicketU32(plain, ticket.uin);
    plain.insert(plain.end(), ticket.sessionKey.begin(), ticket.sessionKey.end());
    putTicketU32(plain, ticket.issued);
    // A failed encryption comes back as an empty vector, so a caller can tell it by its size.
    return login::tea_encrypt(plain, secret, login::secureRandomSource())
        .value_or(std::vector<std::uint8_t>{});
}

std::optional<Ticket> openTicket(std::span<const std::uint8_t> sealed, const Secret& secret) {
    const auto plain = login::tea_decrypt(sealed, secret);
    // The size test comes before the magic and the fixed offsets below, which keeps those reads
    // inside the buffer.
    if (!plain || plain->size() != kTicketPlainSize ||
        !std::equal(kTicketMagic.begin(), kTicketMagic.end(), plain->begin())) {
        return std::nullopt;
    }
    Ticket ticket;
    ticket.uin = getTicketU32(*plain, 4);
    std::copy_n(plain->begin() + 8, 16, ticket.sessionKey.begin());
    ticket.issued = getTicketU32(*plain, 24);
    return ticket;
}

std::vector<std::uint8_t> sealJoinToken(const JoinToken& token, JoinTokenKind kind, const Secret& secret) {
    std::vector<std::uint8_t> plain(kJoinTokenMagic.begin(), kJoinTokenMagic.end());
    // The kind is sealed in at offset 3, so a token made as a login key does not open as a room
    // signature.
    plain.push_back(static_cast<std::uint8_t>(kind));
    putTicketU32(plain, token.uin);
    putTicketU32(plain, token.room);
    putTicketU32(plain, token.subRoom);
    plain.push_back(token.userType);
    putTicketU32(plain, token.issued);
    return login::tea_encrypt(plain, secret, login::secureRandomSource())
        .value_or(std::vector<std::uint8_t>{});
}

std::optional<JoinToken> openJoinToken(std::span<const std::uint8_t> sealed, JoinTokenKind kind,
                                       const Secret& secret) {
    const auto plain = login::tea_decrypt(sealed, secret);
    if (!plain || plain->size() != kJoinTokenPlainSize ||
        !std::equal(kJoinTokenMagic.begin(), kJoinTokenMagic.end(), plain->begin()) ||
        (*plain)[3] != static_cast<std::uint8_t>(kind)) {
        return std::nullopt;
    }
    JoinToken token;
    // Offsets follow the seal order; the one-byte user type at 16 puts the issue time at the
    // unaligned 17, ending at 21.
    token.uin = getTicketU32(*plain, 4);
    token.room = getTicketU32(*plain, 8);
    token.subRoom = getTicketU32(*plain, 12);
    token.userType = (*plain)[16];
    token.issued = getTicketU32(*plain, 17);
    return token;
}

}  // namespace servers
