/*
 * Splits the picture-code step into an abstract display and the controller that drives it, so the
 * logic needs no widgets. The controller reads the code and shows pictures through the display,
 * and hears the login service as its delegate.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/LoginChain.h"
#include "hall/login/LoginService.h"
#include "kit/ImageCodec.h"
#include "kit/Screens.h"

namespace hall {

class CodeDisplay {
public:
    virtual ~CodeDisplay() = default;
    [[nodiscard]] virtual std::string code() const = 0;
    // A null handle when the bytes are no picture the codec reads.
    virtual void showPicture(const kit::PictureHandle& picture) = 0;
};

class CodeController final : public core::RvloginDelegate {
public:
    // Held by reference and not owned: each of these has to outlive the controller.
    struct Services {
        LoginService& login;
        kit::Navigator& navigator;
        Alerts& alerts;
        const kit::ImageCodec& codec;
    };
    CodeController(Services services, CodeDisplay& view, core::Bytes imageData);
    ~CodeController() override;
    CodeController(const CodeController&) = delete;
    CodeController& operator=(const CodeController&) = delete;

    void viewDidLoad();
    void onBack();
    void onRefreshCode();
    void loginWithCode();
    [[nodiscard]] const core::Bytes& imageData() const { return m_imageData; }

    void onLoginResult(int result, const std::optional<std::string>& errInfo) override;
    void onLoginNeedPicture(const core::Bytes& picture) override;

private:
    Services m_services;
    // Not owned either, and used by nearly every step, so the view must live as long as calls can
    // arrive.
    CodeDisplay& m_view;
    core::Bytes m_imageData;
    // True from a refresh request until the next picture arrives.
    bool m_freshCode = false;
};

}  // namespace hall
