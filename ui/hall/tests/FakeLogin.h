/*
 * Replaces the login services and screens with objects whose inputs a test sets and whose effects
 * it reads back. A login request stores its delegate and returns a preset code at once; the test
 * later sends the result or a picture to that delegate, as the real exchange would arrive after
 * the call. Picture bytes then pass through the fake codec into a handle, from which the code view
 * can give them back for comparison. The alert fake likewise holds button handlers until the test
 * presses.
 */
#pragma once
// Fakes of the login chain, the launch flag, the alerts and the two login views, for the start,
// login and picture-code controllers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hall/login/CodeController.h"
#include "hall/login/LoginController.h"
#include "hall/login/LoginService.h"
#include "kit/ImageCodec.h"

namespace uitest {

class FakeLoginService final : public hall::LoginService {
public:
    // Filled by position, so the order of the fields matters. The password is set for "login"
    // only, and "refresh" leaves both text and password empty.
    struct Call {
        std::string what;  // "login", "saved", "code", "refresh"
        std::string text;  // account or code
        std::string password;
    };
    int login(const std::string& account, const std::string& password, core::RvloginDelegate* d) override {
        calls.push_back({"login", account, password});
        return take(d);
    }
    int loginWithSavedSignature(const std::string& account, core::RvloginDelegate* d) override {
        calls.push_back({"saved", account, {}});
        return take(d);
    }
    int checkPictureAndLogin(const std::string& code, core::RvloginDelegate* d) override {
        calls.push_back({"code", code, {}});
        return take(d);
    }
    int refreshPictureCode(core::RvloginDelegate* d) override {
        calls.push_back({"refresh", {}, {}});
        return take(d);
    }
    // Needs both a last user and the remembered flag; either one alone gives false.
    bool canAutoLogin() override { return lastUser.has_value() && remembered; }
    std::optional<std::string> getLastLoginUser() override { return lastUser; }
    void clearDelegate() override {
        delegate = nullptr;
        // Counts calls, even those that find no delegate set. A releaseDelegate that matches comes
        // through here and is counted too.
        ++clears;
    }
    void releaseDelegate(core::RvloginDelegate* d) override {
        // A release by anyone but the current delegate changes nothing, so a controller going away
        // late does not cut off the one that took over.
        if (delegate == d) {
            clearDelegate();
        }
    }

    // The chain's answers, to whoever is the delegate now.
    void answer(int result, std::optional<std::string> text = std::nullopt) {
        // Does nothing once the delegate is cleared, which lets a test show that a late answer
        // goes nowhere. The delegate stays set afterwards, so one request can be answered several
        // times, and the callback may clear or replace it since it is not read again here.
        if (delegate != nullptr) {
            delegate->onLoginResult(result, text);
        }
    }
    void picture(const core::Bytes& bytes) {
        if (delegate != nullptr) {
            delegate->onLoginNeedPicture(bytes);
        }
    }

    std::optional<std::string> lastUser;
    bool remembered = false;
    // Stays in force until changed; it is the return value alone and triggers no callback.
    int immediate = 0;  // what the next calls answer
    core::RvloginDelegate* delegate = nullptr;
    std::vector<Call> calls;
    int clears = 0;

private:
    // The latest request wins: its delegate replaces the earlier one, whatever code is returned.
    int take(core::RvloginDelegate* d) {
        delegate = d;
        return immediate;
    }
};

class FakeLaunchDefaults final : public hall::LaunchDefaults {
public:
    bool boolean(std::string_view key) const override {
        for (const auto& [k, v] : values) {
            if (k == key) {
                return v;
            }
        }
        // An absent key reads as false, just like one stored as false.
        return false;
    }
    void setBoolean(const std::string& key, bool value) override { values.emplace_back(key, value); }
    std::vector<std::pair<std::string, bool>> values;
};

class FakeAlerts final : public hall::Alerts {
public:
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   std::function<void()> onButton) override {
        // Grows in step with buttons, so the same index gives an alert's text and its handler.
        shown.push_back(title + "|" + message + "|" + button);
        buttons.push_back(std::move(onButton));
    }
    // Presses the button of the last alert.
    void press() {
        // Skips an alert that was given no handler. The handler is not removed, so a second press
        // runs it again.
        if (!buttons.empty() && buttons.back()) {
            // Copied before the call because the handler may show another alert; the push into
            // buttons could then move the storage and destroy the function while it runs.
            auto onButton = buttons.back();
            onButton();
        }
    }
    std::vector<std::string> shown;
    std::vector<std::function<void()>> buttons;
};

class FakeLoginView final : public hall::LoginDisplay {
public:
    std::string account() const override { return accountText; }
    std::string password() const override { return passwordText; }
    void setAccount(const std::string& text) override { accountText = text; }
    void setPassword(const std::string& text) override { passwordText = text; }
    void resignKeyboard() override { ++resigned; }
    // A flag, not a count: after two shows, a single hide clears it.
    void showProgress() override { progress = true; }
    void hideProgress() override { progress = false; }
    void moveInputBlock(double dy, double seconds) override { moves.push_back({dy, seconds}); }
    // Serves as the input field: a test types by setting it, and setAccount overwrites the same
    // text.
    std::string accountText;
    std::string passwordText;
    int resigned = 0;
    bool progress = false;
    std::vector<std::pair<double, double>> moves;
};

// A picture handle that remembers the bytes it was made of.
struct BytesPicture final : kit::Picture {
    explicit BytesPicture(core::Bytes b) : bytes(std::move(b)) {}
    int width() const override { return 1; }
    int height() const override { return 1; }
    core::Bytes bytes;
};

// Reads any bytes that start with 'P' as a picture; never assumes a format beyond that.
class FakeCodec final : public kit::ImageCodec {
public:
    kit::PictureHandle decode(std::span<const std::uint8_t> bytes) const override {
        // The empty check must come first, as reading bytes[0] of an empty span is undefined.
        if (bytes.empty() || bytes[0] != 'P') {
            return nullptr;
        }
        // Copies the bytes, since a span does not own them and the picture may outlive the
        // caller's buffer. The leading 'P' is kept: 'P', 1, 2 gives a picture of three bytes.
        return std::make_shared<BytesPicture>(core::Bytes(bytes.begin(), bytes.end()));
    }
};

class FakeCodeView final : public hall::CodeDisplay {
public:
    std::string code() const override { return codeText; }
    void showPicture(const kit::PictureHandle& picture) override { shown.push_back(picture); }
    // The bytes of the last picture shown; empty for none or a null handle.
    core::Bytes lastBytes() const {
        if (shown.empty() || !shown.back()) {
            return {};
        }
        // The cast is unchecked, so any non-null handle shown here has to be a BytesPicture, such
        // as FakeCodec makes; another kind of picture would be undefined behaviour.
        return static_cast<const BytesPicture&>(*shown.back()).bytes;
    }
    std::string codeText;
    std::vector<kit::PictureHandle> shown;
};

}  // namespace uitest
