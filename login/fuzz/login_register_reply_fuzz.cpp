// Registration replies: the first byte picks the command object, the rest is the reply. Selector
// 8 wraps the rest as the ciphered block of a get-account reply, so the block's own reader is
// reached; selector 9 reads the rest as an activation URL and an e-mail address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "../src/register/RegisterUrl.h"
#include "login/Md5.h"
#include "login/TeaCipher.h"
#include "login/register/RegisterCmd.h"

namespace {

// Feeds each input to a registration command that has first been asked to encode a request, so
// decoding runs on an object already in use. Randomness comes from this constant source, so a
// given input replays identically. Results of decoding are ignored, since refusing a malformed
// reply is a normal outcome; a crash or a cursor that overruns its reply counts as a finding.
class FixedSource final : public login::RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            b = 0x5A;
        }
        return true;
    }
};

// Selectors 8 and 9 are handled by the caller and don't arrive here. Larger ones wrap around: 10
// gives 10 % 8 = 2, hence RegisterCmd_0x2.
std::unique_ptr<login::RegisterCmd> make(std::uint8_t selector) {
    switch (selector % 8) {
        case 0:
            return std::make_unique<login::RegisterCmd_0x1>();
        case 1:
            return std::make_unique<login::RegisterCmd_0xa>();
        case 2:
            return std::make_unique<login::RegisterCmd_0x2>();
        case 3:
            return std::make_unique<login::RegisterCmd_0x3>();
        case 4:
            return std::make_unique<login::RegisterCmd_0x4>();
        case 5:
            return std::make_unique<login::RegisterCmd_0x5>();
        case 6:
            return std::make_unique<login::RegisterCmd_0x6>();
        default:
            return std::make_unique<login::RegisterCmd_0x7>();
    }
}

void decodeAll(login::RegisterCmd& cmd, std::span<const std::uint8_t> reply) {
    login::ReadCursor cur(reply);
    const std::size_t before = cur.remaining();
    (void)cmd.decode(cur);
    // Consuming more than was there at the start means a read went past the reply's end.
    if (cur.consumed() > before) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (selector == 9) {
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        (void)login::reg::parseActivationUrl(text);
        (void)login::reg::matchesEmailPattern(text);
        return 0;
    }
    // Declared ahead of the commands that receive it, so it is destroyed after them.
    FixedSource random;
    if (selector == 8) {
        login::RegisterCmd_0x6 cmd;
        cmd.setRandomSource(random);
        cmd.setTokenData({1});
        cmd.setMsgCode("123456");
        std::vector<std::uint8_t> request;
        // The cipher's size must fit the single length byte below; 238 leaves 17 bytes for what
        // encryption adds.
        if (cmd.encode(request) != 0 || rest.size() > 238) {
            return 0;
        }
        // Must be the same text as given to setMsgCode, or the block would not decipher.
        const auto key = login::md5_digest(login::asBytes("123456"));
        const auto cipher = login::tea_encrypt(rest, *key, random);
        std::vector<std::uint8_t> reply = {0x02, 0, 0, 0, 1,
                                           0,    6, 0, 0, static_cast<std::uint8_t>(cipher->size())};
        reply.insert(reply.end(), cipher->begin(), cipher->end());
        reply.insert(reply.end(), {0, 0, 0, 0x03});
        // The total is known only after the tail is appended. It goes in high byte first: a
        // 248-byte cipher makes 10 + 248 + 4 = 262, stored as 1, 6.
        reply[1] = static_cast<std::uint8_t>(reply.size() >> 8);
        reply[2] = static_cast<std::uint8_t>(reply.size());
        decodeAll(cmd, reply);
        return 0;
    }
    auto cmd = make(selector);
    cmd->setRandomSource(random);
    std::vector<std::uint8_t> request;
    (void)cmd->encode(request);
    // Decoded even when encoding failed, so no selector is skipped.
    decodeAll(*cmd, rest);
    return 0;
}
