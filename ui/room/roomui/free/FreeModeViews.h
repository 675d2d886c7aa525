#pragma once
// How the window shows the free-speech mode: the free-speech panel's view and the action bar's.
// GUI thread only.

#include "roomui/free/FreeModeSet.h"

namespace roomui {

[[nodiscard]] ModeViews freeModeViews(const FreeModeChildren& children);

}  // namespace roomui
