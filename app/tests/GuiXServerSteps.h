#pragma once
// The window's steps that only a real X server shows (e2e.gui_talk_key): the server's own key
// events, with its auto-repeat.

#include "GuiClient.h"
#include "client/ClientServices.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// 10001 into the free room, its talk panel opened and ready and the window given the keyboard:
// "step talk-ready". The caller then holds Space on the X server and writes a line on standard input
// once the key is up; "step talk-key starts N ends M" says how often the microphone opened and
// closed in between.
void talkByHeldKey(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services);

}  // namespace guidriver
