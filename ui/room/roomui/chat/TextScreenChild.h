#pragma once
// The chat list as a child of the room screen. Main loop only.

#include "platform/Loop.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/ChatPort.h"
#include "roomui/chat/TextScreenController.h"
#include "roomui/panel/RoomScreen.h"

namespace roomui {

// The chat list as the room screen's child: its view is made when the screen places it.
class TextScreenChild final : public RoomScreenChild {
public:
    TextScreenChild(platform::Loop& loop, ChatPort& chat, ChatLineLayout& layout)
        : m_controller(loop, chat, layout) {}
    // The list takes the room's lines once its view is there (TextScreenController::viewWillAppear).
    void viewWillAppear(bool /*animated*/) override {}
    void onClosedView() override { m_controller.onClosedView(); }
    [[nodiscard]] TextScreenController& controller() { return m_controller; }

private:
    TextScreenController m_controller;
};

}  // namespace roomui
