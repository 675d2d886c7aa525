// Received proxy and directory bodies: the proxy body with its cipher and the 403 step, and the
// directory reply, each driven through the frame driver and delivered.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/DirServer.h"
#include "core/ProxyServer.h"
#include "platform/ManualLoop.h"

namespace {

const core::SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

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
    if (size < 2) {
        return 0;
    }
    // The first byte picks the channel, the second the command of a frame built around the rest,
    // so that the body codecs see well-framed bodies most of the time.
    const auto body = std::span(data + 2, size - 2);
    const bool proxy = (data[0] & 1) != 0;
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
