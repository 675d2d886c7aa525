// The voice channel's body codec beside references written here with plain code doing the same
// work, in the same run:
// - hello and join payloads enciphered, packed, read back and deciphered, beside tea_encrypt, the
//   body (sub-command, cipher length, cipher text) written into one buffer, read back with its
//   length checked, the cipher text copied out and tea_decrypt; tea_encrypt + tea_decrypt alone
//   run too, for scale only;
// - a voice frame with a 200-byte packet built and framed, and a received one unframed, handed to
//   the channel's consumer and read, beside the same datagram written field by field and the
//   received one checked (start, end, command, sub-command, each length against what is left) with
//   its packet copied out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "core/UdpProtocolDriver.h"
#include "login/TeaCipher.h"
#include "logintest/FixedRandom.h"
#include "platform/ManualLoop.h"
#include "room/VoiceServer.h"

namespace {

const std::vector<std::uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

login::MemSig stSig() {
    login::MemSig sig;
    sig.sig = std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44};
    sig.sigKey = kKey;
    return sig;
}

std::vector<room::Bytes> controlPayloads() {
    room::JoinFields join;
    join.subRoomId = 2000;
    join.sttype = 1;
    join.strsig = room::Bytes(64, 0xAB);
    join.bufKey = room::Bytes(16, 0xCD);
    return {room::buildHello(10001, 2000), *room::buildJoin(join)};
}

room::Bytes packet200() {
    room::Bytes packet(200);
    std::iota(packet.begin(), packet.end(), std::uint8_t{1});
    return packet;
}

// As the server sends a voice frame: no uin, sub-room, speaker, number, empty block, the packet.
room::Bytes incomingVoice(const room::Bytes& packet) {
    static constexpr std::uint8_t kHead[] = {0x02, 0x1F, 0x46, 0x01, 0x84, 0x00, 0x07, 0x31,
                                             0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x4E, 0x21,
                                             0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0xC8};
    room::Bytes incoming(std::size(kHead) + packet.size() + 1);
    std::copy(std::begin(kHead), std::end(kHead), incoming.begin());
    std::copy(packet.begin(), packet.end(), incoming.begin() + std::size(kHead));
    incoming.back() = 0x03;
    return incoming;
}

void BM_VoiceServerHelloJoin(benchmark::State& state) {
    platform::ManualLoop loop;
    platform::NetworkService network;
    login::testing::CountingRandom random;
    room::VoiceServer server(loop, loop, network, stSig(), 10001, nullptr, &random);
    const auto payloads = controlPayloads();
    const std::uint8_t subcmds[] = {room::voice_subcmd::kHello, room::voice_subcmd::kJoin};
    std::size_t read = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            core::Request request;
            request.subcmd = subcmds[i];
            request.payload = payloads[i];
            core::ByteArrayOutputStream out(server.length(request));
            server.pack(request, out);
            const core::Bytes body = out.take();
            core::ByteArrayInputStream in(body);
            core::Message message;
            if (server.unpack(in, message)) {
                read += message.payload.size();
            }
        }
    }
    if (read != state.iterations() * (payloads[0].size() + payloads[1].size())) {
        state.SkipWithError("a payload did not come back");
    }
}

void BM_RefTeaHelloJoin(benchmark::State& state) {
    login::testing::CountingRandom random;
    const auto payloads = controlPayloads();
    const std::span<const std::uint8_t, 16> key(kKey.data(), 16);
    for (auto _ : state) {
        for (const auto& plain : payloads) {
            auto cipher = login::tea_encrypt(plain, key, random);
            auto back = login::tea_decrypt(*cipher, key);
            benchmark::DoNotOptimize(back);
        }
    }
}

std::uint16_t be16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

std::uint8_t* putBe(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return at;
}

void BM_RefPlainHelloJoin(benchmark::State& state) {
    login::testing::CountingRandom random;
    const auto payloads = controlPayloads();
    const std::uint8_t subcmds[] = {room::voice_subcmd::kHello, room::voice_subcmd::kJoin};
    const std::span<const std::uint8_t, 16> key(kKey.data(), 16);
    std::size_t read = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            const auto cipher = login::tea_encrypt(payloads[i], key, random);
            room::Bytes body(cipher->size() + 3);
            body[0] = subcmds[i];
            putBe(body.data() + 1, static_cast<std::uint32_t>(cipher->size()), 2);
            std::memcpy(body.data() + 3, cipher->data(), cipher->size());
            benchmark::DoNotOptimize(body.data());
            if (body.size() < 3 || body[0] != subcmds[i]) {
                continue;
            }
            const std::size_t length = be16(body.data() + 1);
            if (length > body.size() - 3) {
                continue;
            }
            const room::Bytes back(body.begin() + 3, body.begin() + 3 + static_cast<std::ptrdiff_t>(length));
            if (const auto plain = login::tea_decrypt(back, key)) {
                read += plain->size();
            }
        }
    }
    if (read != state.iterations() * (payloads[0].size() + payloads[1].size())) {
        state.SkipWithError("a payload did not come back");
    }
}

// Takes a delivered voice frame as the voice session does: the fields read where they lie, the
// packet copied out for the session's loop.
struct VoiceReader final : core::ServerDelegate {
    std::size_t read = 0;
    bool interested(std::uint32_t command) override { return command == room::kVoiceCommand; }
    bool onReceviceData(core::Message& message) override {
        return onReceiveDataInPlace(core::MessageView::of(message));
    }
    bool onReceiveDataInPlace(const core::MessageView& message) override {
        if (message.subcmd == room::voice_subcmd::kVoice) {
            if (auto voice = room::readVoice(message.payload)) {
                read += voice->packet.size();
            }
        }
        return true;
    }
};

void BM_VoiceFrame200(benchmark::State& state) {
    platform::ManualLoop loop;
    platform::NetworkService network;
    room::VoiceServer server(loop, loop, network, stSig(), 10001, nullptr);
    core::UdpProtocolDriver driver(loop, network, &server);
    const auto packet = packet200();
    const room::Bytes incoming = incomingVoice(packet);
    // The sender's side as VoiceServer::sendVoice lays it out: the payload names the sub-room and is
    // the same for every frame of a room, so it is built once; the packet goes behind its length
    // straight into the datagram, with no record in between.
    const room::Bytes payload = room::buildVoice(2000);
    const std::uint8_t subcmd[] = {room::voice_subcmd::kVoice};
    // The receiver's side as the driver takes a received datagram: the frame read where it lies and
    // handed to the channel, which gives it to its consumer; the packet is copied once, out of the
    // datagram.
    VoiceReader reader;
    server.registDelegate(&reader);
    core::MessageView message;
    for (auto _ : state) {
        const std::uint8_t length[] = {static_cast<std::uint8_t>(packet.size() >> 8),
                                       static_cast<std::uint8_t>(packet.size())};
        const core::FramePart body[] = {subcmd, payload, length, packet};
        auto datagram = driver.packParts(room::kVoiceCommand, 10001, true, body);
        benchmark::DoNotOptimize(datagram);
        if (driver.unpackInPlace(incoming, message) == 0) {
            server.onReceiveInPlace(message);
        }
    }
    if (reader.read != state.iterations() * packet.size()) {
        state.SkipWithError("the packet did not come back");
    }
}

void BM_RefPlainVoiceFrame200(benchmark::State& state) {
    const auto packet = packet200();
    const room::Bytes incoming = incomingVoice(packet);
    const room::Bytes payload = room::buildVoice(2000);
    constexpr std::uint16_t kVersion = 0x1F46;  // as the incoming frame carries
    std::uint16_t sequence = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        // The head (start byte, version, command, sequence, uin), the body's parts, the end byte.
        room::Bytes datagram(12 + 1 + payload.size() + 2 + packet.size());
        std::uint8_t* at = datagram.data();
        *at++ = room::kVoiceStartByte;
        at = putBe(at, kVersion, 2);
        at = putBe(at, room::kVoiceCommand, 2);
        at = putBe(at, ++sequence, 2);
        at = putBe(at, 10001, 4);
        *at++ = room::voice_subcmd::kVoice;
        std::memcpy(at, payload.data(), payload.size());
        at += payload.size();
        at = putBe(at, static_cast<std::uint32_t>(packet.size()), 2);
        std::memcpy(at, packet.data(), packet.size());
        at += packet.size();
        *at = 0x03;
        benchmark::DoNotOptimize(datagram.data());

        // The received frame: start and end bytes, command and sub-command, then sub-room, speaker
        // and number, the empty block and the packet, each length checked against what is left.
        const std::uint8_t* in = incoming.data();
        std::size_t left = incoming.size();
        if (left < 8 || in[0] != room::kVoiceStartByte || in[left - 1] != 0x03) {
            continue;
        }
        benchmark::DoNotOptimize(be16(in + 1));
        benchmark::DoNotOptimize(be16(in + 5));
        if (be16(in + 3) != room::kVoiceCommand || in[7] != room::voice_subcmd::kVoice) {
            continue;
        }
        in += 8;
        left -= 9;
        if (left < 13 || in[12] > left - 13) {
            continue;
        }
        benchmark::DoNotOptimize(in[0] + in[4] + in[8]);
        const std::size_t block = in[12];
        in += 13 + block;
        left -= 13 + block;
        if (left < 2 || be16(in) > left - 2) {
            continue;
        }
        const room::Bytes voice(in + 2, in + 2 + be16(in));
        read += voice.size();
    }
    if (read != state.iterations() * packet.size()) {
        state.SkipWithError("the packet did not come back");
    }
}

BENCHMARK(BM_VoiceServerHelloJoin)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefPlainHelloJoin)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefTeaHelloJoin)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VoiceFrame200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefPlainVoiceFrame200)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "voice channel beside plain code doing the same work (goal: <= 1.3 ciphered, <= 2 voice)",
        {bench::cpuNanoseconds()});
    reporter.addPair("hello + join ciphered vs plain code doing the same", "BM_VoiceServerHelloJoin",
                     "BM_RefPlainHelloJoin");
    reporter.addPair("voice frame, 200-byte packet, vs plain code doing the same", "BM_VoiceFrame200",
                     "BM_RefPlainVoiceFrame200");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
