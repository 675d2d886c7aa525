/*
 * Ends a modal dialog at most once and computes the frames, images and texts of the dialog boxes.
 * Both ways of ending share one dismissed flag, so whichever comes first wins and later calls do
 * nothing. The layout functions keep no state and work from their arguments and fixed coordinates.
 */
#include "kit/DialogController.h"

#include <cmath>

namespace kit {

void DialogController::dismissModalAnimated(bool animated, std::int32_t button) {
    if (m_dismissed) {
        return;
    }
    // Set before the delegate runs, so a delegate that closes the dialog from its click handler
    // returns at once and the dismisser is not run twice.
    m_dismissed = true;
    // The delegate is held weakly: if it is gone, the click goes unreported but the dialog is
    // still dismissed.
    if (auto delegate = m_delegate.lock()) {
        delegate->onClick(*this, button);
    }
    if (m_dismisser) {
        m_dismisser(animated);
    }
}

void DialogController::close(bool animated) {
    if (m_dismissed) {
        return;
    }
    m_dismissed = true;
    // Closing reports no button, unlike a dismissal through one.
    m_delegate.reset();
    if (m_dismisser) {
        m_dismisser(animated);
    }
}

AskMobileLayout askMobileLayout(const ConfirmDialogRequest& request, Size screen) {
    AskMobileLayout layout;
    // Truncation keeps the origin on whole units; a screen smaller than the box gives a negative
    // origin.
    layout.box = {std::trunc((screen.width - kAskMobileBoxWidth) / 2),
                  std::trunc((screen.height - kAskMobileBoxHeight) / 2), kAskMobileBoxWidth,
                  kAskMobileBoxHeight};
    layout.icon = {18, 18, 40, 40};
    layout.message = {66, 14, 160, 96};
    // Every dialog carries an icon: one given none (or an empty name) shows the warning.
    layout.iconName =
        request.iconName && !request.iconName->empty() ? *request.iconName : std::string(kDefaultDialogIcon);
    layout.cancel = {true, {18, 121, 100, 30}, "dialog_btn_red", "dialog_btn_red_press", request.cancelTitle};
    layout.confirm = {
        true, {122, 121, 100, 30}, "dialog_btn_green", "dialog_btn_green_press", request.confirmTitle};
    const bool hasCancel = request.cancelTitle.has_value();
    const bool hasConfirm = request.confirmTitle.has_value();
    // With exactly one title, its button takes the whole row: 18 + 204 = 222, the right edge the
    // pair has at 122 + 100.
    if (hasCancel != hasConfirm) {
        ButtonLayout& shown = hasCancel ? layout.cancel : layout.confirm;
        ButtonLayout& hidden = hasCancel ? layout.confirm : layout.cancel;
        hidden.visible = false;
        shown.frame = {18, 121, 204, 30};
        shown.normalImage = "dialog_btn_blue";
        shown.highlightedImage = "dialog_btn_blue_press";
    }
    return layout;
}

std::optional<RVXDialogLayout> rvxDialogLayout(const std::optional<std::string>& title,
                                               const std::optional<std::string>& message,
                                               const std::optional<std::string>& cancelTitle,
                                               const std::optional<std::string>& doneTitle) {
    // A message and at least one button are required; the title is optional.
    if (!message || (!cancelTitle && !doneTitle)) {
        return std::nullopt;
    }
    RVXDialogLayout layout;
    layout.background = {40, 169, 240, 166};
    layout.title = {110, 189, 100, 20};
    layout.titleText = title.value_or("标题");
    layout.titleVisible = title.has_value();
    // Without a title the message moves up by 10.
    layout.message = title ? Rect{67, 209, 180, 70} : Rect{67, 199, 180, 70};
    layout.messageText = *message;
    layout.cancel = {true, {58, 289, 100, 30}, "dialog_btn_green", "dialog_btn_green_press", cancelTitle};
    layout.done = {true, {162, 289, 100, 30}, "dialog_btn_red", "dialog_btn_red_press", doneTitle};
    // The guard above rules out both titles missing, so at most one button is hidden here. The
    // other keeps its own colour and widens to 204.
    if (!cancelTitle) {
        layout.cancel.visible = false;
        layout.done.frame = {58, 289, 204, 30};
    } else if (!doneTitle) {
        layout.done.visible = false;
        layout.cancel.frame = {58, 289, 204, 30};
    }
    return layout;
}

// Centres a 100 by 100 box: a 320 by 480 view gives the origin 110, 190.
Rect waitingBoxFrame(Size view) {
    return {std::trunc((view.width - 100) * 0.5), std::trunc((view.height - 100) * 0.5), 100, 100};
}

}  // namespace kit
