#pragma once
// The base of the modal dialogs and the layouts of the two dialogs the hall screens show. Plain
// C++ so that the answers and the frames are tested without a window. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace kit {

// Tells its delegate which button closed it, then closes. The delegate is weak: a dialog that
// outlives its screen answers nobody.
class DialogController {
public:
    using Dismisser = std::function<void(bool animated)>;

    DialogController() = default;
    virtual ~DialogController() = default;
    DialogController(const DialogController&) = delete;
    DialogController& operator=(const DialogController&) = delete;

    void setDelegate(std::weak_ptr<DialogInterfaceDelegate> delegate) { m_delegate = std::move(delegate); }
    void setDismisser(Dismisser dismisser) { m_dismisser = std::move(dismisser); }
    void setTag(std::uint32_t tag) { m_tag = tag; }
    [[nodiscard]] std::uint32_t tag() const { return m_tag; }
    [[nodiscard]] bool dismissed() const { return m_dismissed; }

    // Reports the button to a living delegate, then dismisses the dialog. A dialog answers once.
    void dismissModalAnimated(bool animated, std::int32_t button);
    // Closes the dialog for its opener: nobody is answered. Nothing once it is closed.
    void close(bool animated);

private:
    std::weak_ptr<DialogInterfaceDelegate> m_delegate;
    Dismisser m_dismisser;
    std::uint32_t m_tag = 0;
    bool m_dismissed = false;
};

// Confirm dialogs that their opener may also close without an answer.
class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    // The dialog as shown; it answers the delegate once, or is closed by its opener.
    virtual std::shared_ptr<DialogController> presentModel(
        ConfirmDialogRequest request, std::weak_ptr<DialogInterfaceDelegate> delegate) = 0;
};

struct ButtonLayout {
    bool visible = true;
    Rect frame;
    std::string normalImage;
    std::string highlightedImage;
    std::optional<std::string> title;
};

// The confirm dialog: a 240 x 165 box in the middle of the screen, frames of its parts relative
// to the box.
struct AskMobileLayout {
    Rect box;
    Rect icon;
    Rect message;
    std::string iconName;
    ButtonLayout cancel;
    ButtonLayout confirm;
};

inline constexpr double kAskMobileBoxWidth = 240;
inline constexpr double kAskMobileBoxHeight = 165;
inline constexpr std::string_view kDefaultDialogIcon = "dialog_icon_warning";

[[nodiscard]] AskMobileLayout askMobileLayout(const ConfirmDialogRequest& request, Size screen);

// The code-built dialog laid over a host view: frames in the host's coordinates. Nothing when it
// is not to be shown (no message, or neither button title).
struct RVXDialogLayout {
    Rect background;
    bool titleVisible = true;
    Rect title;
    std::string titleText;
    Rect message;
    std::string messageText;
    ButtonLayout cancel;
    ButtonLayout done;
};

[[nodiscard]] std::optional<RVXDialogLayout> rvxDialogLayout(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             const std::optional<std::string>& cancelTitle,
                                                             const std::optional<std::string>& doneTitle);

// The waiting overlay's box: 100 x 100, centred with each origin truncated to whole points.
[[nodiscard]] Rect waitingBoxFrame(Size view);

}  // namespace kit
