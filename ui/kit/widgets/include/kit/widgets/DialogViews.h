#pragma once
// The dialogs and overlays of the screens: the confirm dialog, the alert, toasts, the waiting
// overlay, the action sheet and the code-built dialog. None runs an event loop of
// its own: each answers by callback. GUI thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/DialogController.h"
#include "kit/Screens.h"
#include "platform/Loop.h"

class QLabel;
class QPushButton;

namespace kit {

class Shell;

// The modal confirm dialog: a dimmed layer over the whole window with the box in its middle. A
// tap on the dimmed part answers 1, like cancel; a tap on the box does nothing.
class AskMobileView final : public QWidget {
public:
    AskMobileView(const ConfirmDialogRequest& request, std::weak_ptr<DialogInterfaceDelegate> delegate,
                  QSize screen, QWidget* parent);
    ~AskMobileView() override;
    [[nodiscard]] DialogController& controller() { return *m_controller; }
    // For an opener that keeps the dialog to close it later; it outlives the view harmlessly.
    [[nodiscard]] const std::shared_ptr<DialogController>& sharedController() const { return m_controller; }
    [[nodiscard]] QWidget* box() const { return m_box; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }

    void onConfirm();
    void onCancel();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<DialogController> m_controller = std::make_shared<DialogController>();
    QWidget* m_box = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

class RVXDialogView;

class RVXDialogDelegate {
public:
    virtual ~RVXDialogDelegate() = default;
    virtual void onClickCancel(RVXDialogView& /*dialog*/) {}
    virtual void onClickDone(RVXDialogView& /*dialog*/) {}
};

// The dialog built in code over a host view; the host owns it once it is added.
class RVXDialogView final : public QWidget {
public:
    // Nothing is shown, and none answered, without a view, a message or any button title.
    static RVXDialogView* showDialogInView(QWidget* view, const std::optional<std::string>& title,
                                           const std::optional<std::string>& message,
                                           const std::optional<std::string>& cancelTitle,
                                           const std::optional<std::string>& doneTitle,
                                           std::weak_ptr<RVXDialogDelegate> delegate, int tag = 0);
    [[nodiscard]] int tag() const { return m_tag; }
    void click_cancel();
    void click_done();

private:
    RVXDialogView(const RVXDialogLayout& layout, QWidget* host);

    std::weak_ptr<RVXDialogDelegate> m_delegate;
    int m_tag = 0;
};

// The dialogs of the Dialogs interface, as layers of the shell.
class QtDialogs final : public Dialogs, public ModalDialogs {
public:
    explicit QtDialogs(Shell& shell);

    void showDialog(const std::string& message, const std::string& title,
                    const std::string& buttonTitle) override;
    void showModel(ConfirmDialogRequest request, std::weak_ptr<DialogInterfaceDelegate> delegate) override;
    std::shared_ptr<DialogController> presentModel(ConfirmDialogRequest request,
                                                   std::weak_ptr<DialogInterfaceDelegate> delegate) override;
    void showToast(const std::string& message, std::int32_t seconds) override;
    void showWaiting() override;
    void hideWaiting() override;
    void showActionSheet(const std::string& title, std::vector<std::string> buttons,
                         std::function<void(std::int32_t)> onChoice, const std::string& cancelTitle) override;

    // On any view, as the screens call them.
    static void showWaiting(QWidget& view);
    static void hideWaiting(QWidget& view);
    static void showToast(platform::Loop& loop, QWidget& view, const std::string& message,
                          std::int32_t seconds);

private:
    Shell& m_shell;
};

inline constexpr int kWaitingOverlayTag = 9999;

}  // namespace kit
