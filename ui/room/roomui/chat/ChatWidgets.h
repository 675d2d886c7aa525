#pragma once
// The chat's views: the list of lines (a list view whose delegate paints the stored layouts), the
// cells that paint one line, the input bar with the face pages, and the face pictures.

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/widgets/Controls.h"
#include "roomui/chat/ChatChildren.h"
#include "roomui/chat/ChatInputController.h"
#include "roomui/chat/InsertText.h"
#include "roomui/chat/TextScreenController.h"
#include "roomui/room/RoomChildren.h"
#include "roomui/room/RoomFeatureServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

// The face pictures by index or picture name; null for none. Drawn by the project's own script and
// built into the program.
namespace FaceImages {
[[nodiscard]] QPixmap faceWithIndex(std::int32_t index);
[[nodiscard]] QPixmap faceWithImageName(std::string_view imageName);
}  // namespace FaceImages

// What one painted line shows.
struct ChatLineLook {
    const std::vector<CharElement>* elements = nullptr;
    int msgType = TextInfo::kNormalLine;
    QString title;
    QColor titleColour;
    QColor textColour;
};

// Paints a line into the rectangle: the name, then every stored piece in its place; nothing is
// measured here.
void paintChatLine(QPainter& painter, const QRect& rect, const ChatLineLook& look);

// A chat row as a custom-drawn cell.
class TextEmotionCell final : public kit::TableViewCell {
public:
    explicit TextEmotionCell(const std::string& reuseIdentifier, QWidget* parent = nullptr);
    void setName(const QString& name) { m_look.title = name; }
    void setEleArry(const std::vector<CharElement>* elements) { m_look.elements = elements; }
    void setTextColor(const QColor& colour) { m_look.textColour = colour; }
    void setTitleColor(const QColor& colour) { m_look.titleColour = colour; }
    void setMsgType(int msgType) { m_look.msgType = msgType; }
    void drawContentView(QPainter& painter, const QRect& rect) override;

private:
    ChatLineLook m_look;
};

// The older markup renderer: a name label and a rich-text label.
class TextCell final : public QWidget {
public:
    explicit TextCell(QWidget* parent = nullptr);
    void setName(const QString& name);
    // The plain text label (empty until set): its line count becomes maxLines (0, no limit, below
    // 1) and its height what the text needs wrapped within the size.
    void setText(const QString& text, int maxLines, QSize constrainedTo);
    void setContent(const std::optional<std::string>& markup, int height);
    // The size the markup takes in a rich-text label of the bound's width: its width, and its
    // height plus 5 but no more than the bound's height.
    [[nodiscard]] static QSize optimalSizeWithText(const std::optional<std::string>& markup, QSize bound);
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    [[nodiscard]] QLabel* textLabel() const { return m_text; }
    [[nodiscard]] QLabel* contentLabel() const { return m_content; }
    [[nodiscard]] int textMaxLines() const { return m_textMaxLines; }

private:
    QLabel* m_name = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_content = nullptr;
    int m_textMaxLines = 1;
};

// A list that reports the end of each touch with its tap count (2 for the second press of a
// double click) after its own handling.
class TouchableTableView final : public QListView {
public:
    explicit TouchableTableView(QWidget* parent);
    std::function<void(int tapCount)> onTouchesEnded;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_tapCount = 0;
};

// The chat list's panel: fills its container (the room screen's chat container).
class TextScreenView final : public QWidget, public TextScreenDisplay {
public:
    TextScreenView(TextScreenController& controller, QWidget* container);
    ~TextScreenView() override;

    [[nodiscard]] kit::Rect containerFrame() const override;
    void setContainerFrame(const kit::Rect& frame) override;
    void transparentTableView() override;
    void reloadTable() override;
    void scrollToBottom() override;

    [[nodiscard]] TouchableTableView* table() const { return m_table; }
    [[nodiscard]] const TextScreenController& controller() const { return m_controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;

    TextScreenController& m_controller;
    QLabel* m_background = nullptr;
    TouchableTableView* m_table = nullptr;
    std::unique_ptr<Model> m_model;
    std::unique_ptr<Delegate> m_delegate;
};

// One page of the face picker: 24 picture views of 26 x 26.
class FacePageView final : public QWidget {
public:
    FacePageView(SysfaceExController& page, QWidget* parent);
    void reloadData();
    [[nodiscard]] QLabel* faceView(std::size_t i) const { return m_faces[i]; }

private:
    SysfaceExController& m_page;
    std::vector<QLabel*> m_faces;
};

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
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
    bool m_showingText = false;
    bool m_focused = false;
    int m_tapCount = 0;
};

// The view of a chat child that the room screen placed; none for other children.
[[nodiscard]] QWidget* makeChatView(const std::shared_ptr<RoomChild>& child, QWidget* parent);

// Installs the room's chat: the chat list and the chat input, each with its view.
void installChat(RoomChildren& room, const RoomFeatureServices& services);

}  // namespace roomui
