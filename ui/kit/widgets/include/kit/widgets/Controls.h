#pragma once
// The small views the screens lay out: unread dots on the tab bar and on buttons, the search bar,
// the text field with margins, the custom-drawn cell, a table with sections, reuse by identifier,
// delete by context menu and pull-to-refresh, an on/off switch and a text input that tells of its
// edits after them. GUI thread only.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// The red dot with a white ring.
class BadgeView final : public QWidget {
public:
    explicit BadgeView(QWidget* parent);
    // Whether the dot of a tab item is to be shown (the tab bar's mark on each dot).
    [[nodiscard]] bool isBadge() const { return m_isBadge; }
    void setIsBadge(bool badge) { m_isBadge = badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isBadge = false;
};

// A tab bar whose items can carry an unread dot each (tags 500 + index).
class BadgeUITabBar final : public QWidget {
public:
    // From the layout: one dot per item. Made in code (withBadges false): none.
    BadgeUITabBar(std::vector<QString> items, bool withBadges, QWidget* parent);
    void setIsBadge(std::size_t index, bool flag);
    [[nodiscard]] std::size_t getSelectIndex() const;
    void setSelectedIndex(std::size_t index);
    // The dot of the item, or none.
    [[nodiscard]] BadgeView* badge(std::size_t index) const;
    void layoutBadges();
    // The item's pictures, unselected and selected, above its title.
    void setItemImages(std::size_t index, std::string_view normal, std::string_view selected);
    // Where the item's title is drawn, in the bar's coordinates; empty for no item.
    [[nodiscard]] QRect titleRect(std::size_t index) const;
    // Asked before a tapped item is selected; a no keeps the selection as it was.
    std::function<bool(std::size_t)> shouldSelect;
    std::function<void(std::size_t)> onSelect;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QPushButton*> m_items;
    std::vector<BadgeView*> m_badges;
    std::size_t m_selected = 0;
};

// A button with an unread dot 30 points left of its right edge.
class BadgeButton final : public QPushButton {
public:
    // From the layout: the dot is made, shown at once when a push message is unread.
    BadgeButton(bool haveUnreadPush, QWidget* parent);
    [[nodiscard]] BadgeView* badge() const { return m_badge; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BadgeView* m_badge = nullptr;
};

// The search bar: its text field sits at (7, 7, 306, 30).
class RVSearchBar final : public QWidget {
public:
    explicit RVSearchBar(QWidget* parent);
    [[nodiscard]] QLineEdit* field() const { return m_field; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_field = nullptr;
};

// A text field with 10-point margins left and right.
class InsetsTextField final : public QLineEdit {
public:
    explicit InsetsTextField(QWidget* parent);
};

// Asks about every insertion into a one-line field before it goes in, however it comes: a key, a
// paste by the keys or from the menu, an input method's text, a drop. A refused one never enters,
// so the field is never set back from inside its own change. Told the length before the edit, the
// length of the selection it replaces and the text it puts in; a deletion always goes in.
class InsertCheck final : public QValidator {
public:
    using Accepts = std::function<bool(std::size_t length, std::size_t replaced, const QString& inserted)>;
    // Becomes the field's validator and is owned by it.
    InsertCheck(QLineEdit& field, Accepts accepts);
    State validate(QString& input, int& position) const override;

private:
    void remember();

    QLineEdit& m_field;
    Accepts m_accepts;
    // The text's length and the selection's before an edit: the field tells of its changes only
    // after asking.
    std::size_t m_length = 0;
    std::size_t m_selected = 0;
};

// A text input of several lines that tells of its edits once each has ended. Qt tells of a change
// from inside the edit that makes it (a key, an input method's text, a paste, a drop), and text set
// anew from there pulls the document from under that edit, which then writes freed memory: whoever
// cuts the text to a limit does so here, after the edit, never from Qt's own change signal.
class TextInput : public QPlainTextEdit {
public:
    explicit TextInput(QWidget* parent);
    // Once for the edits of one event, after them; an edit made from outside any event (a call to
    // paste()) is told on the next turn of the loop. Never for text put in by setText.
    std::function<void()> onEdited;
    // The whole text replaced, the cursor at its end.
    void setText(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void changed();
    // Tells of the edits made so far, once none is running.
    void tell();

    int m_inEvent = 0;
    bool m_edited = false;
    bool m_settingText = false;
};

// A row of a TableView.
class TableCell : public QWidget {
public:
    TableCell(std::string reuseIdentifier, QWidget* parent);
    [[nodiscard]] const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

private:
    std::string m_reuseIdentifier;
    bool m_highlighted = false;
};

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class TableView;

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    [[nodiscard]] virtual int numberOfSections(TableView& /*table*/) { return 1; }
    [[nodiscard]] virtual int numberOfRows(TableView& table, int section) = 0;
    [[nodiscard]] virtual int heightForRow(TableView& /*table*/, IndexPath /*path*/) { return 44; }
    [[nodiscard]] virtual int heightForHeader(TableView& /*table*/, int /*section*/) { return 0; }
    // The row's cell: one from dequeueReusableCell or a new one.
    [[nodiscard]] virtual TableCell* cellForRow(TableView& table, IndexPath path) = 0;
    [[nodiscard]] virtual bool canDeleteRow(TableView& /*table*/, IndexPath /*path*/) { return false; }
    virtual void commitDelete(TableView& /*table*/, IndexPath /*path*/) {}
    virtual void didSelectRow(TableView& /*table*/, IndexPath /*path*/) {}
};

// Rows laid out one under another in sections; cells that leave the table after a reload wait,
// hidden, under their identifier to be dequeued again.
class TableView final : public QScrollArea {
public:
    explicit TableView(QWidget* parent);
    void setDataSource(TableDataSource* source) { m_source = source; }
    [[nodiscard]] TableDataSource* dataSource() const { return m_source; }
    void reloadData();
    [[nodiscard]] TableCell* dequeueReusableCell(const std::string& identifier);
    [[nodiscard]] TableCell* cellAt(IndexPath path) const;
    [[nodiscard]] QRect rectForRow(IndexPath path) const;
    // Pull-to-refresh: a drag down or a wheel turn past the top calls it.
    std::function<void()> onRefresh;
    static constexpr int kRefreshDistance = 60;
    // The context menu's delete entry on a row, as a right click offers it.
    void deleteRowFromMenu(IndexPath path);
    // A leftward drag this far along a row that can be deleted shows its delete button, as a swipe
    // does; a drag of kDragSlop or more either way is no tap and selects nothing.
    static constexpr int kSwipeDistance = 30;
    static constexpr int kDragSlop = 8;
    // The row whose delete button shows, if any.
    [[nodiscard]] std::optional<IndexPath> swipedRow() const { return m_swiped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Rows take the viewport's width: a table laid out before it had its size lays out again.
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] std::optional<IndexPath> pathAt(QPoint contentPoint) const;
    void showDeleteButton(IndexPath path);
    void hideDeleteButton();
    void dragged(QPoint contentPoint);

    TableDataSource* m_source = nullptr;
    QWidget* m_content = nullptr;
    std::vector<std::pair<IndexPath, TableCell*>> m_visible;
    std::map<std::string, std::vector<TableCell*>> m_reuse;
    std::vector<std::pair<IndexPath, QRect>> m_rects;
    bool m_pressed = false;
    QPoint m_pressPoint;
    // The press moved kDragSlop or more: it ends as no tap.
    bool m_dragged = false;
    int m_wheelPull = 0;
    std::optional<IndexPath> m_swiped;
    QPushButton* m_deleteButton = nullptr;
};

class TableViewCell;

// The drawing content of a custom-drawn cell: it draws what its cell draws. It does not own the
// cell; the cell owns it.
class TableViewCellView final : public QWidget {
public:
    explicit TableViewCellView(TableViewCell& cell);
    [[nodiscard]] TableViewCell& cell() const { return m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TableViewCell& m_cell;
};

// The base of the room screens' custom-drawn cells; the base draws nothing.
class TableViewCell : public TableCell {
public:
    TableViewCell(std::string reuseIdentifier, QWidget* parent);
    virtual void drawContentView(QPainter& painter, const QRect& rect);
    [[nodiscard]] TableViewCellView* contentView() const { return m_content; }
    void setDividerShown(bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TableViewCellView* m_content = nullptr;
    bool m_divider = true;
};

// An on/off switch: a pill in the primary colour when on, grey when off, its knob at the side it
// is on. A tap anywhere on it flips it (toggled).
class SwitchButton final : public QPushButton {
public:
    SwitchButton(bool on, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kit
