#pragma once
// The login screen: account and password over the logo, the login button and the forgotten
// password link, run by its controller. GUI thread only.

#include <QSize>

#include <string>

#include "hall/login/LoginController.h"
#include "kit/widgets/Shell.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace hall {

class LoginView final : public kit::Controlled<LoginController>, public LoginDisplay {
public:
    explicit LoginView(QSize screen);
    bool hidesNavigationBar() const override { return true; }
    void viewWillAppear() override { controller().viewWillAppear(); }

    std::string account() const override;
    std::string password() const override;
    void setAccount(const std::string& text) override;
    void setPassword(const std::string& text) override;
    void resignKeyboard() override;
    void showProgress() override;
    void hideProgress() override;
    void moveInputBlock(double dy, double seconds) override;

private:
    QLabel* m_logo = nullptr;
    QLabel* m_inputBkg = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_forget = nullptr;
};

}  // namespace hall
