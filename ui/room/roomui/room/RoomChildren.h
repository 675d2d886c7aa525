#pragma once
// The room screen's children as the room's features install them: the makers of the child
// controllers by identifier and the views the screen places for them. GUI thread only.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kit/MakerTable.h"
#include "roomui/room/RoomViewController.h"

class QWidget;

namespace roomui {

// The views of the room screen's children by identifier; a child nobody registered a view for is
// shown as an empty panel of its container's colour.
class RoomChildViews {
public:
    using Maker = std::function<QWidget*(const std::shared_ptr<RoomChild>& child, QWidget* parent)>;
    // Replaces whatever was registered under the identifier.
    void add(std::string identifier, Maker maker) { m_makers.add(std::move(identifier), std::move(maker)); }
    // Registered only while nobody registers the identifier itself, before or after.
    void addStandIn(std::string identifier, Maker maker) {
        m_makers.addStandIn(std::move(identifier), std::move(maker));
    }
    [[nodiscard]] QWidget* make(const std::shared_ptr<RoomChild>& child, QWidget* parent) const;

private:
    kit::MakerTable<Maker> m_makers;
};

// Where each feature installs the children it brings to the room screen, with their views.
struct RoomChildren {
    RoomChildRegistry makers;
    RoomChildViews views;
};

}  // namespace roomui
