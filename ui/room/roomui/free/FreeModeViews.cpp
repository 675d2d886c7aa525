/*
 * Pairs the makers of the panel's and the bar's views; each lambda holds a shared_ptr, keeping its
 * controller alive as long as the maker exists.
 */
#include "roomui/free/FreeModeViews.h"

#include "roomui/actionbar/ActionBarView.h"
#include "roomui/free/FreeModeView.h"
#include "roomui/panel/ViewMaker.h"

namespace roomui {

ModeViews freeModeViews(const FreeModeChildren& children) {
    return {viewMaker([panel = children.panel](QWidget* parent) { return new FreeModeView(panel, parent); }),
            viewMaker([bar = children.bar](QWidget* parent) { return new ActionBarView(bar, parent); })};
}

}  // namespace roomui
