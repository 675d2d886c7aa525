/*
 * Registers the chat list and the chat input with the room screen, each under its identifier with
 * a maker for the child and a maker for its view. A child can then be handed with a parent widget
 * to makeChatView, where a visitor recovers its concrete type and builds the matching Qt view
 * around it.
 */
#include "roomui/chat/ChatInstall.h"

#include <QObject>

#include <string>
#include <string_view>

#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/TextScreenChild.h"
#include "roomui/chat/TextScreenView.h"

namespace roomui {

QWidget* makeChatView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        void visit(const std::shared_ptr<TextScreenChild>& list) override {
            auto* panel = new TextScreenView(list->controller(), parent);
            list->controller().viewWillAppear(*panel);
            made = panel;
        }
        void visit(const std::shared_ptr<ChatInputChild>& input) override {
            auto* panel = new ChatInputView(parent);
            panel->setController(input->attach(*panel));
            std::weak_ptr<ChatInputChild> weak = input;
            // The destroyed signal comes from the QObject destructor, when the view's own part is
            // already gone, so this pointer can only tell detach which view left; nothing may be
            // called through it.
            const ChatInputDisplay* view = panel;
            QObject::connect(panel, &QObject::destroyed, [weak, view] {
                if (auto owner = weak.lock()) {
                    owner->detach(*view);
                }
            });
            made = panel;
        }
        QWidget* parent;
        QWidget* made = nullptr;
    } maker(parent);
    child->accept(maker);
    return maker.made;
}

void installChat(RoomChildren& room, const RoomFeatureServices& services) {
    platform::Loop& loop = services.loop;
    ChatPort& chat = services.chat;
    InterfaceManagerPort& ports = services.ports;
    // The closures hold the loop and the ports themselves, not the services struct, so only those
    // must outlive the makers.
    room.makers.add(std::string(kScreenTextScreen), [&loop, &chat] {
        return std::make_shared<TextScreenChild>(loop, chat, ChatLineLayout::shared());
    });
    room.makers.add(std::string(kScreenChatInput), [&chat, &ports] {
        return std::make_shared<ChatInputChild>(chat, [&ports]() -> std::int32_t {
            // The room is looked up on each call, so the input sees the current mode, or 0 outside
            // a room.
            RoomPort* room = ports.room();
            return room != nullptr ? room->mode() : 0;
        });
    });
    for (std::string_view id : {kScreenTextScreen, kScreenChatInput}) {
        room.views.add(std::string(id), makeChatView);
    }
}

}  // namespace roomui
