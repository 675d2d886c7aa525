#pragma once
// What every feature installs its screens from: the client's services and settings, the window,
// and the pieces the features share (one image loader and its caches, one room port). Built once
// by the application, after the shell and before the installs; everything outlives the screens.
// Main loop only.

#include "kit/Events.h"
#include "kit/Geometry.h"

namespace client {
class ClientServices;
struct ClientSettings;
}  // namespace client

namespace platform {
class Loop;
class Random;
class UrlOpener;
class WallClock;
}  // namespace platform

namespace kit {
class AsyncImageLoader;
class ImageCodec;
class Navigator;
class Shell;
class UserHeadCacheManager;
}  // namespace kit

namespace hall {
class AppControl;
class CachedListLogos;
class HeadPicker;
struct AnchorFollow;
struct ScreenSettings;
}  // namespace hall

namespace roomui {
class VoicePanelHost;
}  // namespace roomui

namespace ports {

class RoomPorts;

struct UiServices {
    platform::Loop& loop;
    const platform::WallClock& wallClock;
    platform::Random& random;
    client::ClientServices& client;
    const client::ClientSettings& settings;
    // The hosts, pages and upload address the hall's screens reach.
    const hall::ScreenSettings& addresses;
    // The window: its stack, its layers and its dialogs.
    kit::Shell& shell;
    // Where the list screens and the room's panels push: the hall's stack while it is shown, under
    // which the room screen lies.
    kit::Navigator& lists;
    // The window in points.
    kit::Size window;
    kit::ImageCodec& codec;
    kit::AsyncImageLoader& loader;
    // The room heads and recommendation logos, and the user heads, each cached once for all.
    hall::CachedListLogos& logos;
    kit::UserHeadCacheManager& heads;
    // The room the screens and panels ask about, one for all.
    RoomPorts& room;
    // Opens the schemes a handler is registered for.
    platform::UrlOpener& urls;
    // The desktop's side: links in the browser, a new head's file.
    hall::AppControl& app;
    hall::HeadPicker& headPicker;
    // Shows the talk panel over the whole window.
    roomui::VoicePanelHost& voiceHost;
    // The anchors followed in the video room, for the personal centre's list.
    kit::Events<hall::AnchorFollow>& follows;
};

}  // namespace ports
