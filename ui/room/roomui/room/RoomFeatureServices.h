#pragma once
// What the room's features install their children of the room screen from: built once from the
// window's UiServices with the room's ports, and shared by every room install. Everything here
// outlives the screens. Main loop only.

#include "kit/Geometry.h"
#include "roomui/current/RoomHeadLoader.h"

// Held by reference only: the features' own headers bring the types in full.
namespace platform {
class Loop;
class Random;
class WallClock;
}  // namespace platform

namespace kit {
class Dialogs;
class Navigator;
}  // namespace kit

namespace roomui {
class ChatPort;
class InterfaceManagerPort;
class SpeakServices;
class VideoServices;
class VoicePanelHost;
}  // namespace roomui

namespace roomui {

struct RoomFeatureServices {
    platform::Loop& loop;
    const platform::WallClock& wallClock;
    platform::Random& random;
    InterfaceManagerPort& ports;
    SpeakServices& speak;
    VideoServices& video;
    ChatPort& chat;
    // Where the panels open screens: the hall's stack, under which the room screen lies.
    kit::Navigator& navigator;
    kit::Dialogs& dialogs;
    // Shows the talk panel over the whole window.
    VoicePanelHost& voiceHost;
    // The window in points.
    kit::Size window;
    // The heads of the rooms, for the current-room panel over the lists.
    RoomHeadLoader roomHeads;
};

}  // namespace roomui
