#pragma once
// The video rooms' children for the room screen: the video panel and its action bar, each with its
// view. GUI thread only.

#include <QWidget>

#include <memory>

#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"

namespace roomui {

// The views of the video panel and its bar, by the child's kind; none for another child.
[[nodiscard]] QWidget* makeVideoView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the video rooms' children: the video panel, under the room screen's own 44-point bar,
// and its action bar, each with its view.
void installVideo(RoomChildren& room, const RoomFeatureServices& services);

}  // namespace roomui
