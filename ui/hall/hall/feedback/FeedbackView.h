#pragma once
// The feedback screen: the input over its background, the counter, and the send item of the bar,
// run by its controller. GUI thread only.

#include <optional>
#include <string>

#include "hall/feedback/FeedbackController.h"
#include "kit/widgets/Shell.h"

class QLabel;

namespace hall {

class FeedbackView final : public kit::Controlled<FeedbackController>, public FeedbackDisplay {
public:
    FeedbackView();
    FeedbackView(const FeedbackView&) = delete;
    FeedbackView& operator=(const FeedbackView&) = delete;

    [[nodiscard]] std::optional<QString> rightBarTitle() const override;
    void onRightBarItem() override { controller().doSend(); }

    [[nodiscard]] std::string text() const override;
    void setText(const std::string& value) override;
    void setLeftCount(const std::string& value) override;
    void hideKeyboard() override;

protected:
    void attached() override { controller().viewDidLoad(); }
    void resizeEvent(QResizeEvent* event) override;
    // The text edit asks nobody before it changes: typed keys and an input method's text are put to
    // the controller here, a paste or a drop by the input itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Input;
    // Whether the text may come in over the selection.
    [[nodiscard]] bool accepts(const QString& incoming);

    QLabel* m_background = nullptr;
    Input* m_input = nullptr;
    QLabel* m_left = nullptr;
};

}  // namespace hall
