#pragma once
// The first-launch container's root: the login screen beneath, the guide above it, and the
// dissolve from one to the other that its controller asks for. GUI thread only.

#include <QSize>

#include <functional>

#include "hall/startup/GuideLoginController.h"
#include "kit/widgets/Shell.h"

namespace hall {

class LoginView;

class GuideLoginView final : public kit::Controlled<GuideLoginController>, public PanelSwitcher {
public:
    // The login screen, whole with its controller, goes beneath the guide.
    GuideLoginView(QSize screen, LoginView* login);
    bool hidesNavigationBar() const override { return true; }
    void crossDissolve(double seconds, std::function<void()> done) override;

private:
    QWidget* m_guide = nullptr;
};

}  // namespace hall
