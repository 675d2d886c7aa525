/*
 * Splits navigation between two stacks: pushes and pops go to the hall's stack, everything else to
 * the shell.
 */
#include "hall/hall/HallStackNavigator.h"

#include <utility>

#include "hall/HallRoutes.h"
#include "kit/widgets/Shell.h"

namespace hall {

void HallStackNavigator::open(kit::RouteRequest route, kit::Presentation how, bool animated) {
    if (how == kit::Presentation::Push) {
        target().open(std::move(route), how, animated);
        return;
    }
    m_shell.open(std::move(route), how, animated);
}

void HallStackNavigator::dismissRoute(kit::RouteKey route, bool animated) {
    m_shell.dismissRoute(route, animated);
}

void HallStackNavigator::pop(bool animated) {
    target().pop(animated);
}

kit::Navigator* HallStackNavigator::hallStack() const {
    return m_shell.presentedStack<RvxRoute>();
}

// Looked up at each call, because the hall's stack comes and goes. Without one, the shell itself
// takes the push or pop.
kit::Navigator& HallStackNavigator::target() const {
    kit::Navigator* stack = hallStack();
    return stack != nullptr ? *stack : m_shell;
}

}  // namespace hall
