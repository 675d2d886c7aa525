/*
 * Draws and runs the hand-made widgets of the screens: a tab bar with dots, a button with a dot, a
 * search bar, text inputs that vet or report edits, a table with reusable rows, and a switch. The
 * table asks its source for sections, heights and cells in one pass, lays them out as children of
 * one content widget, and keeps each row's rectangle for hit-testing. Mouse events reach it
 * through an event filter on the viewport, the content and the cells, which turns them into taps,
 * pulls, swipes and the delete menu. Selection in the tab bar lives in the items' checked state,
 * with the last chosen index kept beside it to undo a refused click.
 */
#include "kit/widgets/Controls.h"

#include <QIcon>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "kit/Badges.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace kit {

namespace {

constexpr int kTabIconSize = 24;
constexpr int kTabIconTop = 4;
constexpr int kTabTitleHeight = 16;
// The title sits this far above the bar's bottom edge.
constexpr int kTabTitleLift = 5;

// In the item's own coordinates. With an item 49 high the title starts at 49 - 5 - 16 = 28, just
// where the picture (4 + 24) ends; a lower item makes the two overlap.
QRect tabTitleRect(QSize item) {
    return QRect(0, item.height() - kTabTitleLift - kTabTitleHeight, item.width(), kTabTitleHeight);
}

// A tab item: its picture above its title, as a tab bar lays them out, so that an item's dot sits
// beside the picture and clear of the title.
class TabItem final : public QPushButton {
public:
    TabItem(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

protected:
    // Paints the whole item without calling the base class, so no push button frame appears. The
    // checked state alone decides the tinted ground, the picture, the bold title and its colour.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        if (selected) {
            QColor background = Palette::colour(Palette::Role::Primary);
            background.setAlpha(30);
            painter.setPen(Qt::NoPen);
            painter.setBrush(background);
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), Palette::kCornerRadius,
                                    Palette::kCornerRadius);
        }
        // The On and Off states pick between the two pictures that setItemImages stored in the
        // icon.
        icon().paint(&painter, QRect((width() - kTabIconSize) / 2, kTabIconTop, kTabIconSize, kTabIconSize),
                     Qt::AlignCenter, QIcon::Normal, selected ? QIcon::On : QIcon::Off);
        // A copy is made bold, so the widget's own font stays as it was set and repainting causes
        // no font change.
        QFont titleFont = font();
        titleFont.setBold(selected);
        painter.setFont(titleFont);
        painter.setPen(Palette::colour(selected ? Palette::Role::Primary : Palette::Role::TextMuted));
        painter.drawText(tabTitleRect(size()), Qt::AlignCenter, text());
    }
};

}  // namespace

// Mouse events pass through the dot, so a tap on it still reaches the tab or button beneath.
BadgeView::BadgeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("badge"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(static_cast<int>(kBadgeSize), static_cast<int>(kBadgeSize));
}

void BadgeView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two-pixel ring in the surface colour sets the dot off from the picture under it; the
    // inset of 3 on each side leaves room for the ring inside the widget.
    painter.setPen(QPen(Palette::colour(Palette::Role::Surface), 2));
    painter.setBrush(Palette::colour(Palette::Role::Danger));
    painter.drawEllipse(QRectF(3, 3, width() - 6, height() - 6));
}

// Items are created first and the dots after them, one per item and only when withBadges is set.
// Geometry is left to resizeEvent, since the bar's width is not settled here.
BadgeUITabBar::BadgeUITabBar(std::vector<QString> items, bool withBadges, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabBar"));
    // A subclass of QWidget paints its style sheet background only with this attribute. The
    // #tabBar selector relies on the object name set above, and keeps the rule from the items
    // inside.
    setAttribute(Qt::WA_StyledBackground);
    setProperty("image", QStringLiteral("tab_bar_background"));
    setStyleSheet(QStringLiteral("#tabBar{background:%1;border-top:1px solid %2}")
                      .arg(Palette::css(Palette::Role::Surface), Palette::css(Palette::Role::Divider)));
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* item = new TabItem(items[i], this);
        item->setObjectName(QStringLiteral("tabItem%1").arg(i));
        item->setCheckable(true);
        item->setFont(UIUtil::defaultFontWithSize(12));
        // Qt has already toggled the checkable item when clicked arrives: a tap on the selected
        // tab has just unchecked it, and a tap on another has left two checked. Both paths
        // therefore go through setSelectedIndex to restore a single checked item. A repeated tap
        // on the selected tab still calls onSelect.
        QObject::connect(item, &QPushButton::clicked, this, [this, i] {
            if (shouldSelect && !shouldSelect(i)) {
                // A refused tap goes back to the last index that was set, and onSelect is not
                // called.
                setSelectedIndex(m_selected);
                return;
            }
            setSelectedIndex(i);
            if (onSelect) {
                onSelect(i);
            }
        });
        m_items.push_back(item);
    }
    if (withBadges) {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            auto* dot = new BadgeView(this);
            dot->setProperty("tag", kBadgeTagBase + static_cast<int>(i));
            // Only the vertical place, 8, is final here; layoutBadges keeps it and sets the
            // horizontal one.
            dot->setGeometry(0, 8, static_cast<int>(kBadgeSize), static_cast<int>(kBadgeSize));
            dot->hide();
            m_badges.push_back(dot);
        }
    }
}

// Null for an index past the end, and for any index when the bar was made without badges.
BadgeView* BadgeUITabBar::badge(std::size_t index) const {
    return index < m_badges.size() ? m_badges[index] : nullptr;
}

// Both edges come from the whole width, so the rounding is spread and no gap is left at the right:
// 320 over 3 items gives edges 0, 106, 213 and 320, thus widths 106, 107 and 107. An empty bar
// never enters the loop, so nothing is divided by zero.
void BadgeUITabBar::resizeEvent(QResizeEvent* /*event*/) {
    const auto count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const int x0 = width() * i / count;
        const int x1 = width() * (i + 1) / count;
        m_items[static_cast<std::size_t>(i)]->setGeometry(x0, 0, x1 - x0, height());
    }
    layoutBadges();
}

// The title's place in the bar's coordinates, from the same function that the item paints with, so
// the two cannot drift apart. An index past the end gives an empty rectangle.
QRect BadgeUITabBar::titleRect(std::size_t index) const {
    if (index >= m_items.size()) {
        return {};
    }
    const QPushButton& item = *m_items[index];
    return tabTitleRect(item.size()).translated(item.pos());
}

// Run after each resize and each change of a flag, since a dot's place depends on the bar's width
// and its visibility on the flag. A dot shows only when its flag is set and tabBadgeX gives a
// position.
void BadgeUITabBar::layoutBadges() {
    for (std::size_t i = 0; i < m_badges.size(); ++i) {
        BadgeView* dot = m_badges[i];
        dot->raise();
        const auto x = tabBadgeX(width(), m_items.size(), i);
        if (x && dot->isBadge()) {
            // The property keeps the position before it is cut to whole pixels for the move.
            dot->setProperty("badgeX", static_cast<double>(*x));
            dot->move(static_cast<int>(*x), dot->y());
            dot->show();
        } else {
            dot->hide();
        }
    }
}

// An index past the end is ignored. In a bar without badges the flag is dropped, as there is no
// dot to hold it.
void BadgeUITabBar::setIsBadge(std::size_t index, bool flag) {
    if (index >= m_items.size()) {
        return;
    }
    if (BadgeView* dot = badge(index)) {
        dot->setIsBadge(flag);
    }
    layoutBadges();
}

// Reads the items themselves, not the remembered index. It answers 0 also when no item is checked,
// so 0 does not prove that the first tab was chosen.
std::size_t BadgeUITabBar::getSelectIndex() const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isChecked()) {
            return i;
        }
    }
    return 0;
}

// Call it again to replace both pictures; the icon is built anew each time. An index past the end
// is ignored.
void BadgeUITabBar::setItemImages(std::size_t index, std::string_view normal, std::string_view selected) {
    if (index >= m_items.size()) {
        return;
    }
    QIcon icon;
    icon.addPixmap(QtImageStore::shared().named(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QtImageStore::shared().named(selected), QIcon::Normal, QIcon::On);
    m_items[index]->setIcon(icon);
    m_items[index]->setIconSize(QSize(kTabIconSize, kTabIconSize));
    // The length is passed because a string_view need not end in a null character. The property
    // keeps the normal picture's name whether or not the item is selected.
    m_items[index]->setProperty("image", QString::fromUtf8(normal.data(), static_cast<int>(normal.size())));
}

// Checks the one item and unchecks the rest. Setting the state from code emits no clicked signal,
// so neither shouldSelect nor onSelect is called. An index past the end leaves no item checked.
void BadgeUITabBar::setSelectedIndex(std::size_t index) {
    m_selected = index;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        m_items[i]->setChecked(i == index);
    }
}

BadgeButton::BadgeButton(bool haveUnreadPush, QWidget* parent) : QPushButton(parent) {
    m_badge = new BadgeView(this);
    m_badge->setGeometry(0, 0, static_cast<int>(kBadgeSize), static_cast<int>(kBadgeSize));
    m_badge->setVisible(haveUnreadPush);
}

// The dot hangs on the button's width, so it is placed again on each resize; whether it shows is
// not touched here.
void BadgeButton::resizeEvent(QResizeEvent* event) {
    m_badge->move(static_cast<int>(buttonBadgeX(width())), static_cast<int>(kButtonBadgeY));
    QPushButton::resizeEvent(event);
}

RVSearchBar::RVSearchBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchBar"));
    setProperty("image", QStringLiteral("search_bar_background.png"));
    setAttribute(Qt::WA_StyledBackground);
    // The order of the arg calls matters: the first fills %1 to %3 together, and each later one
    // fills the lowest number left, so the radius becomes %4 and the text colour %5.
    setStyleSheet(
        QStringLiteral("#searchBar{background:%1;border-bottom:1px solid %2}"
                       "QLineEdit{background:%3;border:1px solid %2;border-radius:%4px;padding:0 8px;"
                       "color:%5}")
            .arg(Palette::css(Palette::Role::Background), Palette::css(Palette::Role::Divider),
                 Palette::css(Palette::Role::Surface))
            .arg(Palette::kCornerRadius)
            .arg(Palette::css(Palette::Role::Text)));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setFont(UIUtil::defaultFontWithSize(14));
}

// The field has a fixed place and size and does not follow the bar: 7 + 306 leaves a margin of 7
// on the right only in a bar 320 wide.
void RVSearchBar::resizeEvent(QResizeEvent* /*event*/) {
    m_field->setGeometry(7, 7, 306, 30);
}

InsetsTextField::InsetsTextField(QWidget* parent) : QLineEdit(parent) {
    setTextMargins(10, 0, 10, 0);
    setFont(UIUtil::defaultFontWithSize(14));
}

// The field is the parent, so it deletes the check along with itself. The first remember comes
// before setValidator, so that validate has a length and a selection to compare with from the
// start.
InsertCheck::InsertCheck(QLineEdit& field, Accepts accepts)
    : QValidator(&field), m_field(field), m_accepts(std::move(accepts)) {
    QObject::connect(&field, &QLineEdit::textChanged, this, [this] { remember(); });
    QObject::connect(&field, &QLineEdit::selectionChanged, this, [this] { remember(); });
    remember();
    field.setValidator(this);
}

// QLineEdit passes in the text as it would be after the edit, while m_length and m_selected still
// describe the field before it. What was inserted is worked out from the difference, and Invalid
// makes the field refuse the edit.
QValidator::State InsertCheck::validate(QString& input, int& position) const {
    const auto length = static_cast<std::size_t>(input.size());
    if (m_selected == 0 && length <= m_length) {
        // Nothing was inserted: a deletion.
        return Acceptable;
    }
    // What went in ends at the cursor.
    const auto kept = m_length - std::min(m_selected, m_length);
    // Removing a selection also gets here, with count 0, so m_accepts is then asked about an empty
    // string. The comparison guards the unsigned subtraction from wrapping.
    const auto count = static_cast<qsizetype>(length > kept ? length - kept : 0);
    // With "abcdef" holding "cd" selected, pasting "xyz" gives "abxyzef" with the cursor at 5:
    // kept is 6 - 2 = 4, count is 7 - 4 = 3, and mid(2, 3) yields "xyz".
    const QString inserted = input.mid(std::max<qsizetype>(0, position - count), count);
    return m_accepts(m_length, m_selected, inserted) ? Acceptable : Invalid;
}

// Must run on both signals: a changed selection alters what the next insertion replaces, even when
// the text stays the same.
void InsertCheck::remember() {
    m_length = static_cast<std::size_t>(m_field.text().size());
    m_selected = static_cast<std::size_t>(m_field.selectedText().size());
}

TextInput::TextInput(QWidget* parent) : QPlainTextEdit(parent) {
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { changed(); });
}

// For text set by the program: the flag makes changed ignore the signals that setPlainText emits
// meanwhile, so onEdited is not called for it. The cursor ends behind the text.
void TextInput::setText(const QString& text) {
    m_settingText = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_settingText = false;
}

// Only marks the edit. Within an event the report waits for the event's end; outside one it is
// queued, and a mark already waiting queues no second call.
void TextInput::changed() {
    if (m_settingText) {
        return;
    }
    const bool waiting = m_edited;
    m_edited = true;
    if (m_inEvent == 0 && !waiting) {
        QMetaObject::invokeMethod(
            this, [this] { tell(); }, Qt::QueuedConnection);
    }
}

// Several changes made in one event lead to a single onEdited. A queued call that finds the mark
// already cleared by an earlier report does nothing.
void TextInput::tell() {
    if (!m_edited || m_inEvent != 0) {
        return;
    }
    // Cleared before the callback, so that an edit made inside onEdited marks the input afresh and
    // is reported too.
    m_edited = false;
    if (onEdited) {
        onEdited();
    }
}

// m_inEvent is a counter because events nest; only the outermost one brings it back to 0 and lets
// tell report, after Qt has finished handling the edit. The queued call from changed arrives
// through here as well, so its report is made by the tell at the end.
bool TextInput::event(QEvent* event) {
    ++m_inEvent;
    const bool handled = QPlainTextEdit::event(event);
    --m_inEvent;
    tell();
    return handled;
}

bool TextInput::viewportEvent(QEvent* event) {
    // A drop, a middle-button paste and the context menu's edits come through the viewport.
    ++m_inEvent;
    const bool handled = QPlainTextEdit::viewportEvent(event);
    --m_inEvent;
    tell();
    return handled;
}

// No name is given, so assistive tools get the row's own text. The filled surface colour hides the
// table's ground behind the row.
TableCell::TableCell(std::string reuseIdentifier, QWidget* parent)
    : QWidget(parent), m_reuseIdentifier(std::move(reuseIdentifier)) {
    setControl(*this, QAccessible::ListItem);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::colour(Palette::Role::Surface));
    setPalette(colours);
}

TableView::TableView(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("tableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("tableContent"));
    // The list's ground between sections, in the palette's background.
    QPalette colours = m_content->palette();
    colours.setColor(QPalette::Window, Palette::colour(Palette::Role::Background));
    m_content->setPalette(colours);
    m_content->setAutoFillBackground(true);
    viewport()->setPalette(colours);
    setWidget(m_content);
    // The content keeps the size that reloadData gives it, rather than being stretched to the
    // viewport.
    setWidgetResizable(false);
    // Presses below the last row land on the viewport and those in the gaps between rows on the
    // content, so both are watched as well as the cells.
    viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
}

// Hands out the cell that was put back last and takes it off the pool, so that no two rows share
// one. Null means that the source has to make a new cell.
TableCell* TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = m_reuse.find(identifier);
    if (it == m_reuse.end() || it->second.empty()) {
        return nullptr;
    }
    TableCell* cell = it->second.back();
    it->second.pop_back();
    return cell;
}

// Rebuilds all rows, not only those in view. The old cells go back to the pool before the source
// is asked, so that cellForRow can take them up again through dequeueReusableCell. Without a
// source the table just loses its rows and the content keeps its size.
void TableView::reloadData() {
    hideDeleteButton();
    for (auto& [path, cell] : m_visible) {
        cell->hide();
        cell->setHighlighted(false);
        m_reuse[cell->reuseIdentifier()].push_back(cell);
    }
    m_visible.clear();
    m_rects.clear();
    if (m_source == nullptr) {
        return;
    }
    const int width = viewport()->width();
    int y = 0;
    const int sections = m_source->numberOfSections(*this);
    for (int section = 0; section < sections; ++section) {
        y += m_source->heightForHeader(*this, section);
        const int rows = m_source->numberOfRows(*this, section);
        for (int row = 0; row < rows; ++row) {
            const IndexPath path{section, row};
            const int height = m_source->heightForRow(*this, path);
            TableCell* cell = m_source->cellForRow(*this, path);
            if (cell != nullptr) {
                // A cell taken from the pool was hidden above, and a new parent hides a widget
                // too, so show has to follow. Installing the same filter again adds no second one.
                cell->setParent(m_content);
                cell->setGeometry(0, y, width, height);
                cell->installEventFilter(this);
                cell->show();
                m_visible.emplace_back(path, cell);
            }
            // Recorded even when the source gave no cell, so such a row still takes up its height
            // and answers taps. With a header of 20 and two rows of 44, the rows lie at 20 and 64
            // and the content is 108 high.
            m_rects.emplace_back(path, QRect(0, y, width, height));
            y += height;
        }
    }
    // A reused cell that got no row again stays hidden under its identifier.
    m_content->resize(width, y);
}

void TableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Row widths are fixed at reload, so a new viewport width needs a full one; a change of height
    // alone does not.
    if (m_content->width() != viewport()->width()) {
        reloadData();
    }
}

TableCell* TableView::cellAt(IndexPath path) const {
    for (const auto& [p, cell] : m_visible) {
        if (p == path) {
            return cell;
        }
    }
    return nullptr;
}

QRect TableView::rectForRow(IndexPath path) const {
    for (const auto& [p, r] : m_rects) {
        if (p == path) {
            return r;
        }
    }
    return {};
}

// In content coordinates. A point in a header's space or below the last row belongs to no row.
std::optional<IndexPath> TableView::pathAt(QPoint contentPoint) const {
    for (const auto& [p, r] : m_rects) {
        if (r.contains(contentPoint)) {
            return p;
        }
    }
    return std::nullopt;
}

// Both the swipe's button and the context menu end here. The source is asked again, since its
// answer may have changed while they were showing, and the reload follows the commit so that the
// rows match the source.
void TableView::deleteRowFromMenu(IndexPath path) {
    if (m_source != nullptr && m_source->canDeleteRow(*this, path)) {
        m_source->commitDelete(*this, path);
        reloadData();
    }
}

void TableView::showDeleteButton(IndexPath path) {
    const QRect row = rectForRow(path);
    if (row.isEmpty()) {
        return;
    }
    if (m_deleteButton == nullptr) {
        m_deleteButton = new QPushButton(QStringLiteral("删除"), m_content);
        m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
        m_deleteButton->setFont(UIUtil::defaultFontWithSize(15));
        m_deleteButton->setStyleSheet(
            QStringLiteral(
                "QPushButton{color:%1;background:%2;border:none}QPushButton:pressed{background:%3}")
                .arg(Palette::css(Palette::Role::OnColour), Palette::css(Palette::Role::Danger),
                     Palette::pressed(Palette::colour(Palette::Role::Danger)).name(QColor::HexRgb)));
        QObject::connect(m_deleteButton, &QPushButton::clicked, this, [this] {
            // The copy stays valid although the reload inside deleteRowFromMenu resets m_swiped.
            if (const auto swiped = m_swiped) {
                deleteRowFromMenu(*swiped);
            }
        });
    }
    constexpr int kDeleteWidth = 80;
    // QRect's right() is the last pixel inside, hence the + 1: a row 320 wide has right() 319, so
    // the button covers 240 to 319. It is raised because a reload may have put cells above it.
    m_deleteButton->setGeometry(row.right() + 1 - kDeleteWidth, row.top(), kDeleteWidth, row.height());
    m_deleteButton->show();
    m_deleteButton->raise();
    m_swiped = path;
}

void TableView::hideDeleteButton() {
    m_swiped.reset();
    if (m_deleteButton != nullptr) {
        m_deleteButton->hide();
    }
}

// Once the movement passes the slop, m_dragged stays set until the next press, so coming back to
// the starting point does not turn a drag into a tap.
void TableView::dragged(QPoint contentPoint) {
    const QPoint moved = contentPoint - m_pressPoint;
    if (!m_dragged && std::max(std::abs(moved.x()), std::abs(moved.y())) < kDragSlop) {
        return;
    }
    m_dragged = true;
    for (auto& [p, cell] : m_visible) {
        cell->setHighlighted(false);
    }
    // Sideways more than up or down: the swipe of a row.
    if (std::abs(moved.x()) <= std::abs(moved.y())) {
        return;
    }
    if (moved.x() > 0) {
        hideDeleteButton();
        return;
    }
    // The row is the one where the press began, even if the pointer has since left it. The test of
    // m_swiped keeps further moves of the same swipe from placing the button again.
    const auto path = pathAt(m_pressPoint);
    if (moved.x() <= -kSwipeDistance && path && m_source != nullptr && m_source->canDeleteRow(*this, *path) &&
        m_swiped != path) {
        showDeleteButton(*path);
    }
}

void TableView::wheelEvent(QWheelEvent* event) {
    // Only upward turns at the very top add to the pull; any other turn clears the sum and scrolls
    // as usual.
    if (verticalScrollBar()->value() == 0 && event->angleDelta().y() > 0) {
        m_wheelPull += event->angleDelta().y();
        // One notch of a wheel is 120; half a notch past the top counts as a pull.
        if (m_wheelPull >= kRefreshDistance && onRefresh) {
            m_wheelPull = 0;
            onRefresh();
        }
        event->accept();
        return;
    }
    m_wheelPull = 0;
    QScrollArea::wheelEvent(event);
}

// A mouse event that a cell leaves unaccepted travels on to the content and the viewport and comes
// through here again, so each case has to bear being run more than once for one event.
bool TableView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_pressed = mouse->button() == Qt::LeftButton;
            m_dragged = false;
            // The watched widgets have different origins, so positions go by way of the screen
            // into content coordinates, the ones the row rectangles use.
            m_pressPoint = m_content->mapFromGlobal(mouse->globalPosition().toPoint());
            // The button itself is not watched, so its click gets through. Clearing m_pressed
            // keeps the release of this press from opening a row.
            if (m_swiped && m_pressed) {
                // While a delete button shows, a press anywhere but on it only puts it away.
                hideDeleteButton();
                m_pressed = false;
                return true;
            }
            if (auto path = pathAt(m_pressPoint); path && m_pressed) {
                if (TableCell* cell = cellAt(*path)) {
                    cell->setHighlighted(true);
                }
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_pressed && (mouse->buttons() & Qt::LeftButton)) {
                dragged(m_content->mapFromGlobal(mouse->globalPosition().toPoint()));
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint point = m_content->mapFromGlobal(mouse->globalPosition().toPoint());
            // Clearing the flag at the first pass lets one release act only once, however many
            // watched widgets it goes through.
            const bool wasPressed = std::exchange(m_pressed, false);
            for (auto& [p, cell] : m_visible) {
                cell->setHighlighted(false);
            }
            if (!wasPressed) {
                return false;
            }
            const int pulled = point.y() - m_pressPoint.y();
            // A pull counts only with the list at its top, and it is tested before the tap so that
            // it never opens a row.
            if (verticalScrollBar()->value() == 0 && pulled >= kRefreshDistance) {
                if (onRefresh) {
                    onRefresh();
                }
                return true;
            }
            // A drag either way is no tap: it never opens the row.
            const QPoint moved = point - m_pressPoint;
            if (!m_dragged && std::max(std::abs(moved.x()), std::abs(moved.y())) < kDragSlop) {
                if (auto path = pathAt(point); path && m_source != nullptr) {
                    m_source->didSelectRow(*this, *path);
                }
            }
            return false;
        }
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            const QPoint point = m_content->mapFromGlobal(menuEvent->globalPos());
            const auto path = pathAt(point);
            if (!path || m_source == nullptr || !m_source->canDeleteRow(*this, *path)) {
                return false;
            }
            QMenu menu(this);
            QAction* remove = menu.addAction(QStringLiteral("删除"));
            // exec returns null when the menu is dismissed, which matches no action, so nothing is
            // deleted.
            if (menu.exec(menuEvent->globalPos()) == remove) {
                deleteRowFromMenu(*path);
            }
            return true;
        }
        default:
            return false;
    }
}

// The attribute tells Qt not to clear the widget before painting, so paintEvent has to cover all
// of it itself; its fill does that before the cell draws.
TableViewCellView::TableViewCellView(TableViewCell& cell) : QWidget(&cell), m_cell(cell) {
    setObjectName(QStringLiteral("cellContentView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TableViewCellView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    m_cell.drawContentView(painter, event->rect());
}

TableViewCell::TableViewCell(std::string reuseIdentifier, QWidget* parent)
    : TableCell(std::move(reuseIdentifier), parent), m_content(new TableViewCellView(*this)) {}

void TableViewCell::drawContentView(QPainter& /*painter*/, const QRect& /*rect*/) {}

// The content view gives up the bottom pixel row, because a child paints over its parent: in a
// cell 44 high it covers rows 0 to 42 and the line shows in row 43.
void TableViewCell::setDividerShown(bool shown) {
    m_divider = shown;
    m_content->setGeometry(0, 0, width(), height() - (m_divider ? 1 : 0));
    update();
}

void TableViewCell::resizeEvent(QResizeEvent* /*event*/) {
    m_content->setGeometry(0, 0, width(), height() - (m_divider ? 1 : 0));
}

void TableViewCell::paintEvent(QPaintEvent* /*event*/) {
    if (m_divider) {
        QPainter painter(this);
        painter.fillRect(0, height() - 1, width(), 1, Palette::colour(Palette::Role::Divider));
    }
}

SwitchButton::SwitchButton(bool on, QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setChecked(on);
    setFixedSize(51, 31);
    setCursor(Qt::PointingHandCursor);
}

// The track is 49 x 29 after the inset, so a radius of 14.5 makes its ends half circles. The knob
// of 27 sits 2 from the edge either way: at x = 2 when off, and at 51 - 29 = 22, ending at 49,
// when on.
void SwitchButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::colour(isChecked() ? Palette::Role::Primary : Palette::Role::Divider));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14.5, 14.5);
    painter.setBrush(Palette::colour(Palette::Role::Surface));
    const double x = isChecked() ? width() - 29 : 2;
    painter.drawEllipse(QRectF(x, 2, 27, 27));
}

}  // namespace kit
