/*
 * Supplies the two functions through which a ChatSet is shown in a window. Each takes its child
 * typed and returns a maker that builds the Qt view once a parent widget is known.
 */
#include "roomui/chat/ChatViews.h"

#include <QObject>

#include <memory>

#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/TextScreenChild.h"
#include "roomui/chat/TextScreenView.h"
#include "roomui/panel/ViewMaker.h"

namespace roomui {

ChatSet::Views chatViews() {
    ChatSet::Views views;
    views.list = [](const std::shared_ptr<TextScreenChild>& list) {
        // The maker shares ownership of the child, so the controller it refers to is still there
        // when the view is built.
        return viewMaker([list](QWidget* parent) -> QWidget* {
            auto* panel = new TextScreenView(list->controller(), parent);
            list->controller().viewWillAppear(*panel);
            return panel;
        });
    };
    views.input = [](const std::shared_ptr<ChatInputChild>& input) {
        return viewMaker([input](QWidget* parent) -> QWidget* {
            auto* panel = new ChatInputView(parent);
            panel->setController(input->attach(*panel));
            // A strong pointer here would let the view keep its child alive until the view is
            // destroyed.
            std::weak_ptr<ChatInputChild> weak = input;
            const ChatInputDisplay* view = panel;
            QObject::connect(panel, &QObject::destroyed, [weak, view] {
                if (auto owner = weak.lock()) {
                    owner->detach(*view);
                }
            });
            return panel;
        });
    };
    return views;
}

}  // namespace roomui
