#pragma once
// The voice rooms' children for the room screen: the free-speech and mic-order panels and their
// action bars, each with its view. GUI thread only.

#include <QWidget>

#include <memory>

#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"

namespace roomui {

// The view of a voice room's child that the room screen placed: the free-speech or mic-order
// panel or their action bar; none for other children.
[[nodiscard]] QWidget* makeSpeakView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the voice rooms' children: the free-speech and mic-order panels and their action bars,
// each with its view.
void installSpeakPanels(RoomChildren& room, const RoomFeatureServices& services);

}  // namespace roomui
