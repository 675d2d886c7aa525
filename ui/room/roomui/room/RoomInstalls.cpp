#include "roomui/room/RoomInstalls.h"

#include <memory>
#include <utility>

#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "hall/HallInstalls.h"
#include "hall/lists/ListServices.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "ports/UiServices.h"
#include "roomui/chat/ChatInstall.h"
#include "roomui/chat/ChatPorts.h"
#include "roomui/modes/CurrentRoomInstall.h"
#include "roomui/modes/SpeakInstall.h"
#include "roomui/modes/SpeakPorts.h"
#include "roomui/room/RoomFeatureServices.h"
#include "roomui/room/RoomInstall.h"
#include "roomui/room/RoomPendingPorts.h"
#include "roomui/room/RoomPorts.h"
#include "roomui/subrooms/SubRoomInstall.h"
#include "roomui/subrooms/SubRoomPorts.h"
#include "roomui/video/VideoInstall.h"
#include "roomui/video/VideoPorts.h"

namespace roomui {

namespace {

// What the room's features share: the room screen's services with the children the features
// install, and the ports of the panels.
struct RoomParts {
    explicit RoomParts(const ports::UiServices& ui)
        : pending(ui.room),
          speak(ui.client, ui.heads),
          chat(ui.client),
          video(ui.client, ui.follows),
          features{ui.loop,
                   ui.wallClock,
                   ui.random,
                   ui.room,
                   speak,
                   video,
                   chat,
                   ui.lists,
                   ui.shell.dialogs(),
                   ui.voiceHost,
                   ui.window,
                   [&logos = ui.logos](std::uint32_t roomId, std::int32_t headSize, std::uint32_t stamp,
                                       std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) {
                       return logos.loadRoomHead(roomId, headSize, stamp, std::move(callback),
                                                 std::move(tag));
                   }},
          screens{ui.loop, ui.room, ui.shell, ui.wallClock, pending, &ui.client.notifications(), {}} {}
    ports::RoomPendingPorts pending;
    ports::SpeakPorts speak;
    ports::ChatPorts chat;
    ports::VideoPorts video;
    RoomFeatureServices features;
    RoomScreenServices screens;
};

RoomParts& roomParts(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    return registry.shared<RoomParts>(ui);
}

struct SubRoomParts {
    SubRoomParts(const ports::UiServices& ui, RoomParts& room)
        : ports(ui.client), screens{ui.loop,
                                    ui.room,
                                    ports,
                                    ports,
                                    ui.shell,
                                    ui.wallClock,
                                    ui.client.manager().environment().defaults,
                                    room.speak.heads()} {}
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

void installSpeakPanels(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    RoomParts& room = roomParts(registry, ui);
    installSpeakPanels(room.screens.children, room.features);
}

void installVideo(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    RoomParts& room = roomParts(registry, ui);
    installVideo(room.screens.children, room.features);
}

void installChat(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    RoomParts& room = roomParts(registry, ui);
    installChat(room.screens.children, room.features);
}

void installCurrentRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui) {
    installCurrentRoom(registry, hall::listServices(registry, ui), roomParts(registry, ui).features);
}

}  // namespace roomui
