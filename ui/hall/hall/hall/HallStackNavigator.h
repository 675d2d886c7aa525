#pragma once
// Where the list screens and the room's panels navigate: they live in the hall's tabs, so what they
// push goes on the hall's stack; pushed onto the shell's stack it would lie hidden under the hall's
// layer. What they present goes over the whole window. GUI thread only.

#include "kit/Screens.h"

namespace kit {
class Shell;
}  // namespace kit

namespace hall {

class HallStackNavigator final : public kit::Navigator {
public:
    explicit HallStackNavigator(kit::Shell& shell) : m_shell(shell) {}
    void open(kit::RouteRequest route, kit::Presentation how, bool animated) override;
    void dismissRoute(kit::RouteKey route, bool animated) override;
    void pop(bool animated) override;

    // The hall's own stack while the hall is shown; none before.
    [[nodiscard]] kit::Navigator* hallStack() const;

private:
    kit::Navigator& target() const;

    kit::Shell& m_shell;
};

}  // namespace hall
