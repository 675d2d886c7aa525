/*
 * Connects the video panel and the action bar to the room screen. installVideo registers how both
 * children are made and one shared view maker for their two identifiers; makeVideoView later asks
 * the child itself, by a visitor, which view it needs.
 */
#include "roomui/video/VideoInstall.h"

#include <string>
#include <string_view>

#include "roomui/room/RoomChildVisitor.h"
#include "roomui/video/VideoActionBarView.h"
#include "roomui/video/VideoModeView.h"
#include "roomui/video/VideoPanels.h"

namespace roomui {

QWidget* makeVideoView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        // The using declaration above keeps the base's other visit overloads visible, which these
        // two overrides would otherwise hide.
        void visit(const std::shared_ptr<VideoModeController>& panel) override {
            made = new VideoModeView(panel, parent);
        }
        void visit(const std::shared_ptr<VideoActionController>& bar) override {
            made = new VideoActionBarView(bar, parent);
        }
        QWidget* parent;
        // Stays null when the child is of another kind, and makeVideoView then returns null.
        QWidget* made = nullptr;
    } maker(parent);
    child->accept(maker);
    return maker.made;
}

void installVideo(RoomChildren& room, const RoomFeatureServices& services) {
    registerVideoPanels(room.makers, {services.loop,
                                      services.ports,
                                      services.video,
                                      services.dialogs,
                                      plainTextSize,
                                      services.window,
                                      {0, 44}});
    for (std::string_view id : {kScreenVideoMode, kScreenVideoAction}) {
        room.views.add(std::string(id), makeVideoView);
    }
}

}  // namespace roomui
