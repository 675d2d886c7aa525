#pragma once
// Decoding of a deciphered login reply body: u16 sub-command, u8 reply code, then a TLV list whose
// containers (0x161 as a plain inner list, 0x119 enciphered under the A1 key) are opened. Pure: the
// records come back staged, in order, for the engine to file once the whole reply has decoded.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "login/PloginTlv.h"
#include "login/PloginTlvFactory.h"

namespace login {

struct StagedTlv {
    std::unique_ptr<PloginTlv> record;
    // 0 for a record of the reply's own list, else the tag of the container it came in.
    std::uint16_t container = 0;
};

struct DecodedReply {
    std::uint16_t subCmd = 0;
    std::uint8_t cReplyCode = 0;
    std::vector<StagedTlv> records;
};

// Empty when the sub-command or the code is missing, a record does not decode, a container does not
// open, or record 0x183 holds fewer than the 8 bytes of its uin. Bytes after the last record are
// ignored.
[[nodiscard]] std::optional<DecodedReply> decodeReplyBody(std::span<const std::uint8_t> plain,
                                                          std::span<const std::uint8_t> a1Key,
                                                          const PloginTlvFactory& factory);

}  // namespace login
