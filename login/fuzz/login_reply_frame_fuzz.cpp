// Reply frames as the engine reads them: the 16-byte head, the body deciphered under the share key or
// the frame key, and the plain body with its containers (0x161 in place, 0x119 under the A1 key).
// The first byte picks whether the rest is a whole frame or an already plain body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "../tests/support/FixedPlatform.h"
#include "login/TeaCipher.h"
#include "login/protocol/PloginPkgHead.h"
#include "login/protocol/PloginReply.h"

namespace {

constexpr std::array<std::uint8_t, 16> kShareKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::array<std::uint8_t, 16> kFrameKey = {};
constexpr std::array<std::uint8_t, 16> kA1Key = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

void decode(std::span<const std::uint8_t> plain) {
    login::testing::FixedPlatformInfo platform;
    const login::testing::FixedWording wording;
    const login::PloginTlvFactory factory(platform, wording);
    if (auto reply = login::decodeReplyBody(plain, kA1Key, factory)) {
        for (const auto& staged : reply->records) {
            if (!staged.record ||
                (staged.container != 0 && staged.container != 0x119 && staged.container != 0x161)) {
                __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] & 1) {
        decode(input);
        return 0;
    }
    login::PloginPkgHead head;
    const auto length = login::readReplyHead(input.first(std::min<std::size_t>(input.size(), 16)), head);
    if (!length || input.size() < 16) {
        return 0;
    }
    if (*length < login::kMinReplyFrame) {
        __builtin_trap();
    }
    const auto rest = input.subspan(16, std::min<std::size_t>(input.size() - 16, *length - 16u));
    if (auto plain = login::decipherReplyBody(rest, kShareKey, kFrameKey)) {
        if (plain->size() > login::kTeaCipherArea) {
            __builtin_trap();
        }
        decode(*plain);
    }
    return 0;
}
