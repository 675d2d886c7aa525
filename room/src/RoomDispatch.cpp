/*
 * Decides which handler of the room gets a message from the proxy channel. onReceviceData first
 * picks out the broadcasts, the multi-broadcast, the 541 replies and the 512 replies by command
 * alone, then looks up other claimed commands by command and sub-command in the tables of the
 * routes namespace. Broadcasts are looked up by sub-command only. A multi-broadcast is unpacked
 * into ordinary 390 messages that take the same path as single ones. The returned bool tells the
 * caller whether the room consumed the message, not whether its content could be used.
 */
#include <algorithm>
#include <array>

#include "RoomRoutes.h"
#include "RoomWire.h"
#include "room/Room.h"

namespace room {

namespace {

using routes::BroadcastRoute;
using routes::CommandRoute;

constexpr std::uint16_t kBroadcastCommand = 390;
constexpr std::uint16_t kMultiBroadcastCommand = 403;
constexpr std::uint8_t kMultiBroadcastSubcmd = 42;
constexpr std::uint16_t kLumoCommand = 541;
// Its replies say what they are in their envelope, whatever sub-command their frame carries.
constexpr std::uint16_t kVideoStateCommand = 512;

// Every command the room claims on the proxy channel.
constexpr std::array<std::uint16_t, 13> kClaimedCommands = {386, 387, 389, 390, 391, 394, 403,
                                                            409, 512, 535, 537, 540, 541};
// Broadcasts the room takes and drops.
constexpr std::array<std::uint8_t, 5> kIgnoredBroadcasts = {1, 15, 38, 48, 246};

// The tables hold functions instead of rows, so each feature file keeps its own rows. The first
// matching row wins, so a pair listed twice would reach only the earlier handler.
constexpr routes::CommandTable kCommandTables[] = {
    &routes::stateCommands, &routes::memberCommands, &routes::micCommands,
    &routes::chatCommands,  &routes::giftCommands,   &routes::videoCommands,
};
constexpr routes::BroadcastTable kBroadcastTables[] = {
    &routes::stateBroadcasts, &routes::memberBroadcasts, &routes::micBroadcasts,
    &routes::chatBroadcasts,  &routes::videoBroadcasts,
};

// The entries are widened to 32 bits for the comparison, so 65922 (65536 + 386) does not pass for
// 386.
bool isClaimedCommand(std::uint32_t command) {
    return std::find(kClaimedCommands.begin(), kClaimedCommands.end(), command) != kClaimedCommands.end();
}

}  // namespace

bool Room::interested(std::uint32_t command) {
    return isClaimedCommand(command);
}

bool Room::onReceviceData(core::Message& message) {
    switch (message.command) {
        case kBroadcastCommand:
            return onRoomBroadcast(message);
        case kMultiBroadcastCommand:
            return onMultiBroadcast(message);
        case kLumoCommand:
            return onLumo(message);
        case kVideoStateCommand:
            return onRoomVideoState(message);
        default:
            break;
    }
    if (!isClaimedCommand(message.command)) {
        return false;
    }
    for (const routes::CommandTable table : kCommandTables) {
        for (const CommandRoute& route : table()) {
            if (route.command == message.command && route.subcmd == message.subcmd) {
                return (this->*route.handler)(message);
            }
        }
    }
    return true;  // a claimed command's unknown sub-command is dropped
}

bool Room::onRoomBroadcast(const core::Message& message) {
    // An ignored sub-command such as 15 answers true and counts as consumed, while one found in no
    // table answers false.
    if (std::find(kIgnoredBroadcasts.begin(), kIgnoredBroadcasts.end(), message.subcmd) !=
        kIgnoredBroadcasts.end()) {
        return true;
    }
    for (const routes::BroadcastTable table : kBroadcastTables) {
        for (const BroadcastRoute& route : table()) {
            if (route.subcmd == message.subcmd) {
                return (this->*route.handler)(message);
            }
        }
    }
    return false;  // not for the room
}

bool Room::onMultiBroadcast(const core::Message& message) {
    if (message.subcmd != kMultiBroadcastSubcmd) {
        return false;
    }
    const auto items = wire::unpackMultiBroadcast(message.payload);
    if (!items) {
        return true;  // dropped whole
    }
    bool consumed = true;
    for (const core::Message& item : *items) {
        // The handler stands left of && so that it runs for every item. With the operands swapped,
        // a first false would skip the rest: results of true, false, true still run three handlers
        // and answer false.
        consumed = onRoomBroadcast(item) && consumed;
    }
    return consumed;
}

bool Room::onLumo(const core::Message& message) {
    if (message.subcmd != 10) {
        return true;
    }
    wire::Reader in(message.payload);
    // Two numbers are read only to reach the balance behind them. A payload that ends early leaves
    // the reader not ok, and the delegate is not called.
    in.u32();
    in.u32();
    const std::uint32_t balance = in.u32();
    if (in.ok() && m_delegate != nullptr) {
        m_delegate->onQueryLumoBanlance(balance);
    }
    return true;
}

void swapUtf16Bytes(std::span<std::uint8_t> bytes) {
    // Testing k + 1 leaves an odd last byte alone and copes with an empty span, where size() - 1
    // would wrap around. Five bytes swap 0 with 1 and 2 with 3, and byte 4 stays.
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        std::swap(bytes[k], bytes[k + 1]);
    }
}

std::optional<std::vector<core::Message>> wire::unpackMultiBroadcast(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    in.u8();  // the sub-command again
    const std::uint16_t count = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    std::vector<core::Message> items;
    items.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto item = in.wlen();
        // An empty item has no sub-command byte to take, so item[0] below relies on this test. One
        // bad item discards the items already read as well.
        if (!in.ok() || item.empty()) {
            return std::nullopt;
        }
        core::Message broadcast;
        broadcast.command = kBroadcastCommand;
        // The first byte is the sub-command and the rest the payload: an item of 32, 1, 2 becomes
        // 390/32 with payload 1, 2.
        broadcast.subcmd = item[0];
        broadcast.payload.assign(item.begin() + 1, item.end());
        items.push_back(std::move(broadcast));
    }
    return items;
}

}  // namespace room
