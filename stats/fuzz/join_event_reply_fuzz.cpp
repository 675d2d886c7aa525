// The report server's answer to a join-event report, over a loopback connection: any bytes, in
// pieces of any size, then the server closes or falls silent. Only a whole two-byte reply whose
// second byte is zero takes the reported counts off. Input: the piece size (0: all at once), a byte
// whose low bit keeps the connection open until the reply time-out, then the reply.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>

#include "peers/TcpPeer.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"
#include "stats/JoinEventReport.h"

namespace {

using namespace std::chrono_literals;

struct Rig {
    // Runs the loop while the socket's events arrive from the network.
    bool runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            loop.runUntilIdle();
            (void)loop.runUntil(done, 5ms);
        }
        return done();
    }
    std::array<std::int32_t, stats::JoinEventReport::kSentCounters> reported() const {
        std::array<std::int32_t, stats::JoinEventReport::kSentCounters> out{};
        const auto all = report.counters();
        std::copy_n(all.begin(), out.size(), out.begin());
        return out;
    }

    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::NetworkService network{platform::NetworkService::Options{&resolver, {}}};
    peers::TcpPeer peer;
    std::size_t connections = 0;
    stats::JoinEventReport report{loop, network, [] { return 20000U; },
                                  stats::JoinEventReport::Settings{"127.0.0.1", peer.port(), 10s, 10s}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    if (size < 2) {
        return 0;
    }
    const std::size_t chunk = data[0];
    const bool keepOpen = (data[1] & 1U) != 0;
    const std::span<const std::uint8_t> reply(data + 2, size - 2);

    rig.report.reportEvent(0);
    rig.report.reportEvent(4, 2);
    const auto before = rig.reported();
    rig.report.reportToServer();
    ++rig.connections;
    if (!rig.peer.waitForConnections(rig.connections) ||
        !rig.runUntil([] { return rig.peer.received().size() >= 44; })) {
        std::abort();
    }
    if (!reply.empty() && !rig.peer.send(reply, chunk)) {
        std::abort();
    }
    if (!keepOpen) {
        rig.peer.closeConnection();
    }
    // A server that falls silent leaves the report at its read's time-out; a read that got a part
    // of the reply waits its own.
    for (int i = 0; i < 1000 && rig.report.busy(); ++i) {
        (void)rig.loop.runUntil([] { return !rig.report.busy(); }, 10ms);
        if (keepOpen && rig.report.busy()) {
            rig.loop.advance(10s);
        }
    }
    if (rig.report.busy()) {
        std::abort();
    }
    const auto after = rig.reported();
    const bool confirms = reply.size() >= 2 && reply[1] == 0;
    if (after != before && (!confirms || after != decltype(after){})) {
        std::abort();
    }
    return 0;
}
