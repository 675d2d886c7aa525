/*
 * Connects the voice rooms' children to the room screen's two tables, one making the controllers
 * and the other their widgets. All four identifiers share one widget function, because the child
 * itself selects the widget through the visitor.
 */
#include "roomui/modes/SpeakInstall.h"

#include <string>
#include <string_view>

#include "roomui/modes/ActionBarView.h"
#include "roomui/modes/FreeModeView.h"
#include "roomui/modes/MicModeView.h"
#include "roomui/modes/SpeakPanels.h"
#include "roomui/room/RoomChildVisitor.h"

namespace roomui {

QWidget* makeSpeakView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        void visit(const std::shared_ptr<FreeModeController>& panel) override {
            made = new FreeModeView(panel, parent);
        }
        void visit(const std::shared_ptr<MicModeController>& panel) override {
            made = new MicModeView(panel, parent);
        }
        void visit(const std::shared_ptr<FreeActionController>& bar) override {
            made = new ActionBarView(bar, parent);
        }
        void visit(const std::shared_ptr<MicOrderActionController>& bar) override {
            made = new ActionBarView(bar, parent);
        }
        QWidget* parent;
        // Stays null when none of the four overrides runs, and the caller then gets null.
        QWidget* made = nullptr;
    } maker(parent);
    // The visit happens inside this call, so the result is ready on the next line.
    child->accept(maker);
    return maker.made;
}

void installSpeakPanels(RoomChildren& room, const RoomFeatureServices& services) {
    registerSpeakPanels(room.makers,
                        {services.loop, services.ports, services.speak, services.navigator, services.dialogs,
                         services.voiceHost, services.random, services.wallClock});
    // These identifiers have to match the ones registerSpeakPanels uses, or a controller would be
    // registered without its widget.
    for (std::string_view id : {kScreenFreeMode, kScreenMicMode, kScreenFreeAction, kScreenMicOrderAction}) {
        room.views.add(std::string(id), makeSpeakView);
    }
}

}  // namespace roomui
