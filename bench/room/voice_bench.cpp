// The voice channel's body codec beside the bare work it wraps, in the same run:
// - hello and join payloads enciphered, packed, read back and deciphered, beside tea_encrypt +
//   tea_decrypt of the same two payloads;
// - a voice frame with a 200-byte packet built, framed, and a received one unframed and read,
//   beside copying the same 200 bytes into a datagram buffer and out again.
#include <benchmark/benchmark.h>

#include <cstring>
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
    // As the server sends it: no uin, sub-room, speaker, number, empty block, the packet.
    room::Bytes incoming = {0x02, 0x1F, 0x46, 0x01, 0x84, 0x00, 0x07, 0x31, 0x00, 0x00, 0x07, 0xD0,
                            0x00, 0x00, 0x4E, 0x21, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0xC8};
    incoming.insert(incoming.end(), packet.begin(), packet.end());
    incoming.push_back(0x03);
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

void BM_RefCopyDatagram200(benchmark::State& state) {
    const auto packet = packet200();
    for (auto _ : state) {
        std::vector<std::uint8_t> datagram(packet.size() + 23);
        std::memcpy(datagram.data() + 18, packet.data(), packet.size());
        benchmark::DoNotOptimize(datagram);
        std::vector<std::uint8_t> back(datagram.begin() + 18, datagram.begin() + 18 + 200);
        benchmark::DoNotOptimize(back);
    }
}

BENCHMARK(BM_VoiceServerHelloJoin)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefTeaHelloJoin)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VoiceFrame200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefCopyDatagram200)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("voice channel beside the bare work (goal: <= 1.3 ciphered, <= 2 voice)",
                                  {bench::cpuNanoseconds()});
    // The references are the bare part of the work (the cipher calls; the packet's copies), so the
    // ratios show what the packing and framing add; the rows say so.
    reporter.addPair("hello + join ciphered vs the cipher calls alone (less work)", "BM_VoiceServerHelloJoin",
                     "BM_RefTeaHelloJoin");
    reporter.addPair("voice frame, 200-byte packet, vs copying the 200 bytes in and out (less work)",
                     "BM_VoiceFrame200", "BM_RefCopyDatagram200");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
