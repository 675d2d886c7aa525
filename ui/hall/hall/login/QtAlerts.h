#pragma once
// Alerts as the shell's alert layer. GUI thread only.

#include <functional>
#include <string>

#include "hall/login/LoginService.h"

namespace kit {
class Shell;
}  // namespace kit

namespace hall {

// Alerts as the shell's alert layer, answering when its button is pressed.
class QtAlerts final : public Alerts {
public:
    explicit QtAlerts(kit::Shell& shell) : m_shell(shell) {}
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   std::function<void()> onButton) override;

private:
    kit::Shell& m_shell;
};

}  // namespace hall
