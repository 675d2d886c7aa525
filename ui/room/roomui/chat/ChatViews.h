#pragma once
// How the window shows the room's chat: the views of the chat list and of the chat input. GUI
// thread only.

#include "roomui/chat/ChatSet.h"

namespace roomui {

// The makers of the chat list's and the chat input's views, for the chat's set.
[[nodiscard]] ChatSet::Views chatViews();

}  // namespace roomui
