#pragma once
// The chat input. The controller decides; this only shows. GUI thread only.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"
#include "roomui/chat/ChatInputController.h"
#include "roomui/chat/FacePageView.h"

namespace roomui {

// The chat input: the bar with the growing text field and the face panel under it.
class ChatInputView final : public QWidget, public ChatInputDisplay {
public:
    explicit ChatInputView(QWidget* parent);
    // The controller is made over this view; it must outlive the panel's use.
    void setController(ChatInputController& controller);

    [[nodiscard]] kit::Size viewSize() const override;
    [[nodiscard]] double textFieldHeight() const override;
    void setTextFocused(bool focused) override;
    void showText(const std::string& text, std::size_t cursor) override;
    void setModeButton(std::string_view normal, std::string_view pressed) override;
    void setFacePanelShown(bool shown) override;
    [[nodiscard]] kit::Rect barFrame() const override;
    void setBarFrame(const kit::Rect& frame) override;
    [[nodiscard]] kit::Rect facePanelFrame() const override;
    void setFacePanelFrame(const kit::Rect& frame) override;
    void animate(std::string_view name, const kit::Rect& bar, const std::optional<kit::Rect>& panel,
                 double seconds) override;
    void setViewHidden(bool hidden) override;
    void showFacePages(const std::vector<SysfaceExController*>& pages) override;

    [[nodiscard]] QPlainTextEdit* textField() const { return m_text; }
    [[nodiscard]] QPushButton* modeButton() const { return m_mode; }
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QPushButton* sendButton() const { return m_send; }
    [[nodiscard]] QWidget* bar() const { return m_bar; }
    [[nodiscard]] QWidget* facePanel() const { return m_facePanel; }
    [[nodiscard]] QScrollArea* pagesView() const { return m_pages; }
    [[nodiscard]] const std::vector<FacePageView*>& pageViews() const { return m_pageViews; }
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    // Scrolls the pages to rest at the offset, as a finished drag would.
    void scrollPagesTo(int offsetX);
    // The point a drag has to move sideways before it pages rather than taps.
    static constexpr int kDragSlop = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The desktop's swipe over the face pages: a left-button drag that comes to rest on the
    // nearest whole page, a wheel notch (either axis) or Left/Right for one page. True when the
    // event was the pages' own.
    bool pageEvent(QObject* watched, QEvent* event);
    void restOnPage(int page);
    void fitTextField();
    void applyFocus(bool focused);
    void textEdited();
    void layOutBar();

    ChatInputController* m_controller = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_barBackground = nullptr;
    QLabel* m_textBackground = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_mode = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_send = nullptr;
    QWidget* m_facePanel = nullptr;
    QScrollArea* m_pages = nullptr;
    QWidget* m_pagesContent = nullptr;
    QLabel* m_pageControl = nullptr;
    std::vector<FacePageView*> m_pageViews;
    int m_currentPage = 0;
    // A left press on the pages, and whether it has become a drag.
    bool m_pressed = false;
    bool m_dragging = false;
    const QEvent* m_pressEvent = nullptr;
    QPointF m_pressAt;
    int m_pressOffset = 0;
    // The wheel's turn not yet a whole notch (touchpads send parts of one).
    int m_wheelAngle = 0;
    bool m_showingText = false;
    bool m_focused = false;
    int m_tapCount = 0;
};

}  // namespace roomui
