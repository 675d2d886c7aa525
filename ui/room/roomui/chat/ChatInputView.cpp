/*
 * Shows the chat input with Qt widgets and turns their events into calls on the controller, which
 * answers through the ChatInputDisplay methods. Those answers often arrive while the event is
 * still being handled, so m_focused and m_showingText keep focus and text changes from going round
 * in circles. One event filter serves the text field, for Return and focus, and the face pages,
 * for dragging, wheel and arrow keys. Bar, field and panel are placed by hand: the controller sets
 * the bar's frame and layOutBar fits the contents to it.
 */
#include "roomui/chat/ChatInputView.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/chat/ChatViewParts.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

constexpr int kPageHeight = 150;
constexpr int kTextFontSize = 15;
// Longer text scrolls inside the field instead of making the bar taller.
constexpr int kMaxTextLines = 3;

// A button that shows its picture (a glyph) rather than a skin.
void iconButton(QPushButton& button, std::string_view normal, std::string_view pressed) {
    button.setProperty("image", qs(normal));
    button.setProperty("highlightedImage", qs(pressed));
    button.setIcon(QIcon(kit::QtImageStore::shared().named(normal)));
    // Taken from the button's present size, so set its geometry before calling this.
    button.setIconSize(button.size());
    button.setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent}"));
    // Pressing it must not take the focus from the text: that would put the input away.
    button.setFocusPolicy(Qt::NoFocus);
}

}  // namespace

// Builds the widgets and takes the parent's size once. Until setController is called, edits and
// focus changes are not reported.
ChatInputView::ChatInputView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatInputController"));
    if (parent != nullptr) {
        setGeometry(parent->rect());
    }
    m_facePanel = new QWidget(this);
    m_facePanel->setObjectName(QStringLiteral("chat_faces_panel"));
    // Starts just below the bottom edge; the controller moves it up when the faces are shown.
    m_facePanel->setGeometry(0, height(), 320, 216);
    auto* panelBackground = new QLabel(m_facePanel);
    panelBackground->setGeometry(m_facePanel->rect());
    kit::UIUtil::showImage(*panelBackground, "chat_faces_panel_bg");
    m_pages = new QScrollArea(m_facePanel);
    m_pages->setObjectName(QStringLiteral("chat_faces_pages"));
    m_pages->setGeometry(0, 14, 320, kPageHeight);
    m_pages->setFrameShape(QFrame::NoFrame);
    m_pages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->setStyleSheet(QStringLiteral("background: transparent;"));
    m_pagesContent = new QWidget;
    // The scroll area takes ownership of the content widget.
    m_pages->setWidget(m_pagesContent);
    // Left and Right page while the face panel is up; the text field has the keys otherwise.
    m_pages->setFocusPolicy(Qt::ClickFocus);
    // Key presses reach the scroll area itself, mouse and wheel events its viewport, so both are
    // watched.
    m_pages->installEventFilter(this);
    m_pages->viewport()->installEventFilter(this);
    m_pageControl = new QLabel(m_facePanel);
    m_pageControl->setObjectName(QStringLiteral("page_control"));
    m_pageControl->setGeometry(0, 160, 320, 14);
    m_pageControl->setAlignment(Qt::AlignCenter);
    m_delete = new QPushButton(m_facePanel);
    m_delete->setObjectName(QStringLiteral("chat_action_delete"));
    m_delete->setGeometry(206, 180, 40, 30);
    iconButton(*m_delete, "chat_input_delete_normal", "chat_input_delete_pressed");
    m_send = new QPushButton(m_facePanel);
    m_send->setObjectName(QStringLiteral("chat_action_send"));
    m_send->setGeometry(256, 180, 56, 30);
    kit::UIUtil::button(*m_send, QStringLiteral("发送"), "chat_input_send_normal", "chat_input_send_pressed");
    // This button does not go through iconButton, so it needs its own guard against taking the
    // focus.
    m_send->setFocusPolicy(Qt::NoFocus);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("chat_input_panel"));
    m_barBackground = new QLabel(m_bar);
    m_textBackground = new QLabel(m_bar);
    m_textBackground->setObjectName(QStringLiteral("chat_input_text_bg"));
    m_text = new QPlainTextEdit(m_bar);
    m_text->setObjectName(QStringLiteral("chat_input_text"));
    QFont textFont = kit::UIUtil::defaultFontWithSize(kTextFontSize);
    // The default strategy draws a wrapped run of CJK glyphs from the cache squeezed sideways.
    textFont.setStyleStrategy(QFont::PreferQuality);
    m_text->setFont(textFont);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setStyleSheet(QStringLiteral("background: transparent;"));
    m_text->document()->setDocumentMargin(5);
    m_text->installEventFilter(this);
    m_mode = new QPushButton(m_bar);
    m_mode->setObjectName(QStringLiteral("chat_input_mode"));
    m_mode->setGeometry(7, 7, 30, 30);
    m_mode->raise();
    m_bar->setGeometry(0, height() - 44, 320, 44);
    layOutBar();

    kit::setTapAreas(*this, [this] {
        // The clear area above the panels: a tap there puts the keyboard away.
        int top = m_bar->y();
        if (m_facePanel->isVisible()) {
            top = std::min(top, m_facePanel->y());
        }
        return std::vector<kit::TapArea>{{QStringLiteral("收起键盘"), QRect(0, 0, width(), top), true}};
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, &ChatInputView::textEdited);
    // Moving the cursor without typing has to be reported too, because input and escape work at
    // the controller's cursor.
    connect(m_text, &QPlainTextEdit::cursorPositionChanged, this, &ChatInputView::textEdited);
}

// Call it once: the connections add up, and after a second call one click would toggle the mode
// twice.
void ChatInputView::setController(ChatInputController& controller) {
    m_controller = &controller;
    connect(m_mode, &QPushButton::clicked, this, [this] { m_controller->toggleMode(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_controller->escape(); });
    connect(m_send, &QPushButton::clicked, this, [this] { m_controller->send(); });
}

kit::Size ChatInputView::viewSize() const {
    return {double(width()), double(height())};
}

double ChatInputView::textFieldHeight() const {
    return m_text->height();
}

void ChatInputView::applyFocus(bool focused) {
    // One change can arrive twice, from setTextFocused and from the focus event it causes; the
    // second is dropped here.
    if (focused == m_focused) {
        return;
    }
    // Set before the controller is told, because textDidBeginEditing can lead back to
    // setTextFocused(true), which must then stop at the check above.
    m_focused = focused;
    if (m_controller == nullptr) {
        return;
    }
    // The desktop has no keyboard to slide in: focus stands for it, with no height.
    if (focused) {
        // Showing comes first: it makes the view visible and puts the bar at the bottom, then the
        // start of editing switches from faces to the keyboard.
        m_controller->keyboardWillShow(0);
        m_controller->textDidBeginEditing();
    } else {
        m_controller->keyboardWillHide();
    }
}

void ChatInputView::setTextFocused(bool focused) {
    if (focused) {
        m_text->setFocus(Qt::OtherFocusReason);
    } else {
        m_text->clearFocus();
    }
    // Qt may hold back the focus event, as for a hidden widget or an inactive window, so the
    // controller is told directly.
    applyFocus(focused);
}

void ChatInputView::showText(const std::string& text, std::size_t cursor) {
    // Both calls below fire signals. Without the flag textEdited would report the halfway state
    // and overwrite the controller's cursor.
    m_showingText = true;
    m_text->setPlainText(qs(text));
    QTextCursor at = m_text->textCursor();
    // The controller counts UTF-8 bytes, Qt counts UTF-16 units. After one ASCII letter and one
    // three-byte character, cursor 4 becomes position 2.
    at.setPosition(static_cast<int>(qs(std::string_view(text).substr(0, cursor)).size()));
    m_text->setTextCursor(at);
    m_showingText = false;
    // textEdited was held off above, so the height is fitted here.
    fitTextField();
}

void ChatInputView::textEdited() {
    if (m_showingText || m_controller == nullptr) {
        return;
    }
    const QString text = m_text->toPlainText();
    const int position = m_text->textCursor().position();
    // The reverse of showText: the text left of the cursor is encoded and its bytes counted, so
    // position 2 after a letter and a three-byte character gives 4.
    m_controller->textChanged(text.toStdString(),
                              static_cast<std::size_t>(text.left(position).toUtf8().size()));
    fitTextField();
}

void ChatInputView::fitTextField() {
    int lines = 0;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        // Counts wrapped lines, not just paragraphs. A block not yet laid out has no lines and
        // counts as one.
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, 1, kMaxTextLines);
    const int lineHeight = QFontMetrics(m_text->font()).lineSpacing();
    // With a line spacing of 18, one line gives 34 and three give 70.
    const int height = 16 + lineHeight * lines;
    if (height != m_text->height() && m_controller != nullptr) {
        // Told before the resize, because the controller subtracts the new height from the field's
        // current one to move the bar.
        m_controller->willChangeTextHeight(height);
    }
    m_text->resize(m_text->width(), height);
    layOutBar();
}

// Fits the background and the field to the bar's present size. A bar of 44 gives a field of 34,
// the counterpart of the 10 that barHeight adds.
void ChatInputView::layOutBar() {
    const QRect bar = m_bar->rect();
    m_barBackground->setGeometry(bar);
    kit::UIUtil::showImage(*m_barBackground, "chat_control_bg");
    const int fieldHeight = std::max(24, bar.height() - 10);
    m_textBackground->setGeometry(44, 6, 272, fieldHeight - 2);
    kit::UIUtil::showImage(*m_textBackground, "chat_input_text_bg");
    m_text->setGeometry(44, 5, 272, fieldHeight);
}

void ChatInputView::setModeButton(std::string_view normal, std::string_view pressed) {
    iconButton(*m_mode, normal, pressed);
}

void ChatInputView::setFacePanelShown(bool shown) {
    // Made visible before it is given the focus, since a hidden widget cannot take it.
    m_facePanel->setVisible(shown);
    if (shown) {
        m_pages->setFocus(Qt::OtherFocusReason);
    }
}

kit::Rect ChatInputView::barFrame() const {
    return frameOf(m_bar->geometry());
}

void ChatInputView::setBarFrame(const kit::Rect& frame) {
    m_bar->setGeometry(toQRect(frame));
    layOutBar();
}

kit::Rect ChatInputView::facePanelFrame() const {
    return frameOf(m_facePanel->geometry());
}

void ChatInputView::setFacePanelFrame(const kit::Rect& frame) {
    m_facePanel->setGeometry(toQRect(frame));
}

void ChatInputView::animate(std::string_view name, const kit::Rect& bar,
                            const std::optional<kit::Rect>& panel, double /*seconds*/) {
    // Shown at the end state at once: the desktop window has no keyboard to follow.
    setBarFrame(bar);
    if (panel) {
        setFacePanelFrame(*panel);
    }
    // The end is reported before animate returns, so after a hide animation the view is already
    // hidden when the caller goes on.
    if (m_controller != nullptr) {
        m_controller->animationDidStop(name);
    }
}

void ChatInputView::setViewHidden(bool hidden) {
    setVisible(!hidden);
}

void ChatInputView::showFacePages(const std::vector<SysfaceExController*>& pages) {
    // The old views were made over the previous pages, so they go before new ones are built.
    for (auto* view : m_pageViews) {
        delete view;
    }
    m_pageViews.clear();
    const int width = m_pages->width();
    // Four pages at a width of 320 make a content 1280 wide.
    m_pagesContent->resize(width * static_cast<int>(pages.size()), kPageHeight);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        auto* view = new FacePageView(*pages[p], m_pagesContent);
        view->setGeometry(width * static_cast<int>(p), 0, width, kPageHeight);
        // A child added to a parent already on screen stays hidden until it is shown.
        view->show();
        // A drag may start on a face: the pages see it before the face's tap does.
        for (std::size_t i = 0; i < SysfaceExController::kFacesPerPage; ++i) {
            // This runs over the full count on a partly filled last page too, so faceView must
            // answer for every slot.
            view->faceView(i)->installEventFilter(this);
        }
        m_pageViews.push_back(view);
    }
    // A press begun on a deleted view would get no release, so the gesture starts afresh.
    m_pressed = false;
    m_dragging = false;
    m_wheelAngle = 0;
    scrollPagesTo(0);
}

void ChatInputView::restOnPage(int page) {
    // With no pages this is 0. With four, page 5 becomes 3 and page -1 becomes 0.
    const int last = std::max(0, static_cast<int>(m_pageViews.size()) - 1);
    scrollPagesTo(std::clamp(page, 0, last) * m_pages->width());
}

void ChatInputView::scrollPagesTo(int offsetX) {
    // The scroll bar limits the value to its range, so the page is worked out from what it reports
    // back.
    m_pages->horizontalScrollBar()->setValue(offsetX);
    // The indicator follows the offset where the pages came to rest, never one passed on the way.
    m_currentPage =
        ChatInputController::pageForOffset(m_pages->horizontalScrollBar()->value(), m_pages->width());
    QString dots;
    for (std::size_t p = 0; p < m_pageViews.size(); ++p) {
        dots += static_cast<int>(p) == m_currentPage ? QStringLiteral("● ") : QStringLiteral("○ ");
    }
    m_pageControl->setText(dots.trimmed());
}

bool ChatInputView::pageEvent(QObject* watched, QEvent* event) {
    const int width = m_pages->width();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            // A press on a face passes on to the pages beneath, the same event seen twice.
            if (press->button() == Qt::LeftButton && (!m_pressed || event != m_pressEvent)) {
                // Kept to compare addresses and not to be read: the event is gone once it has been
                // handled.
                m_pressEvent = event;
                m_pressed = true;
                m_dragging = false;
                // Screen coordinates, because the faces move under the pointer while the pages
                // scroll.
                m_pressAt = press->globalPosition();
                m_pressOffset = m_pages->horizontalScrollBar()->value();
            }
            // Let through, so that a press without a drag can still become a tap on the face.
            return false;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (!m_pressed || !(move->buttons() & Qt::LeftButton)) {
                return false;
            }
            const double dx = move->globalPosition().x() - m_pressAt.x();
            // Once a drag, it stays one, even if the pointer comes back within the slop.
            m_dragging = m_dragging || std::abs(dx) >= kDragSlop;
            if (m_dragging) {
                // Measured from the press, not from the last move: pressed at offset 320 and
                // dragged 100 to the left, the pages stand at 420.
                m_pages->horizontalScrollBar()->setValue(m_pressOffset - static_cast<int>(std::lround(dx)));
            }
            return m_dragging;
        }
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !m_pressed) {
                return false;
            }
            m_pressed = false;
            if (!std::exchange(m_dragging, false)) {
                return false;  // a tap: a face under it takes it
            }
            const int offset = m_pages->horizontalScrollBar()->value();
            // Goes to the nearest page: at width 320, offset 420 rests on page 1 and 500 on page
            // 2.
            restOnPage(width > 0 ? static_cast<int>(std::lround(static_cast<double>(offset) / width)) : 0);
            // Taken here, so that the end of a drag does not count as a tap on a face.
            return true;
        }
        case QEvent::Wheel: {
            if (watched != m_pages->viewport()) {
                return false;  // it comes on to the pages
            }
            const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
            m_wheelAngle += angle.y() != 0 ? angle.y() : angle.x();
            constexpr int kNotch = 120;
            while (std::abs(m_wheelAngle) >= kNotch) {
                // Turned down (or right) shows the next page.
                const int step = m_wheelAngle < 0 ? 1 : -1;
                // Keeps what is left over: a turn of -250 moves two pages on and leaves -10 for
                // the next event.
                m_wheelAngle += step * kNotch;
                restOnPage(m_currentPage + step);
            }
            // Taken even for part of a notch, or the scroll area would scroll by itself and stop
            // between pages.
            return true;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (watched != m_pages || (key != Qt::Key_Left && key != Qt::Key_Right)) {
                return false;
            }
            // restOnPage holds the result at the first and last page, and the key is taken there
            // too.
            restOnPage(m_currentPage + (key == Qt::Key_Right ? 1 : -1));
            return true;
        }
        default:
            return false;
    }
}

bool ChatInputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_text && pageEvent(watched, event)) {
        return true;
    }
    if (watched == m_text && m_controller != nullptr) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The key is tested first because shouldChangeText sends the line as it answers.
            // Modifiers are not looked at, so Shift+Return sends as well.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !m_controller->shouldChangeText("\n")) {
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            applyFocus(true);
        } else if (event->type() == QEvent::FocusOut) {
            // The field's own edit menu and another window take the cursor only for a while: the
            // input stays up for the paste and for the user's return.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                applyFocus(false);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInputView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click after the first release, so that release has already counted as a
    // single tap; this marks the second one.
    m_tapCount = 2;
    QWidget::mouseDoubleClickEvent(event);
}

void ChatInputView::mouseReleaseEvent(QMouseEvent* event) {
    // Reading the count also sets it back to 1 for the next release. It is 0 only before the
    // first.
    const int taps = std::exchange(m_tapCount, 1);
    const QPoint at = event->position().toPoint();
    // Releases that a child ignores come up to this widget, so those over the bar or the visible
    // panel are told apart from the clear area.
    const bool onPanels =
        m_bar->geometry().contains(at) || (m_facePanel->isVisible() && m_facePanel->geometry().contains(at));
    if (m_controller != nullptr) {
        m_controller->touchesEnded(taps == 0 ? 1 : taps, !onPanels);
    }
}

}  // namespace roomui
