#pragma once
// The bytes of the transfer channel (command 0x0812): the payload by signature and transfer type, the
// A1 block, the transfer body, the key wrap of the ECDH form, the request frame, and the reply. Pure
// codecs over bytes; each builder answers nothing when its result would not fit its area.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "login/RandomSource.h"
#include "login/TeaCipher.h"
#include "login/protocol/PloginPkgHead.h"

namespace login::transfer {

using Bytes = std::vector<std::uint8_t>;

// The areas payloads, bodies and wraps are built in.
inline constexpr std::size_t kPayloadArea = 32000;
inline constexpr std::size_t kPlainBodyArea = 32000;
inline constexpr std::size_t kWrapArea = 10240;

inline constexpr std::uint16_t kEcdhBackTag = 0x172;
inline constexpr std::uint8_t kCmdVerEcdh = 6;

// What the A1 block of transfer types 2 and 3 carries.
struct A1Fields {
    std::uint32_t svrTime = 0;
    std::uint32_t uin = 0;
    std::uint32_t hostVersion = 0;
    std::uint32_t appid = 0;
    // None: the empty A2 field of type 3 (its length prefix alone).
    std::optional<std::span<const std::uint8_t>> a2;
    std::uint32_t role = 0;
    std::span<const std::uint8_t> guid;
    std::span<const std::uint8_t> data;
};

[[nodiscard]] Bytes buildA1Block(const A1Fields& fields);

// The payload of a send. With an ST signature (stKey set) every type but 2 carries the server time
// and the data under the ST key, type 2 the A1 block with the A2 signature under it; without one,
// every type but 3 carries the server time and the data in the clear, type 3 the A1 block with an
// empty A2. Nothing when it does not fit the payload area or the random source fails.
[[nodiscard]] std::optional<Bytes> buildPayload(std::int32_t tranType, const std::optional<TeaKeyView>& stKey,
                                                const A1Fields& fields, RandomSource& random);

struct BodyFields {
    std::uint8_t tranType = 0;
    std::uint32_t appid = 0;
    std::uint32_t role = 0;
    std::span<const std::uint8_t> stSig;
    // The ECDH-back signature of the extension; none: no extension.
    std::optional<std::span<const std::uint8_t>> ecdhBackSig;
    std::span<const std::uint8_t> payload;
};

// Nothing when a length does not fit its field.
[[nodiscard]] std::optional<Bytes> buildTransferBody(const BodyFields& fields);

// The wrapped body of the ECDH form: key mode 1 with the public key, the body under the share key;
// key mode 3 without a key, the body under the frame key. Nothing when the enciphered body does not
// fit the wrap area or a key is missing.
[[nodiscard]] std::optional<Bytes> wrapBody(bool ecdh, std::span<const std::uint8_t, 16> frameKey,
                                            std::span<const std::uint8_t> publicKey,
                                            std::span<const std::uint8_t> shareKey,
                                            std::span<const std::uint8_t> body, RandomSource& random);

// The plain form: the frame key and the body under it. Nothing when it does not fit.
[[nodiscard]] std::optional<Bytes> buildPlainFrame(const PloginPkgHead& head,
                                                   std::span<const std::uint8_t, 16> frameKey,
                                                   std::span<const std::uint8_t> body, RandomSource& random);
// The ECDH form around a wrapped body. Nothing when it does not fit the u16 length.
[[nodiscard]] std::optional<Bytes> buildEcdhFrame(const PloginPkgHead& head,
                                                  std::span<const std::uint8_t> wrapped);

// The reply after the 16-byte head (L - 16 bytes): the end byte, then the body deciphered under the
// frame key first, then under the share key. Nothing when the end byte is missing or no key opens it.
[[nodiscard]] std::optional<Bytes> decipherReply(std::span<const std::uint8_t> rest,
                                                 std::span<const std::uint8_t> frameKey,
                                                 std::span<const std::uint8_t> shareKey);

struct TransferReply {
    std::uint8_t code = 0;
    std::uint8_t subCmd = 0;
    // After the reserved bytes, as received.
    Bytes rawData;
    // Sub-commands 1 and 2: deciphered under the ST key; otherwise the raw data.
    Bytes data;
};

// Nothing when the body is too short for its fields or the data of sub-command 1 or 2 does not
// decipher.
[[nodiscard]] std::optional<TransferReply> parseReplyBody(std::span<const std::uint8_t> plain,
                                                          std::span<const std::uint8_t, 16> stKey);

// The value of TLV 0x172 in a list (u16 count, then tag, length, value); other records are
// skipped; a record that cannot be read ends the list.
[[nodiscard]] std::optional<Bytes> ecdhBackSigFrom(std::span<const std::uint8_t> data);

}  // namespace login::transfer
