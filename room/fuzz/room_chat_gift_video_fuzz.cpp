// Chat, gift and video-state frames through a room's dispatch: 389, 390/32, 390/70, 390/60, 390/61,
// 390/74, 386/33, 409/3, 512/2, 535, 537 and 540, with the readers of the unrouted gift and
// live-video bodies.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Settings.h"
#include "platform/ManualLoop.h"
#include "platform/Reachability.h"
#include "room/Room.h"

namespace {

// Reports each send as successful and drops it, so code that sends a request carries on.
// Registration does nothing because the frame is handed to the room directly.
struct QuietChannel final : room::RoomChannel {
    void registDelegate(core::ServerDelegate*) override {}
    void unregistDelegate(core::ServerDelegate*) override {}
    bool sendData(std::span<const std::uint8_t>, std::uint16_t, std::uint8_t) override { return true; }
    bool sendDataWithExtra(std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::uint16_t,
                           std::uint8_t) override {
        return true;
    }
    [[nodiscard]] std::uint32_t getUin() const override { return 10001; }
};

// Gives no voice manager, so handlers run as they do without a voice session.
struct NoVoice final : room::VoiceSessionHost {
    core::IVoiceManager* voiceManager() override { return nullptr; }
    core::IVoiceManager* makeVoiceManager(std::uint32_t, std::uint32_t) override { return nullptr; }
};

struct Route {
    std::uint16_t command;
    std::uint8_t subcmd;
};
// The position in this table is what an input's first byte selects, so inserting or reordering
// rows changes what saved inputs exercise.
constexpr Route kRoutes[] = {{389, 1},  {390, 32}, {390, 70}, {390, 60}, {390, 61}, {390, 74},
                             {386, 33}, {409, 3},  {512, 2},  {535, 8},  {537, 1},  {537, 2},
                             {537, 3},  {537, 4},  {537, 7},  {540, 4},  {540, 5}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // These live across runs and outlast each run's room, which is built anew from them.
    static platform::ManualLoop loop;
    static QuietChannel channel;
    static NoVoice voice;
    static platform::FakeReachability reachability;
    static core::Config config("/nonexistent-fuzz-documents");
    static room::WwanAnswer wwan;
    room::Room room(
        room::RoomEnvironment{loop, channel, 10001, voice, reachability, config, wwan, {}, {}, {}}, 1000,
        2000);
    room.setCdnUrl(core::CdnUrlInfo{"http://cdn.test/", "/tail"});

    core::Message message;
    // Two extra values select the readers that have no route. With 17 routes the divisor is 19:
    // byte 17 gives the gift reader, 18 the live-video reader, and 19 wraps to the first route.
    const std::size_t which = data[0] % (std::size(kRoutes) + 2);
    message.payload.assign(data + 1, data + size);
    if (which == std::size(kRoutes)) {
        (void)room.onBroadcastGift(message);
    } else if (which == std::size(kRoutes) + 1) {
        (void)room.onBroadcastLiveVideo(message);
    } else {
        message.command = kRoutes[which].command;
        message.subcmd = kRoutes[which].subcmd;
        (void)room.onReceviceData(message);
    }
    (void)room.checkVideoNeedReconnect();
    // Runs what the frame queued while the room still exists, and leaves the static loop empty for
    // the next input.
    loop.runUntilIdle();
    return 0;
}
