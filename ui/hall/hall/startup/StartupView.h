#pragma once
// The start screen: the launch picture, and where the user goes decided by its controller once the
// screen is on show. GUI thread only.

#include <QSize>

#include "hall/startup/StartupController.h"
#include "kit/widgets/Shell.h"
#include "platform/Loop.h"

namespace hall {

class StartupView final : public kit::Controlled<StartupController> {
public:
    StartupView(platform::Loop& loop, QSize screen);
    bool hidesNavigationBar() const override { return true; }
    // Decides once the screen is on show, after this turn of the loop.
    void viewWillAppear() override;

private:
    platform::Loop& m_loop;
};

}  // namespace hall
