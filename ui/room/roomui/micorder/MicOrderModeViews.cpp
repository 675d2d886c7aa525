/*
 * Gives the mode a widget maker for each controller, panel first; a maker copies the shared
 * pointer, so its controller stays alive with it.
 */
#include "roomui/micorder/MicOrderModeViews.h"

#include "roomui/actionbar/ActionBarView.h"
#include "roomui/micorder/MicModeView.h"
#include "roomui/panel/ViewMaker.h"

namespace roomui {

ModeViews micOrderModeViews(const MicOrderModeChildren& children) {
    return {viewMaker([panel = children.panel](QWidget* parent) { return new MicModeView(panel, parent); }),
            viewMaker([bar = children.bar](QWidget* parent) { return new ActionBarView(bar, parent); })};
}

}  // namespace roomui
