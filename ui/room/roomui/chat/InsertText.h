#pragma once
// The room's chat: the list of the sub-room's lines (TextScreenController), the input bar with its
// face pages (ChatInputController, SysfaceExController). Plain C++ logic over view interfaces that
// the widgets implement and the tests fake; everything on the main loop.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoomWireIds.h"
#include "kit/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Pasteboard.h"
#include "room/Chat.h"
#include "room/RoomDelegates.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/ChatPort.h"

namespace roomui {

// Inserts the text into a responder through the general pasteboard: the pasteboard's text item
// is put aside, the text pasted with the responder's paste action, and the item put back (empty
// when there was none). Answers whether the text reached the pasteboard.
inline constexpr const char* kGeneralPasteboard = "general";
inline constexpr const char* kPlainTextType = "text/plain;charset=utf-8";
bool insertText(platform::Pasteboards& pasteboards, std::string_view text,
                const std::function<void()>& paste);

}  // namespace roomui
