#include "roomui/room/RoomInstalls.h"

#include <any>
#include <cstdint>
#include <memory>
#include <utility>

#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "hall/HallInstalls.h"
#include "hall/lists/ListServices.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "ports/UiServices.h"
#include "roomui/chat/ChatPorts.h"
#include "roomui/chat/ChatSet.h"
#include "roomui/chat/ChatViews.h"
#include "roomui/common/RoomPorts.h"
#include "roomui/common/SpeakPorts.h"
#include "roomui/current/CurrentRoomInstall.h"
#include "roomui/free/FreeModeSet.h"
#include "roomui/free/FreeModeViews.h"
#include "roomui/menu/SubRoomInstall.h"
#include "roomui/menu/SubRoomPorts.h"
#include "roomui/micorder/MicOrderModeSet.h"
#include "roomui/micorder/MicOrderModeViews.h"
#include "roomui/room/RoomInstall.h"
#include "roomui/room/RoomPendingPorts.h"
#include "roomui/video/VideoModeSet.h"
#include "roomui/video/VideoModeViews.h"
#include "roomui/video/VideoPorts.h"

namespace roomui {

namespace {

// The room heads from the one cache the lists fill, so a screen finds the head a list fetched.
RoomHeadLoader roomHeadsOf(hall::CachedListLogos& logos) {
    return [&logos](std::uint32_t roomId, std::int32_t headSize, std::uint32_t stamp,
                    std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) {
        return logos.loadRoomHead(roomId, headSize, stamp, std::move(callback), std::move(tag));
    };
}

// What the room's installs share: the ports the room's screens and children speak through, the sets
// of the room's modes and of its chat with the window's views, and the room screen's services.
struct RoomParts {
    explicit RoomParts(const ports::UiServices& ui)
        : pending(ui.room, ui.client.manager()),
          speak(ui.client, ui.heads, &ui.codec),
          chat(ui.client),
          video(ui.client, ui.follows),
          free({{ui.loop, ui.room, speak, ui.lists, ui.wallClock},
                {ui.loop, ui.room, speak, ui.shell.dialogs(), ui.voiceHost, ui.random}},
               freeModeViews),
          micOrder({{ui.loop, ui.room, speak},
                    {ui.loop, ui.room, speak, ui.shell.dialogs(), ui.voiceHost, ui.random}},
                   micOrderModeViews),
          // The video panel lies under the room screen's own 44-point bar.
          videoMode({ui.loop, ui.room, video, ui.shell.dialogs(), plainTextSize, ui.window, {0, 44}},
                    videoModeViews),
          chatSet({ui.loop, chat, ui.room}, chatViews()),
          screens{ui.loop,
                  ui.room,
                  ui.shell,
                  ui.wallClock,
                  pending,
                  &ui.client.notifications(),
                  {free, micOrder, videoMode, chatSet}} {}
    ports::RoomPendingPorts pending;
    ports::SpeakPorts speak;
    ports::ChatPorts chat;
    ports::VideoPorts video;
    FreeModeSet free;
    MicOrderModeSet micOrder;
    VideoModeSet videoMode;
    ChatSet chatSet;
    RoomScreenServices screens;
};

RoomParts& roomParts(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    return registry.shared<RoomParts>(ui);
}

struct SubRoomParts {
    SubRoomParts(const ports::UiServices& ui, RoomParts& room)
        : ports(ui.client),
          screens{ui.loop,
                  ui.room,
                  ports,
                  ports,
                  ui.shell,
                  ui.wallClock,
                  ui.client.manager().environment().defaults,
                  room.speak.heads(),
                  roomHeadsOf(ui.logos)} {}
    ports::SubRoomPorts ports;
    SubRoomScreenServices screens;
};

}  // namespace

void installRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installRoom(registry, roomParts(registry, ui).screens);
}

void installSubRooms(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    RoomParts& room = roomParts(registry, ui);
    auto& subRooms = registry.shared<SubRoomParts>(ui, room);
    // The room menu opens the sub-room screens.
    room.screens.subRooms = &subRooms.screens;
    installSubRooms(registry, subRooms.screens);
}

void installCurrentRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installCurrentRoom(registry, hall::listServices(registry, ui),
                       {ui.loop, ui.room, ui.lists, ui.random, roomHeadsOf(ui.logos)});
}

}  // namespace roomui
