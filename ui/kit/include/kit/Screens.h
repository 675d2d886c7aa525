#pragma once
// What the controllers see of the screen: navigation, dialogs and images, each behind an
// interface with one fake in the tests. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"
#include "kit/Routes.h"

namespace kit {

// The names of the layers laid over the window without a route: the message box and the update
// prompt.
inline constexpr std::string_view kScreenAskMobileController = "AskMobileController";
inline constexpr std::string_view kScreenUpdateDialog = "UpdateDialog";

class Navigator {
public:
    virtual ~Navigator() = default;
    // Makes the route's screen and pushes it on this navigator's stack.
    template <Route R>
    void push(R route, bool animated = true) {
        open(RouteRequest::of(std::move(route)), Presentation::Push, animated);
    }
    template <Route R>
    void push(bool animated = true) {
        push(R{}, animated);
    }
    // Lays the route's screen over the whole window as a modal layer.
    template <Route R>
    void present(R route, bool animated = true) {
        open(RouteRequest::of(std::move(route)), Presentation::Present, animated);
    }
    template <Route R>
    void present(bool animated = true) {
        present(R{}, animated);
    }
    // Removes the topmost modal layer of that route; nothing when none is shown.
    template <Route R>
    void dismiss(bool animated = true) {
        dismissRoute(routeKey<R>(), animated);
    }
    virtual void open(RouteRequest route, Presentation how, bool animated) = 0;
    virtual void dismissRoute(RouteKey route, bool animated) = 0;
    virtual void pop(bool animated = true) = 0;
};

class DialogController;

// Answers of a modal dialog: 0 confirm, 1 cancel or a tap outside the box.
class DialogInterfaceDelegate {
public:
    virtual ~DialogInterfaceDelegate() = default;
    virtual void onClick(DialogController& dialog, std::int32_t button) = 0;
};

struct ConfirmDialogRequest {
    std::string message;
    // None or empty: "dialog_icon_warning".
    std::optional<std::string> iconName;
    std::optional<std::string> cancelTitle;
    std::optional<std::string> confirmTitle;
    // Lets the caller tell its dialogs apart in onClick; the dialog does not use it.
    std::uint32_t tag = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A one-button alert without an answer.
    virtual void showDialog(const std::string& message, const std::string& title,
                            const std::string& buttonTitle) = 0;
    // The modal confirm dialog over the current screen; the delegate is held weakly, so a screen
    // that is gone is never called.
    virtual void showModel(ConfirmDialogRequest request, std::weak_ptr<DialogInterfaceDelegate> delegate) = 0;
    // A short text overlay, removed after the whole seconds (0: at the next turn of the loop).
    virtual void showToast(const std::string& message, std::int32_t seconds) = 0;
    // The modal waiting overlay; each showWaiting needs its own hideWaiting.
    virtual void showWaiting() = 0;
    virtual void hideWaiting() = 0;
    // A list of choices under a cancel button of its own; the callback gets the index of the chosen
    // one, or -1 for cancel.
    virtual void showActionSheet(const std::string& title, std::vector<std::string> buttons,
                                 std::function<void(std::int32_t)> onChoice,
                                 const std::string& cancelTitle = "取消") = 0;
};

// Pictures by their resource names. ".png" and "@2x" name the same picture.
class ImageStore {
public:
    virtual ~ImageStore() = default;
    [[nodiscard]] virtual bool has(std::string_view name) const = 0;
    // The picture's size in points; nothing for an unknown name.
    [[nodiscard]] virtual std::optional<Size> sizeOf(std::string_view name) const = 0;
    // The cap insets the picture is stretched with, when it is a stretchable one.
    [[nodiscard]] virtual std::optional<EdgeInsets> capInsets(std::string_view name) const = 0;
};

// The canonical form of a picture name: without ".png" and without "@2x".
[[nodiscard]] std::string canonicalImageName(std::string_view name);

}  // namespace kit
