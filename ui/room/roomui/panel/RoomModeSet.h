#pragma once
// The room modes' sets. Each mode the room screen shows (free speech, mic order, video) has one set
// that makes its mode panel and its action bar together, loaded and wired to each other, with the
// makers of their views; the room screen asks the set of the mode it shows. Plain C++; main loop
// only.

#include <functional>
#include <memory>
#include <utility>

#include "roomui/panel/RoomModeController.h"
#include "roomui/panel/RoomScreen.h"

namespace roomui {

// The makers of a mode's two views; none where nothing is drawn.
struct ModeViews {
    std::shared_ptr<const ViewMaker> panel;
    std::shared_ptr<const ViewMaker> bar;
};

// How a display shows a mode's children, given them typed: the window makes their views; the
// headless client keeps the bar whose talk button it presses and draws nothing.
template <class Children>
using ModeViewsOf = std::function<ModeViews(const Children& children)>;

// A mode's panel and action bar as the room screen holds them while it shows the mode.
struct ModeChildren {
    ShownChild<RoomModeController> panel;
    ShownChild<RoomScreenChild> bar;
};

class RoomModeSet {
public:
    virtual ~RoomModeSet() = default;
    // The panel and the bar, each loaded, wired to each other and to the screen.
    [[nodiscard]] virtual ModeChildren make(const std::weak_ptr<RoomScreen>& screen) = 0;
};

// A mode's set over its typed children (a panel and a bar): the mode makes them from its
// environment and wires them; the set hands them to its views, and them with their views' makers
// to the room screen.
template <class Children, class Environment>
class TypedModeSet : public RoomModeSet {
public:
    // Everything in the environment outlives the set.
    explicit TypedModeSet(Environment environment, ModeViewsOf<Children> views = {})
        : m_env(std::move(environment)), m_views(std::move(views)) {}

    [[nodiscard]] ModeChildren make(const std::weak_ptr<RoomScreen>& screen) final {
        const Children made = makeChildren(m_env, screen);
        const ModeViews views = m_views ? m_views(made) : ModeViews{};
        return {{made.panel, views.panel}, {made.bar, views.bar}};
    }

protected:
    [[nodiscard]] virtual Children makeChildren(const Environment& environment,
                                                const std::weak_ptr<RoomScreen>& screen) const = 0;

private:
    Environment m_env;
    ModeViewsOf<Children> m_views;
};

}  // namespace roomui
