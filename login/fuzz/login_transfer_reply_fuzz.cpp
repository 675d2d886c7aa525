// Transfer replies as the transport reads them: the 16-byte head, the rest deciphered under the
// frame key or the share key, the reply body with its sub-command data under the ST key, and the
// ECDH-back list. The first byte picks whether the rest is a whole frame or an already plain body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "login/protocol/PloginPkgHead.h"
#include "login/transfer/TransferCodec.h"

namespace {

constexpr std::array<std::uint8_t, 16> kFrameKey = {};
constexpr std::array<std::uint8_t, 16> kShareKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::array<std::uint8_t, 16> kStKey = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

void readBody(std::span<const std::uint8_t> plain) {
    if (auto reply = login::transfer::parseReplyBody(plain, kStKey)) {
        if (reply->rawData.size() > plain.size()) {
            __builtin_trap();
        }
        (void)login::transfer::ecdhBackSigFrom(reply->rawData);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        readBody(input);
        (void)login::transfer::ecdhBackSigFrom(input);
        return 0;
    }
    login::PloginPkgHead head = login::PloginPkgHead::initWithVer(8001, 0, 1);
    const auto length = login::readReplyHead(input.first(std::min<std::size_t>(input.size(), 16)), head);
    if (!length || input.size() < 16) {
        return 0;
    }
    const auto rest = input.subspan(16, std::min<std::size_t>(input.size() - 16, *length - 16));
    if (auto plain = login::transfer::decipherReply(rest, kFrameKey, kShareKey)) {
        readBody(*plain);
    }
    return 0;
}
