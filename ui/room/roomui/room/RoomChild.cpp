/*
 * Makes the room screen's children from registered makers, falling back to a placeholder so that
 * make does not return null.
 */
#include "roomui/room/RoomChild.h"

#include <utility>

namespace roomui {

namespace {

class PlaceholderChild final : public RoomChild {
public:
    // Copies the identifier, so the view handed out by identifier() stays valid for the child's
    // whole life.
    explicit PlaceholderChild(std::string_view identifier) : m_identifier(identifier) {}
    [[nodiscard]] std::string_view identifier() const override { return m_identifier; }

private:
    std::string m_identifier;
};

}  // namespace

void RoomChildRegistry::add(std::string identifier, Maker maker) {
    m_makers.add(std::move(identifier), std::move(maker));
}

void RoomChildRegistry::addStandIn(std::string identifier, Maker maker) {
    m_makers.addStandIn(std::move(identifier), std::move(maker));
}

std::shared_ptr<RoomChild> RoomChildRegistry::make(std::string_view identifier) {
    if (const Maker* maker = m_makers.find(identifier)) {
        // A maker that returns null ends in the placeholder too.
        if (auto child = (*maker)()) {
            return child;
        }
    }
    return std::make_shared<PlaceholderChild>(identifier);
}

}  // namespace roomui
