#pragma once
// Registers the voice rooms' children with the room screen's table: the free-speech and mic-order
// panels and their action bars, each made with its view loaded. Main loop only.

#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "roomui/modes/FreeModeController.h"
#include "roomui/modes/SpeakServices.h"
#include "roomui/modes/VoiceController.h"
#include "roomui/room/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

// Everything here outlives the table the children are registered with.
struct SpeakPanelsEnvironment {
    platform::Loop& loop;
    InterfaceManagerPort& services;
    SpeakServices& speak;
    kit::Navigator& navigator;
    kit::Dialogs& dialogs;
    VoicePanelHost& voiceHost;
    platform::Random& random;
    const platform::WallClock& wallClock;
    TextSizer sizer = plainTextSize;
};

void registerSpeakPanels(RoomChildRegistry& registry, const SpeakPanelsEnvironment& environment);

}  // namespace roomui
