// Received voice-server datagrams through the UDP frame driver and the voice channel's body codec,
// read in place or into a record, then the payload reader of their sub-command. A body read in
// place must read as unpack() reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "login/TeaCipher.h"
#include "platform/ManualLoop.h"
#include "room/VoiceServer.h"

namespace {

const std::vector<std::uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class FixedRandom final : public login::RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            b = 0x5A;
        }
        return true;
    }
};

std::size_t readAll(std::uint8_t subcmd, room::ByteView p) {
    using namespace room;
    switch (subcmd) {
        case voice_subcmd::kHello:
            return readHelloReply(p).has_value();
        case voice_subcmd::kJoin:
            return readJoinReply(p).has_value();
        case voice_subcmd::kVoice:
            return readVoice(p).has_value();
        case voice_subcmd::kEndOfSpeech:
            return readEndOfSpeech(p).has_value();
        case voice_subcmd::kRetransmitReply:
            return readRetransmitReply(p).has_value();
        case voice_subcmd::kOldVoice:
            return readOldVoice(p).has_value();
        case voice_subcmd::kProbe:
            return readProbeReply(p).has_value();
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::ManualLoop loop;
    static platform::NetworkService network;
    static FixedRandom random;
    static login::MemSig st = [] {
        login::MemSig sig;
        sig.sigKey = kKey;
        sig.sig = std::vector<std::uint8_t>{1, 2};
        return sig;
    }();
    static room::VoiceServer server(loop, loop, network, st, 10001, nullptr, &random);
    static core::UdpProtocolDriver driver(loop, network, &server);
    if (size < 2) {
        return 0;
    }
    // Bit 0 of the first byte: the rest is the datagram as it stands. Otherwise the second byte is a
    // sub-command and the rest its body, enciphered under the key when bit 1 is set, so that the
    // readers see well-framed and well-ciphered payloads most of the time.
    std::vector<std::uint8_t> datagram;
    const auto rest = std::span(data + 2, size - 2);
    if ((data[0] & 1) != 0) {
        datagram.assign(data + 1, data + size);
    } else {
        datagram = {0x02, 0x1F, 0x46, 0x01, 0x84, 0x00, 0x00, data[1]};
        if ((data[0] & 2) != 0) {
            auto cipher =
                login::tea_encrypt(rest, std::span<const std::uint8_t, 16>(kKey.data(), 16), random);
            if (cipher) {
                datagram.push_back(static_cast<std::uint8_t>(cipher->size() >> 8));
                datagram.push_back(static_cast<std::uint8_t>(cipher->size()));
                datagram.insert(datagram.end(), cipher->begin(), cipher->end());
            }
        } else {
            datagram.insert(datagram.end(), rest.begin(), rest.end());
        }
        datagram.push_back(0x03);
    }
    core::MessageView view;
    const int inPlace = driver.unpackInPlace(datagram, view);
    const auto message = driver.unpack(datagram);
    volatile std::size_t sink = 0;
    if (inPlace == 0) {
        if (!message || message->subcmd != view.subcmd ||
            !std::ranges::equal(message->payload, view.payload) || !message->extra.empty() ||
            !view.extra.empty()) {
            __builtin_trap();
        }
        sink = readAll(view.subcmd, view.payload);
    } else if (message) {
        sink = readAll(message->subcmd, message->payload);
    }
    (void)sink;
    return 0;
}
