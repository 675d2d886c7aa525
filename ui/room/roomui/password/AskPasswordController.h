#pragma once
// The password dialog of a locked sub-room: a field of at most 16 UTF-16 units and two buttons.
// Plain C++: the view feeds it the field's edits, the buttons and the taps and shows its text.
// Main loop only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/DialogController.h"

namespace roomui {

class AskPasswordDelegate {
public:
    virtual ~AskPasswordDelegate() = default;
    virtual void onAcceptPassword(const std::string& password) = 0;
};

// The password dialog over the window; the delegate, held weakly, hears a confirmed password.
struct AskPasswordRoute {
    static constexpr std::string_view kName = "AskPasswordController";
    std::weak_ptr<AskPasswordDelegate> delegate;
};

// The field's text as UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string utf8FromUtf16(std::u16string_view text);

class AskPasswordController final : public kit::DialogController {
public:
    static constexpr std::int32_t kButtonConfirm = 0;
    static constexpr std::int32_t kButtonCancel = 1;
    static constexpr std::size_t kMaxPasswordUnits = 16;

    // The password delegate is weak, like the dialog's own: a caller that is gone hears nothing.
    void setPasswordDelegate(std::weak_ptr<AskPasswordDelegate> delegate) {
        m_passwordDelegate = std::move(delegate);
    }
    // Takes the keyboard focus away from the field (the view's part).
    void setResigner(std::function<void()> resign) { m_resign = std::move(resign); }

    // An edit of the field: the units [location, location + length) replaced. Refused whole when
    // the result would pass 16 units or the range lies outside the text; applied when accepted.
    bool shouldChangeCharacters(std::size_t location, std::size_t length, std::u16string_view replacement);
    // Return in the field: confirms.
    bool textFieldShouldReturn();
    void onConfirm();
    void onCancel();
    // A touch on the dialog's own view, outside the box: one tap closes it without an answer.
    void onTouchOutside(std::int32_t tapCount);

    [[nodiscard]] const std::u16string& text() const { return m_text; }

private:
    void resign();

    std::weak_ptr<AskPasswordDelegate> m_passwordDelegate;
    std::function<void()> m_resign;
    std::u16string m_text;
};

}  // namespace roomui
