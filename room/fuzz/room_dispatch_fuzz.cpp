// A room session fed one proxy frame of any command, sub-command and payload, offered the way the
// proxy channel offers it: to the host-list service, then to the room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Settings.h"
#include "platform/ManualLoop.h"
#include "platform/Reachability.h"
#include "room/Room.h"

namespace {

using namespace room;

// Records delegates in order of registration, which is the order in which the frame is offered to
// them.
struct FuzzChannel final : RoomChannel {
    std::vector<core::ServerDelegate*> delegates;
    void registDelegate(core::ServerDelegate* d) override {
        // A delegate registered twice keeps one entry, so it isn't offered the same frame twice.
        if (std::find(delegates.begin(), delegates.end(), d) == delegates.end()) {
            delegates.push_back(d);
        }
    }
    // Removing a delegate that isn't in the list changes nothing.
    void unregistDelegate(core::ServerDelegate* d) override {
        delegates.erase(std::remove(delegates.begin(), delegates.end(), d), delegates.end());
    }
    bool sendData(std::span<const std::uint8_t>, std::uint16_t, std::uint8_t) override { return true; }
    bool sendDataWithExtra(std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::uint16_t,
                           std::uint8_t) override {
        return true;
    }
    std::uint32_t getUin() const override { return 10001; }
};

struct FuzzVoice final : core::IVoiceManager {
    void exitFromVoiceServer() override {}
    void onChangeModeOrCodec() override {}
};

// Hands out the same manager whether one is asked for or made, so handlers find a voice session in
// place.
struct FuzzVoiceHost final : VoiceSessionHost {
    FuzzVoice voice;
    core::IVoiceManager* voiceManager() override { return &voice; }
    core::IVoiceManager* makeVoiceManager(std::uint32_t, std::uint32_t) override { return &voice; }
};

// Answers every callback, so that every handler runs to its end.
struct FuzzScreens final : RoomSessionDelegate,
                           MicDelegate,
                           RoomChangeDelegate,
                           MemberDelegate,
                           RoomSessionExDelegate {
    // Collects something from the callbacks' arguments, so that the values are really read.
    // Negative modes convert to large unsigned values and the sum may wrap, which is well defined.
    std::size_t seen = 0;
    void onQueryLumoBanlance(std::uint32_t b) override { seen += b; }
    void onSpeakModeChange(std::int32_t m) override { seen += static_cast<std::size_t>(m); }
    void onCodecAbilityChange(std::int32_t c) override { seen += static_cast<std::size_t>(c); }
    void onBroadcastJoinRoom(std::uint32_t count, const RoomMemberInfo* member) override {
        // A null member counts as 0, as does a missing nickname.
        seen += count + (member != nullptr ? member->nickname.value_or("").size() : 0);
    }
    void onBroadcastExitRoom(std::uint32_t count, std::uint32_t) override { seen += count; }
    void onKickOut(std::uint8_t reason, const std::string& message) override {
        seen += reason + message.size();
    }
    void onQueryMicOrderList(std::int32_t, std::uint32_t, std::int32_t, std::int32_t,
                             const std::vector<MicUserInfo>* list, std::uint32_t) override {
        seen += list != nullptr ? list->size() : 0;
    }
};

// The first input byte picks an entry modulo 13, so byte 14 gives 387. The sub-command is taken
// unreduced from the second byte, so unknown ones are tried too.
constexpr std::uint16_t kCommands[] = {386, 387, 389, 390, 391, 394, 403, 409, 512, 535, 537, 540, 541};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Everything the room is given is declared before it, so it is destroyed after the room, whose
    // destructor can still reach the channel and the loop.
    platform::ManualLoop loop;
    FuzzChannel channel;
    FuzzVoiceHost voice;
    platform::FakeReachability reachability;
    core::Config config("/nonexistent-fuzz-documents");
    WwanAnswer wwan;
    FuzzScreens screens;
    Room room(RoomEnvironment{loop, channel, 10001, voice, reachability, config, wwan, {}, {}, {}}, 1000,
              2000);
    // The channel's list fills only through registDelegate, so attaching has to come before the
    // frame is offered.
    room.attach();
    room.setDelegate(&screens);
    room.setMicDelegate(&screens);
    room.setRoomChangeDelegate(&screens);
    room.setMemberDelegate(&screens);
    room.setRoomSessionExDelegate(&screens);
    RoomMemberInfo own;
    // The same number that the channel and the environment give, so this record stands for the
    // session's own user.
    own.uin = 10001;
    own.usertype = 6;
    room.setMine(own);

    core::Message message;
    message.command = kCommands[data[0] % std::size(kCommands)];
    message.subcmd = data[1];
    message.payload.assign(data + 2, data + size);
    // Iterates over a copy, because a handler may register or unregister delegates and so
    // invalidate iterators into the channel's own list.
    for (core::ServerDelegate* delegate : std::vector<core::ServerDelegate*>(channel.delegates)) {
        // The first delegate that takes the frame ends the offering; one that is interested but
        // returns false passes it on.
        if (delegate->interested(message.command) && delegate->onReceviceData(message)) {
            break;
        }
    }
    // The volatile store keeps the compiler from discarding the sum and the reads behind it.
    volatile std::size_t sink = screens.seen + static_cast<std::size_t>(room.checkAudioState());
    (void)sink;
    return 0;
}
