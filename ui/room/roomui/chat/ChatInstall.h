#pragma once
// The room's chat installed as children of the room screen. GUI thread only.

#include <memory>

#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"
#include "roomui/room/RoomViewController.h"

class QWidget;

namespace roomui {

// The view of a chat child that the room screen placed; none for other children.
[[nodiscard]] QWidget* makeChatView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the room's chat: the chat list and the chat input, each with its view.
void installChat(RoomChildren& room, const RoomFeatureServices& services);

}  // namespace roomui
