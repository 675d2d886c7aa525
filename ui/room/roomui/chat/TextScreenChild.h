#pragma once
// The chat list as a child of the room screen. Main loop only.

#include <memory>
#include <string_view>

#include "platform/Loop.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/ChatPort.h"
#include "roomui/chat/TextScreenController.h"
#include "roomui/room/RoomChildVisitor.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

// The chat list as the room screen's child: its view is made when the screen places it.
class TextScreenChild final : public RoomChild, public std::enable_shared_from_this<TextScreenChild> {
public:
    TextScreenChild(platform::Loop& loop, ChatPort& chat, ChatLineLayout& layout)
        : m_controller(loop, chat, layout) {}
    [[nodiscard]] std::string_view identifier() const override { return kScreenTextScreen; }
    void accept(RoomChildVisitor& visitor) override { visitor.visit(shared_from_this()); }
    void onClosedView() override { m_controller.onClosedView(); }
    [[nodiscard]] TextScreenController& controller() { return m_controller; }

private:
    TextScreenController m_controller;
};

}  // namespace roomui
