/*
 * Builds the app's pop-ups from plain Qt widgets: a confirm box, a two-button dialog, an alert, an
 * action sheet, a toast and a waiting overlay. The confirm box, alert and action sheet are created
 * without a parent and handed to the shell as layers, together with what Return and Escape do. The
 * others are children of the widget they cover and are raised over its content. Answers travel
 * through a controller, a weakly held delegate or a callback. A child pop-up is hidden at once on
 * closing and deleted later by the event loop.
 */
#include "kit/widgets/DialogViews.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace kit {

namespace {

// Makes one button from its layout entry, for both the confirm box and the two-button dialog. A
// missing title becomes empty text. A button the layout marks as not visible is still created, so
// callers can connect it without a null check.
QPushButton* makeDialogButton(const ButtonLayout& layout, const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(toQRect(layout.frame));
    button->setFont(UIUtil::defaultFontWithSize(14));
    UIUtil::button(*button, layout.title ? qs(*layout.title) : QString(), layout.normalImage,
                   layout.highlightedImage);
    button->setVisible(layout.visible);
    return button;
}

}  // namespace

// Places the box and its contents from the screen size passed in, not from the widget's own size,
// which may not be set yet. The delegate and the tag go to the controller before the buttons are
// connected, so a click finds both in place.
AskMobileView::AskMobileView(const ConfirmDialogRequest& request,
                             std::weak_ptr<DialogInterfaceDelegate> delegate, QSize screen, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AskMobileController"));
    m_controller->setDelegate(std::move(delegate));
    m_controller->setTag(request.tag);
    const AskMobileLayout layout =
        askMobileLayout(request, {double(screen.width()), double(screen.height())});
    m_box = new QWidget(this);
    // The dimmed part above the box answers as the cancel button.
    setTapAreas(*this, [this] {
        // The area runs from the top of the view down to the box's top edge, at full width. It is
        // worked out when the callback runs, because the box has no geometry yet at this point of
        // the constructor.
        return std::vector<TapArea>{{QStringLiteral("取消"), QRect(0, 0, width(), m_box->y()), true}};
    });
    m_box->setObjectName(QStringLiteral("dialogBox"));
    m_box->setGeometry(toQRect(layout.box));
    // The id selector keeps the background and the rounded corners on the box itself; without it
    // the labels and buttons inside would take the same style.
    m_box->setStyleSheet(QStringLiteral("#dialogBox{background:%1;border-radius:%2px}")
                             .arg(Palette::css(Palette::Role::Surface))
                             .arg(Palette::kCornerRadius));
    m_box->setAttribute(Qt::WA_StyledBackground);
    auto* icon = new QLabel(m_box);
    icon->setObjectName(QStringLiteral("icon_image"));
    icon->setGeometry(toQRect(layout.icon));
    UIUtil::showImage(*icon, layout.iconName);
    auto* message = UIUtil::label("msg_label", qs(request.message), 14, m_box);
    message->setGeometry(toQRect(layout.message));
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color:%1").arg(Palette::css(Palette::Role::Text)));
    m_cancel = makeDialogButton(layout.cancel, "cancel_button", m_box);
    m_confirm = makeDialogButton(layout.confirm, "confirm_button", m_box);
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { onCancel(); });
    QObject::connect(m_confirm, &QPushButton::clicked, this, [this] { onConfirm(); });
}

AskMobileView::~AskMobileView() {
    // An opener may still hold the controller: closing it later must not reach this view.
    m_controller->setDismisser({});
    // Closes only after the dismisser is cleared: presentModel's dismisser holds a raw pointer to
    // this view and asks the shell to remove it, which must not happen while the view is being
    // destroyed.
    m_controller->close(false);
}

// Ends the dialog with button number 0; onCancel uses 1. The confirm button leads here, and so
// does Return while that button is shown.
void AskMobileView::onConfirm() {
    m_controller->dismissModalAnimated(true, 0);
}

// Reached from the cancel button, a left click on the dimmed part, Escape, and Return when the
// confirm button is hidden, so these ways out all report the same number, 1.
void AskMobileView::onCancel() {
    m_controller->dismissModalAnimated(true, 1);
}

// The labels do not handle mouse events, so a click on the message text travels up to this view.
// The geometry test then drops it, as the click position and the box's frame are both in this
// view's coordinates.
void AskMobileView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the dimmed part answers: a tap on the box falls through to nothing.
    if (event->button() == Qt::LeftButton && !m_box->geometry().contains(event->position().toPoint())) {
        onCancel();
    }
}

// Dims the whole area, the part under the box included. The box is a child widget and is painted
// afterwards, so it covers the dimming.
void AskMobileView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::dim());
}

// Covers the host at the size it has now; nothing here follows a later resize. The tag and the
// delegate are not set yet: showDialogInView fills them in before the dialog is shown.
RVXDialogView::RVXDialogView(const RVXDialogLayout& layout, QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("RVXDialog"));
    setGeometry(QRect(QPoint(0, 0), host->size()));
    auto* bkg = new QLabel(this);
    bkg->setObjectName(QStringLiteral("bkg"));
    bkg->setGeometry(toQRect(layout.background));
    UIUtil::showImage(*bkg, "dialog_box");
    auto* title = UIUtil::label("title", qs(layout.titleText), 16, this);
    title->setGeometry(toQRect(layout.title));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color:%1;background:transparent;font-weight:bold")
                             .arg(Palette::css(Palette::Role::Text)));
    title->setVisible(layout.titleVisible);
    auto* message = UIUtil::label("message", qs(layout.messageText), 12, this);
    message->setGeometry(toQRect(layout.message));
    message->setWordWrap(true);
    message->setStyleSheet(
        QStringLiteral("color:%1;background:transparent").arg(Palette::css(Palette::Role::TextMuted)));
    auto* cancel = makeDialogButton(layout.cancel, "cancel", this);
    auto* done = makeDialogButton(layout.done, "done", this);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { click_cancel(); });
    QObject::connect(done, &QPushButton::clicked, this, [this] { click_done(); });
}

// Returns nullptr when there is no host or when the layout function gives no layout for these
// texts, so callers must check the result. Otherwise the host owns the dialog as its Qt parent,
// and the returned pointer is good until a click on either button has it deleted.
RVXDialogView* RVXDialogView::showDialogInView(QWidget* view, const std::optional<std::string>& title,
                                               const std::optional<std::string>& message,
                                               const std::optional<std::string>& cancelTitle,
                                               const std::optional<std::string>& doneTitle,
                                               std::weak_ptr<RVXDialogDelegate> delegate, int tag) {
    if (view == nullptr) {
        return nullptr;
    }
    const auto layout = rvxDialogLayout(title, message, cancelTitle, doneTitle);
    if (!layout) {
        return nullptr;
    }
    auto* dialog = new RVXDialogView(*layout, view);
    dialog->m_tag = tag;
    dialog->m_delegate = std::move(delegate);
    // A child added to a widget that is already on screen stays hidden until shown, and raise puts
    // it above its siblings.
    dialog->show();
    dialog->raise();
    return dialog;
}

// The delegate is told first, while the dialog is still complete, and the lock keeps the delegate
// alive during the call. If it has gone, the dialog closes all the same.
void RVXDialogView::click_cancel() {
    if (auto delegate = m_delegate.lock()) {
        delegate->onClickCancel(*this);
    }
    hide();
    // Deletion waits for the event loop because this runs inside the clicked signal of a button
    // the dialog owns.
    deleteLater();
}

void RVXDialogView::click_done() {
    if (auto delegate = m_delegate.lock()) {
        delegate->onClickDone(*this);
    }
    hide();
    deleteLater();
}

QtDialogs::QtDialogs(Shell& shell) : m_shell(shell) {}

// Shows a message with one button that closes it and reports nothing back. The layer itself gets
// no geometry here, so the box is centred from the shell's size.
void QtDialogs::showDialog(const std::string& message, const std::string& title,
                           const std::string& buttonTitle) {
    auto* layer = new QWidget;
    layer->setObjectName(QStringLiteral("alert"));
    layer->setStyleSheet(QStringLiteral("#alert{background:%1}").arg(Palette::cssRgba(Palette::dim())));
    layer->setAttribute(Qt::WA_StyledBackground);
    auto* box = new QWidget(layer);
    box->setObjectName(QStringLiteral("alertBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#alertBox{background:%1;border-radius:%2px}")
                           .arg(Palette::css(Palette::Role::Surface))
                           .arg(Palette::kCornerRadius));
    // In a shell 390 wide and 800 high the box lands at x = (390 - 270) / 2 = 60 and y = (800 -
    // 140) / 2 = 330.
    box->setGeometry((m_shell.width() - 270) / 2, (m_shell.height() - 140) / 2, 270, 140);
    auto* titleLabel = UIUtil::label("alertTitle", qs(title), 17, box);
    titleLabel->setGeometry(10, 12, 250, 24);
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* messageLabel = UIUtil::label("alertMessage", qs(message), 13, box);
    messageLabel->setGeometry(10, 40, 250, 50);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    auto* button = new QPushButton(qs(buttonTitle), box);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setFont(UIUtil::defaultFontWithSize(17));
    // Fills the bottom strip of the box: 96 + 44 gives its full height of 140.
    button->setGeometry(0, 96, 270, 44);
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;border-top:1px solid %2}")
            .arg(Palette::css(Palette::Role::Primary), Palette::css(Palette::Role::Divider)));
    // The layer is the context object, so the connection ends with it and a late click cannot
    // remove a layer that is gone.
    QObject::connect(button, &QPushButton::clicked, layer, [this, layer] { m_shell.removeLayer(layer); });
    // Its only button answers both keys, as a desktop message box's does.
    const auto press = [button] { button->click(); };
    m_shell.addLayer(layer, "alert", {press, press});
}

// For callers that do not need to close the dialog themselves: the returned controller is dropped,
// and the view keeps its own reference.
void QtDialogs::showModel(ConfirmDialogRequest request, std::weak_ptr<DialogInterfaceDelegate> delegate) {
    (void)presentModel(std::move(request), std::move(delegate));
}

// Returns the controller so that the opener can close the dialog from code. It is shared with the
// view and may outlive it, which is why the view's destructor clears the dismisser set here.
std::shared_ptr<DialogController> QtDialogs::presentModel(ConfirmDialogRequest request,
                                                          std::weak_ptr<DialogInterfaceDelegate> delegate) {
    auto* view = new AskMobileView(request, std::move(delegate), m_shell.size(), nullptr);
    view->controller().setDismisser([this, view](bool /*animated*/) { m_shell.removeLayer(view); });
    // Return answers the confirm button, or the one button there is; Escape answers as a tap outside
    // the box does.
    const bool confirmShown = !view->confirmButton()->isHidden();
    DialogKeys keys{[view, confirmShown] { confirmShown ? view->onConfirm() : view->onCancel(); },
                    [view] { view->onCancel(); }};
    m_shell.addLayer(view, std::string(kScreenAskMobileController), std::move(keys));
    return view->sharedController();
}

void QtDialogs::showToast(const std::string& message, std::int32_t seconds) {
    showToast(m_shell.loop(), m_shell, message, seconds);
}

// Works on any widget and loop, while the overload above supplies the shell's. The toast closes by
// itself and has no button or callback.
void QtDialogs::showToast(platform::Loop& loop, QWidget& view, const std::string& message,
                          std::int32_t seconds) {
    auto* toast = new QLabel(qs(message), &view);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setFont(UIUtil::defaultFontWithSize(14));
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    toast->setStyleSheet(
        QStringLiteral("color:%1;background:%2;border-radius:%3px;padding:10px")
            .arg(Palette::css(Palette::Role::OnColour), Palette::cssRgba(Palette::overlayBox()))
            .arg(Palette::kCornerRadius));
    // The width is fixed before adjustSize so that the height is measured for text wrapped at that
    // width. A view 200 wide gets a toast of 200, one 390 wide a toast of 240 at x = 75.
    toast->setFixedWidth(std::min(240, view.width()));
    toast->adjustSize();
    toast->move((view.width() - toast->width()) / 2, (view.height() - toast->height()) / 2);
    toast->show();
    toast->raise();
    // The toast's own QObject guards the removal: a view gone first takes the toast with it.
    QPointer<QLabel> guard(toast);
    // A negative duration counts as 0, and 3 seconds become 3000 ms. The 1000LL makes the product
    // 64-bit, so a large count does not overflow an int.
    loop.startTimer(platform::Millis{1000LL * std::max(0, seconds)}, [guard] {
        if (guard) {
            guard->hide();
            // Runs after hide and before the deletion, while the toast can still give its parent
            // and the area it covered.
            UIUtil::repaintBeneath(*guard->parentWidget(), guard->geometry());
            guard->deleteLater();
        }
    });
}

void QtDialogs::showWaiting() {
    showWaiting(m_shell);
}

void QtDialogs::hideWaiting() {
    hideWaiting(m_shell);
}

// Adds a new overlay on each call without looking for an earlier one, so two calls need two calls
// of hideWaiting. The tag property is the mark by which hideWaiting finds it.
void QtDialogs::showWaiting(QWidget& view) {
    auto* overlay = new QWidget(&view);
    overlay->setObjectName(QStringLiteral("waitingOverlay"));
    overlay->setProperty("tag", kWaitingOverlayTag);
    overlay->setGeometry(QRect(QPoint(0, 0), view.size()));
    // Takes the touches meant for the view beneath.
    overlay->setAttribute(Qt::WA_NoMousePropagation);
    const Rect frame = waitingBoxFrame({double(view.width()), double(view.height())});
    auto* box = new QWidget(overlay);
    box->setObjectName(QStringLiteral("waitingBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#waitingBox{background:%1;border-radius:%2px}")
                           .arg(Palette::cssRgba(Palette::overlayBox()))
                           .arg(Palette::kCornerRadius));
    box->setGeometry(toQRect(frame));
    auto* indicator = new QLabel(QStringLiteral("…"), box);
    indicator->setObjectName(QStringLiteral("activityIndicator"));
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setStyleSheet(QStringLiteral("color:white;font-size:24px"));
    // The centre of this label lies at 34 + 16 = 50 on both axes, measured within the box.
    indicator->setGeometry(34, 34, 32, 32);
    overlay->show();
    overlay->raise();
}

// Takes down one overlay: the view itself if it carries the tag, else the first tagged direct
// child. With none present the call does nothing.
void QtDialogs::hideWaiting(QWidget& view) {
    // A widget without the property gives an invalid variant, which reads as 0.
    const auto tagged = [](QWidget* w) { return w->property("tag").toInt() == kWaitingOverlayTag; };
    QWidget* found = tagged(&view) ? &view : nullptr;
    if (found == nullptr) {
        // Among the view's own children, where showWaiting puts the overlay: a walk down the whole
        // tree reaches a screen being torn down (one that hides its waiting box as it goes, with its
        // request still running), whose children are half gone, and crashes.
        for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (tagged(child) && !child->property("removed").toBool()) {
                found = child;
                break;
            }
        }
    }
    if (found != nullptr) {
        // Marked at once: deleteLater leaves it in place until the next turn.
        found->setProperty("removed", true);
        // The test of the view itself looks at the tag alone and not at the removed mark, so the
        // tag has to be cleared too.
        found->setProperty("tag", 0);
        found->hide();
        found->deleteLater();
    }
}

// Lists the choices in a panel at the bottom edge, with a cancel row last. The callback gets the
// index of the chosen button, or -1 for cancel and for Escape. An empty button list still gives
// the cancel row.
void QtDialogs::showActionSheet(const std::string& title, std::vector<std::string> buttons,
                                std::function<void(std::int32_t)> onChoice, const std::string& cancelTitle) {
    auto* layer = new QWidget;
    layer->setObjectName(QStringLiteral("actionSheet"));
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setStyleSheet(QStringLiteral("#actionSheet{background:%1}").arg(Palette::cssRgba(Palette::dim())));
    const int rowHeight = 44;
    const int rows = static_cast<int>(buttons.size()) + 1;
    const int titleHeight = title.empty() ? 0 : 36;
    auto* panel = new QWidget(layer);
    panel->setObjectName(QStringLiteral("actionSheetPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#actionSheetPanel{background:%1;border-top-left-radius:%2px;"
                                        "border-top-right-radius:%2px}")
                             .arg(Palette::css(Palette::Role::Background))
                             .arg(Palette::kCornerRadius));
    // Each row takes 44 plus a gap of 6, and one more gap closes the panel. Two buttons with a
    // title give 36 + 3 * 50 + 6 = 192, without a title 156.
    const int panelHeight = titleHeight + rows * (rowHeight + 6) + 6;
    panel->setGeometry(0, m_shell.height() - panelHeight, m_shell.width(), panelHeight);
    if (titleHeight > 0) {
        auto* label = UIUtil::label("actionSheetTitle", qs(title), 13, panel);
        label->setGeometry(10, 6, m_shell.width() - 20, titleHeight - 6);
        label->setAlignment(Qt::AlignCenter);
    }
    // The callback is held once and shared, because the choose function below is copied into every
    // row's connection and into the Escape key.
    auto shared = std::make_shared<std::function<void(std::int32_t)>>(std::move(onChoice));
    const auto choose = [this, layer, shared](std::int32_t index) {
        // The sheet is taken off before the callback runs, so whatever the callback opens does not
        // have to compete with it. An empty callback is allowed and skipped.
        m_shell.removeLayer(layer);
        if (*shared) {
            (*shared)(index);
        }
    };
    int y = titleHeight + 6;
    // Runs one step past the last button on purpose: that step makes the cancel row and does not
    // read from the list.
    for (std::size_t i = 0; i <= buttons.size(); ++i) {
        const bool cancel = i == buttons.size();
        auto* button = new QPushButton(qs(cancel ? cancelTitle : buttons[i]), panel);
        button->setObjectName(cancel ? QStringLiteral("actionSheetCancel")
                                     : QStringLiteral("actionSheetButton%1").arg(i));
        button->setFont(UIUtil::defaultFontWithSize(16));
        button->setGeometry(10, y, m_shell.width() - 20, rowHeight);
        // The first arg call fills %1 and %2 together, and those that follow take the lowest
        // marker left: the radius, the bold text for cancel, then the pressed colour. Their order
        // has to match the numbering.
        button->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px%4}"
                           "QPushButton:pressed{background:%5}")
                .arg(Palette::css(cancel ? Palette::Role::Danger : Palette::Role::Text),
                     Palette::css(Palette::Role::Surface))
                .arg(Palette::kCornerRadius)
                .arg(cancel ? QStringLiteral(";font-weight:bold") : QString())
                .arg(Palette::css(Palette::Role::Divider)));
        const auto index = cancel ? -1 : static_cast<std::int32_t>(i);
        QObject::connect(button, &QPushButton::clicked, layer, [choose, index] { choose(index); });
        y += rowHeight + 6;
    }
    // Escape cancels; Return answers only the button moved to with Tab.
    m_shell.addLayer(layer, "actionSheet", {{}, [choose] { choose(-1); }});
}

}  // namespace kit
