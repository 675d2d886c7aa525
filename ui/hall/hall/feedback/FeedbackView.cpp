/*
 * Lays out the feedback input and its counter, and puts incoming text to the controller before the
 * input takes it. Keys and input method text are caught by eventFilter(), pasted or dropped text
 * by Input; both ask accepts(), which forwards to shouldChangeText(). After a change, onEdited
 * calls textDidChange(), which writes the counter back through this view.
 */
#include "hall/feedback/FeedbackView.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextCursor>

#include "hall/HallRoutes.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

// Text that comes in through the clipboard or a drop is asked about first, as typed keys are.
class FeedbackView::Input final : public kit::TextInput {
public:
    Input(FeedbackView& owner, QWidget* parent) : kit::TextInput(parent), m_owner(owner) {}

protected:
    void insertFromMimeData(const QMimeData* source) override {
        // Refused text is dropped whole, not cut to fit. Data without text goes to the base class
        // unasked.
        if (source != nullptr && source->hasText() && !m_owner.accepts(source->text())) {
            return;
        }
        kit::TextInput::insertFromMimeData(source);
    }

private:
    FeedbackView& m_owner;
};

FeedbackView::FeedbackView() {
    setObjectName(kit::qs(FeedbackRoute::kName));
    setWindowTitle(kit::qs(kFeedbackTitle));
    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("input_background"));
    m_background->setScaledContents(true);
    kit::UIUtil::showImage(*m_background, "personal_modifysig_input");
    m_input = new Input(*this, this);
    m_input->setObjectName(QStringLiteral("input_text"));
    m_input->setFont(kit::UIUtil::defaultFontWithSize(14));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setStyleSheet(
        QStringLiteral("background:transparent;color:%1").arg(kit::Palette::css(kit::Palette::Role::Text)));
    m_left = new QLabel(this);
    m_left->setObjectName(QStringLiteral("left_count_label"));
    m_left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_left->setFont(kit::UIUtil::defaultFontWithSize(12));
    m_left->setStyleSheet(QStringLiteral("color:%1").arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
    m_input->onEdited = [this] { controller().textDidChange(); };
    m_input->installEventFilter(this);
}

std::optional<QString> FeedbackView::rightBarTitle() const {
    return QStringLiteral("发送");
}

std::string FeedbackView::text() const {
    return m_input->toPlainText().toStdString();
}

void FeedbackView::setText(const std::string& value) {
    m_input->setText(QString::fromStdString(value));
}

void FeedbackView::setLeftCount(const std::string& value) {
    m_left->setText(QString::fromStdString(value));
}

void FeedbackView::hideKeyboard() {
    m_input->clearFocus();
}

// The counter sits below the input and inside the background: the input ends at 152, the counter
// runs from 154 to 174, and the background ends at 180. The counter keeps 20 pixels from the right
// edge.
void FeedbackView::resizeEvent(QResizeEvent* /*event*/) {
    m_background->setGeometry(10, 10, width() - 20, 170);
    m_input->setGeometry(20, 18, width() - 40, 134);
    m_left->setGeometry(width() - 90, 154, 70, 20);
}

bool FeedbackView::accepts(const QString& incoming) {
    // selectedText() gives line breaks as U+2029, one character each, so the count matches that of
    // the plain text.
    const std::string selected = m_input->textCursor().selectedText().toStdString();
    return controller().shouldChangeText(characterCount(selected), incoming.toStdString());
}

bool FeedbackView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_input) {
        return false;
    }
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        // An event without a commit string only updates the composition and puts nothing in the
        // text yet.
        if (input->commitString().isEmpty() || accepts(input->commitString())) {
            return false;
        }
        // The composition ends without putting its text in.
        QInputMethodEvent ended;
        // This event passes through the same filter, but its empty commit string lets it reach the
        // input, where it clears the composition.
        QCoreApplication::sendEvent(m_input, &ended);
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        (void)controller().shouldChangeText(0, "\n");
        // Return is consumed whatever the controller did, so it never adds a line break.
        return true;
    }
    // Backspace, arrows and control combinations carry no printable text and go straight to the
    // input; anything they add is still limited by textDidChange().
    if (key->text().isEmpty() || !key->text().at(0).isPrint()) {
        return false;
    }
    // True stops the key here, so a refused character never reaches the input.
    return !accepts(key->text());
}

}  // namespace hall
