/*
 * Pairs each video controller with a maker for its widget; each maker's lambda shares ownership of
 * its controller, so the controller lives at least as long as the maker.
 */
#include "roomui/video/VideoModeViews.h"

#include "roomui/panel/ViewMaker.h"
#include "roomui/video/VideoActionBarView.h"
#include "roomui/video/VideoModeView.h"

namespace roomui {

ModeViews videoModeViews(const VideoModeChildren& children) {
    return {viewMaker([panel = children.panel](QWidget* parent) { return new VideoModeView(panel, parent); }),
            viewMaker([bar = children.bar](QWidget* parent) { return new VideoActionBarView(bar, parent); })};
}

}  // namespace roomui
