#pragma once
// The window's steps that only a real X server shows (e2e.gui_talk_key, e2e.gui_leftovers): the
// server's own key events, with its auto-repeat, and the pixels it holds once the window drew.

#include <string>

#include "GuiClient.h"
#include "client/ClientServices.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// 10001 into the free room, its talk panel opened and ready and the window given the keyboard:
// "step talk-ready". The caller then holds Space on the X server and writes a line on standard input
// once the key is up; "step talk-key starts N ends M" says how often the microphone opened and
// closed in between.
void talkByHeldKey(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services);

// First the picture-code account's code sent by Return, under its wrong code's alert: the
// window's pixels on the X server against the same drawn afresh. Then 10001 into the video room:
// the window's pixels on the X server before the picture turns full
// screen and after it came back upright; then into the free room, where the tree's password
// sub-room refuses a wrong password with a toast: the pixels before the toast and after it went.
// One line for each, "step leftovers <what> none" or "step leftovers <what> <n> at <x>,<y> <w>x<h>"
// (the pixels that differ and their bounds); the pictures under the screens folder.
void leftoversOfFullScreenAndToast(kit::Shell& shell, app::GuiScreens& window,
                                   client::ClientServices& services, const std::string& screens);

}  // namespace guidriver
