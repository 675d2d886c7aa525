#pragma once
// The room screen's children as the room's features install them: the makers of the child
// controllers by identifier and the views the screen places for them. GUI thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "roomui/RoomView.h"

class QWidget;

namespace roomui {

// The views of the room screen's children by identifier; a child nobody registered a view for is
// shown as an empty panel of its container's colour.
class RoomChildViews {
public:
    using Maker = std::function<QWidget*(const std::shared_ptr<RoomChild>& child, QWidget* parent)>;
    // Replaces whatever was registered under the identifier.
    void add(std::string identifier, Maker maker) {
        std::erase_if(m_makers, [&](const Entry& entry) { return entry.identifier == identifier; });
        m_makers.push_back({std::move(identifier), std::move(maker), false});
    }
    // Registered only while nobody registers the identifier itself, before or after.
    void addStandIn(std::string identifier, Maker maker) {
        const auto registered = std::find_if(m_makers.begin(), m_makers.end(), [&](const Entry& entry) {
            return entry.identifier == identifier;
        });
        if (registered == m_makers.end()) {
            m_makers.push_back({std::move(identifier), std::move(maker), true});
        } else if (registered->standIn) {
            registered->maker = std::move(maker);
        }
    }
    [[nodiscard]] QWidget* make(const std::shared_ptr<RoomChild>& child, QWidget* parent) const;

private:
    struct Entry {
        std::string identifier;
        Maker maker;
        bool standIn = false;
    };
    std::vector<Entry> m_makers;
};

// Where each feature installs the children it brings to the room screen, with their views.
struct RoomChildren {
    RoomChildRegistry makers;
    RoomChildViews views;
};

}  // namespace roomui
