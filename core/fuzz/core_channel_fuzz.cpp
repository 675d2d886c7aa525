// Received proxy and directory bodies: the proxy body with its cipher and the 403 step, and the
// directory reply, each driven through the frame driver and delivered. Proxy bodies come either as
// the input has them or with the input enciphered under the channel's key, so that what lies past
// the cipher (the 403 step, the hello reply, dispatch) is reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/DirServer.h"
#include "core/ProxyServer.h"
#include "login/TeaCipher.h"
#include "platform/Log.h"
#include "platform/ManualLoop.h"

namespace {

const core::SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Fixed padding: the same input makes the same frame.
struct ZeroRandom final : login::RandomSource {
    bool fill(std::span<std::uint8_t> out) override {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return true;
    }
};

// uin, key flag, client type, the sub-command (the first input byte), no reserved block, then the
// rest of the input enciphered behind its length.
std::vector<std::uint8_t> encipheredBody(std::span<const std::uint8_t> input) {
    static ZeroRandom zeros;
    std::vector<std::uint8_t> body{0, 0, 0x27, 0x11, 1, 0, 0, 0, 1};
    body.push_back(input.empty() ? 0 : input[0]);
    body.push_back(0);
    body.push_back(0);
    const auto cipher = login::tea_encrypt(input.empty() ? input : input.subspan(1), kKey, zeros)
                            .value_or(std::vector<std::uint8_t>{});
    body.push_back(static_cast<std::uint8_t>(cipher.size() >> 8));
    body.push_back(static_cast<std::uint8_t>(cipher.size()));
    body.insert(body.end(), cipher.begin(), cipher.end());
    return body;
}

struct Sink final : core::ServerDelegate {
    bool interested(std::uint32_t) override { return true; }
    bool onReceviceData(core::Message& message) override {
        total += message.payload.size() + message.extra.size() + message.reserved.size();
        return true;
    }
    std::size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::ManualLoop loop;
    static platform::NetworkService network;
    // Every input makes a new channel, whose first refused frame is logged: the lines are made and
    // dropped, so that the run is not spent writing them.
    static platform::ScopedLogSink quiet(
        [](platform::LogLevel level, std::string_view component, std::string_view message) {
            (void)platform::formatLogLine(level, component, message);
        },
        platform::LogLevel::debug);
    if (size < 2) {
        return 0;
    }
    // The first byte picks the channel (and for the proxy whether the rest is enciphered), the
    // second the command of a frame built around the rest, so that the body codecs see well-framed
    // bodies most of the time.
    const bool proxy = (data[0] & 1) != 0;
    std::vector<std::uint8_t> enciphered;
    std::span<const std::uint8_t> body(data + 2, size - 2);
    if (proxy && (data[0] & 2) != 0) {
        enciphered = encipheredBody(body);
        body = enciphered;
    }
    const std::uint16_t commands[] = {403, 12545, 378, 12804, 100};
    const std::uint16_t command = commands[data[1] % 5];
    std::vector<std::uint8_t> frame;
    const std::size_t length = body.size() + 10;
    if (length > 0xFFFF) {
        return 0;
    }
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.push_back(proxy ? 0x04 : 0x02);
    frame.push_back(0x1F);
    frame.push_back(0x46);
    frame.push_back(static_cast<std::uint8_t>(command >> 8));
    frame.push_back(static_cast<std::uint8_t>(command));
    frame.push_back(0);
    frame.push_back(0);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0x03);

    Sink sink;
    if (proxy) {
        core::ProxyServer channel(loop, network, kKey, 10001, {});
        channel.registDelegate(&sink);
        channel.driver().receive(frame);
        channel.driver().receive(std::span(data, size));  // and the raw bytes as a stream
        loop.runUntilIdle();
    } else {
        core::DirServer channel(loop, network, {}, kKey, 10001);
        channel.regiestDelegate(&sink);
        channel.driver().receive(frame);
        loop.runUntilIdle();
    }
    loop.runUntilIdle();
    return 0;
}
