#pragma once
// How the window shows the mic-order mode: the mic-order panel's view and the action bar's. GUI
// thread only.

#include "roomui/micorder/MicOrderModeSet.h"

namespace roomui {

[[nodiscard]] ModeViews micOrderModeViews(const MicOrderModeChildren& children);

}  // namespace roomui
