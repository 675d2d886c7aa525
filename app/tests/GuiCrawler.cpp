/*
 * Turns a live Qt window into values a test can compare: a key for the screen shown, the controls
 * a tap can land on, a line per visible widget and a picture. One walk goes through the widget
 * tree and another through the accessibility tree, which also knows the areas a view paints
 * without widgets of their own; look() joins the two. Noise compares such looks and sets aside
 * what differed between two looks given to it as untouched. settle() turns the event loop with
 * pump() and looks again until nothing but noise has changed for a while. ServerLog stands apart
 * and reads the requests appended to a log file.
 */
#include "GuiCrawler.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

namespace crawl {

namespace {

// Containers every screen has; they say nothing of which screen it is.
bool generic(const QString& name) {
    static const QStringList names = {
        QStringLiteral("shell"),        QStringLiteral("navigation"),   QStringLiteral("navigationContent"),
        QStringLiteral("tableView"),    QStringLiteral("tableContent"), QStringLiteral("scrollView"),
        QStringLiteral("scrollContent")};
    // Qt gives its own helper widgets names with the qt_ prefix, such as a scroll area's viewport,
    // qt_scrollarea_viewport.
    return name.isEmpty() || name.startsWith(QLatin1String("qt_")) || names.contains(name);
}

// The rectangle in window coordinates, not clipped by the parents: a widget scrolled out of view
// may lie outside the window's rectangle.
QRect inWindow(const QWidget& widget) {
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

// The topmost widget at the point that takes the mouse, as Qt delivers a click.
QWidget* topAt(QWidget& window, QPoint at) {
    // childAt passes over hidden children and those transparent for mouse events, and answers null
    // where no child lies; the window itself then takes the click.
    QWidget* hit = window.childAt(at);
    return hit != nullptr ? hit : &window;
}

bool tappable(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ListItem:
        case QAccessible::Link:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::ButtonMenu:
            return true;
        default:
            return false;
    }
}

// The text that stands for the widget in its line. Pictures have none, so their cache key serves:
// another pixmap or icon gives another key and so another line. The keys hold within one process
// only.
QString textOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (!label->text().isEmpty()) {
            return label->text();
        }
        return label->pixmap().isNull() ? QString()
                                        : QStringLiteral("picture %1").arg(label->pixmap().cacheKey());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        // The mark for a checked button makes a toggle visible even when its caption stays the
        // same.
        return button->text() + (button->isChecked() ? QStringLiteral(" [on]") : QString()) +
               (button->icon().isNull() ? QString()
                                        : QStringLiteral(" icon %1").arg(button->icon().cacheKey()));
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        return field->text();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&widget)) {
        return edit->toPlainText();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(&widget)) {
        return edit->toPlainText();
    }
    return {};
}

// Adds the widget's line, then those of its children, as "path|x,y,w,h|text" with "|off" at the
// end when disabled. The path must stay first, since Noise cuts each line at its first '|'.
void describe(const QWidget& widget, std::vector<std::string>& lines) {
    if (!widget.isVisible()) {
        return;
    }
    const QRect at = inWindow(widget);
    std::ostringstream line;
    line << pathOf(&widget) << '|' << at.x() << ',' << at.y() << ',' << at.width() << ',' << at.height()
         << '|' << textOf(widget).toStdString() << (widget.isEnabled() ? "" : "|off");
    lines.push_back(line.str());
    // Topmost first; what lies under a child that covers the whole widget is not seen.
    const auto children = widget.children();
    // children() lists siblings from the bottom of the stack to the top, hence the reverse walk.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->isWidgetType()) {
            continue;
        }
        const auto& child = *static_cast<const QWidget*>(*it);
        describe(child, lines);
        // The child's geometry and the parent's rect() are both in the parent's coordinates, so
        // they compare directly. A child that is a window has its geometry in screen coordinates
        // and must not count as a cover.
        if (child.isVisible() && !child.isWindow() && child.geometry().contains(widget.rect())) {
            break;
        }
    }
}

bool hasVisibleChildren(const QWidget& widget) {
    for (const QObject* child : widget.children()) {
        if (child->isWidgetType() && static_cast<const QWidget*>(child)->isVisible()) {
            return true;
        }
    }
    return false;
}

// What the recursion of walk() gathers. The controls hold plain pointers to their views, so they
// are of use only while those widgets live.
struct Walk {
    QWidget& window;
    std::vector<Control> found;
    // What the custom-drawn views paint, as accessibility tells it: a line each.
    std::vector<std::string> painted;
};

// Visits the accessibility tree depth first. The owner is the nearest widget at or above the node;
// a node without an object of its own, an area painted by a view, takes it from its parent. An
// invisible node ends its whole branch.
void walk(Walk& state, QAccessibleInterface* node, QWidget* owner) {
    if (node == nullptr || !node->isValid() || node->state().invisible) {
        return;
    }
    if (node->object() != nullptr && node->object()->isWidgetType()) {
        owner = static_cast<QWidget*>(node->object());
    }
    const QAccessible::Role role = node->role();
    // An area counts as painted only if the widget under its centre is its owner or lies inside
    // it. Accessibility gives rectangles in screen coordinates, so they are mapped to the window
    // first.
    if (node->object() == nullptr && owner != nullptr && !node->rect().isEmpty() &&
        (topAt(state.window, state.window.mapFromGlobal(node->rect().center())) == owner ||
         owner->isAncestorOf(topAt(state.window, state.window.mapFromGlobal(node->rect().center()))))) {
        const QRect at = node->rect();
        std::ostringstream line;
        // The size is written but not the position, so an area that merely moves keeps its line.
        // The name stands before the first '|' and so counts as part of the path for Noise.
        line << pathOf(owner) << ':' << node->text(QAccessible::Name).toStdString() << '|' << role << '|'
             << at.width() << 'x' << at.height() << (node->state().disabled ? "|off" : "");
        state.painted.push_back(line.str());
    }
    if (tappable(role) && !node->state().disabled && owner != nullptr) {
        const QRect global = node->rect();
        const QPoint centre = state.window.mapFromGlobal(global.center());
        // Rows scrolled out of the window are still in the accessibility tree; the centre has to
        // lie inside the window for a tap to reach them.
        if (!global.isEmpty() && state.window.rect().contains(centre)) {
            QWidget* hit = topAt(state.window, centre);
            // The widget hit may be a descendant, such as a label inside a composite button.
            // Anything else at that point covers the control, which is then left out.
            if (hit == owner || owner->isAncestorOf(hit)) {
                Control control;
                const bool own = node->object() == owner;
                // simplified() turns line breaks and runs of blanks into single spaces, so that
                // the id stays on one line.
                const std::string name = node->text(QAccessible::Name).simplified().toStdString();
                control.id = pathOf(owner);
                // A row is known by its place in its list (its text changes with the counts in
                // it); anything else by its name too, so that tiles of one kind stay apart.
                if (role != QAccessible::ListItem && !name.empty() &&
                    (!own || name != owner->objectName().toStdString())) {
                    // A widget at "menu/tile" with the name "Leave" becomes "menu/tile:Leave". A
                    // name that only repeats the widget's own object name adds nothing and is
                    // dropped.
                    control.id += ":" + name;
                }
                control.label = node->text(QAccessible::Name).toStdString();
                // For a line edit the placeholder replaces the accessible name as the label; if it
                // is empty, the object name below steps in.
                if (role == QAccessible::EditableText && own) {
                    control.field = true;
                    if (const auto* field = qobject_cast<const QLineEdit*>(owner)) {
                        control.label = field->placeholderText().toStdString();
                    }
                }
                if (control.label.empty() && own) {
                    control.label = owner->objectName().toStdString();
                }
                control.at = centre;
                control.row = role == QAccessible::ListItem;
                control.place = QRect(state.window.mapFromGlobal(global.topLeft()), global.size());
                // Null for a control that is a widget itself. walkWindow() looks for overlaps only
                // among areas that share a view.
                control.view = own ? nullptr : owner;
                state.found.push_back(std::move(control));
            }
        }
    }
    const int children = node->childCount();
    for (int i = 0; i < children; ++i) {
        // The children are visited even when this node is no control or is covered: one of them
        // may still be in reach.
        walk(state, node->child(i), owner);
    }
}

}  // namespace

// Climbs from the widget to the window, which is left out. Generic ancestors vanish from the path,
// but a generic widget at its end is given by its class: "ok" in "scrollContent" in "alert" is
// "alert/ok", and an unnamed QLabel there is "alert/QLabel". Null or the window itself gives an
// empty path.
std::string pathOf(const QWidget* widget) {
    std::vector<std::string> names;
    for (const QWidget* at = widget; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (!generic(at->objectName())) {
            names.push_back(at->objectName().toStdString());
        } else if (at == widget) {
            names.emplace_back(at->metaObject()->className());
        }
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += (path.empty() ? "" : "/") + *it;
    }
    return path;
}

namespace {

// The room screen's mode panel (freeMode, micMode, videoMode), when a room shows: what lies over
// it (the menu, the chat input) differs by the kind of room.
std::string roomPanel(QWidget& window) {
    for (const QWidget* container : window.findChildren<QWidget*>(QStringLiteral("roomContainer"))) {
        if (!container->isVisible()) {
            continue;
        }
        for (const QObject* child : container->children()) {
            const auto* panel = qobject_cast<const QWidget*>(child);
            if (panel != nullptr && panel->isVisible() && !panel->objectName().isEmpty()) {
                return panel->objectName().toStdString();
            }
        }
    }
    return {};
}

// The title of the room screen that waits, hidden, beneath the screen shown in its navigation
// stack: the room that screen was opened over.
std::string roomBeneath(QWidget& window) {
    for (const QWidget* room : window.findChildren<QWidget*>(QStringLiteral("RoomView"))) {
        const QWidget* stack = room->parentWidget();
        // Only a hidden room in a stack that is itself visible can be the one beneath the current
        // screen.
        if (room->isVisible() || stack == nullptr || !stack->isVisible()) {
            continue;
        }
        // A stack's screens are its children in the order they were pushed.
        const auto siblings = stack->children();
        const auto at = std::find(siblings.begin(), siblings.end(), room);
        // The room is a child of this stack, so the search above finds it and std::next has a
        // valid place to start. With the room last in the stack the range is empty and the room
        // does not count as covered.
        const bool covered = std::any_of(std::next(at), siblings.end(), [](const QObject* sibling) {
            return sibling->isWidgetType() && static_cast<const QWidget*>(sibling)->isVisible();
        });
        if (!covered) {
            continue;
        }
        for (const QLabel* title : room->findChildren<QLabel*>(QStringLiteral("roomTitle"))) {
            if (!title->text().isEmpty()) {
                return title->text().toStdString();
            }
        }
    }
    return {};
}

// Declared ahead because screenOf() calls it before its definition.
std::string screenAt(QWidget& window);

}  // namespace

bool overRoom(const std::string& screen) {
    return screen.find(kInRoom) != std::string::npos;
}

std::string roomOf(const std::string& screen) {
    if (const auto over = screen.find(kInRoom); over != std::string::npos) {
        // "RVXView/MemberView in room Jazz" gives "Jazz": everything behind the marker, blanks in
        // the title included.
        return screen.substr(over + std::string_view(kInRoom).size());
    }
    if (const auto room = screen.find("roomContainer/"); room != std::string::npos) {
        // After the panel's name: "roomContainer/freeMode 晚间音乐厅".
        if (const auto title = screen.find(' ', room); title != std::string::npos) {
            return screen.substr(title + 1);
        }
    }
    return {};
}

// Adds to the plain path from screenAt() what tells two rooms apart. The branches exclude each
// other: something over the room's own view gets its panel, as in
// "RVXView/RoomView/menu_click@freeMode"; the room itself gets its title after a blank; any other
// path of two or more names gets the room beneath. A single name stays as it is. roomOf() reads
// these forms back, so both must change together.
std::string screenOf(QWidget& window) {
    std::string key = screenAt(window);
    // This also matches longer names such as UserRoomView; the key gains a panel only if a room
    // container is visible.
    if (key.find("RoomView") != std::string::npos && key.find("roomContainer/") == std::string::npos) {
        if (const std::string panel = roomPanel(window); !panel.empty()) {
            key += "@" + panel;
        }
    } else if (key.find("roomContainer/") != std::string::npos) {
        // The room itself by its name too: rooms of one panel differ in what their buttons allow
        // (only the hosts talk in a host room).
        for (const QLabel* title : window.findChildren<QLabel*>(QStringLiteral("roomTitle"))) {
            if (title->isVisible() && !title->text().isEmpty()) {
                key += " " + title->text().toStdString();
                break;
            }
        }
    } else if (key.find('/') != std::string::npos) {
        // A screen opened over a room shows that room's own (the sub-room tree, the details, the
        // members): the same screen of two rooms differs in its rows and where they lead.
        if (const std::string room = roomBeneath(window); !room.empty()) {
            key += kInRoom + room;
        }
    }
    return key;
}

namespace {

// Goes down from the window, at each level into the topmost child that lies over the centre and is
// large enough, and joins the names met on the way. It follows one branch and never turns back,
// and ends where no child qualifies.
std::string screenAt(QWidget& window) {
    const QPoint centre = window.rect().center();
    // A layer must cover 40 percent of the window: in one of 400 by 800 that is 128000 pixels, so
    // a panel of 400 by 300 (120000) is passed over and one of 400 by 330 (132000) is entered.
    const double large = 0.4 * window.width() * window.height();
    std::string key;
    QWidget* at = &window;
    for (;;) {
        QWidget* next = nullptr;
        const auto children = at->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!(*it)->isWidgetType()) {
                continue;
            }
            auto* child = static_cast<QWidget*>(*it);
            // A widget masked to a part of itself (a lock button over the picture) is as large as
            // its mask.
            const QRect place = child->mask().isEmpty()
                                    ? inWindow(*child)
                                    : child->mask().boundingRect().translated(inWindow(*child).topLeft());
            // A mask is in the child's own coordinates, hence the shift to the window above.
            // Layers that let the mouse through are skipped, because taps reach what lies beneath
            // them.
            if (child->isVisible() && !child->isWindow() && place.contains(centre) &&
                !child->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                double(place.width()) * place.height() >= large) {
                next = child;
                break;
            }
        }
        if (next == nullptr) {
            return key;
        }
        // A picture or a text as large as the screen is part of it; a view of its own (a plain
        // or a custom widget) names it.
        const bool view =
            hasVisibleChildren(*next) || qstrcmp(next->metaObject()->className(), "QWidget") == 0;
        // className() gives the nearest class that has Q_OBJECT, so a direct QWidget subclass
        // without that macro also reads as "QWidget" and passes here without any children.
        if (!generic(next->objectName()) && view) {
            // A tab of the hall is one screen, however large its parts grow with what the account
            // has (the personal centre's sections).
            key += (key.empty() ? "" : "/") + next->objectName().toStdString();
            // The slash makes the descent stop one name below the hall: "RVXView/HallView" goes
            // on, "RVXView/HallView/UserRoomView" is returned.
            if (key.find("HallView/") != std::string::npos) {
                return key;
            }
        }
        // An unnamed or generic child adds nothing to the key but is still entered, as named views
        // may lie within it.
        at = next;
    }
}

}  // namespace

namespace {

// The window's accessibility, walked once: its controls in reading order, numbered where their
// paths repeat, and what its custom-drawn views paint where the user sees it.
Walk walkWindow(QWidget& window) {
    Walk state{window, {}, {}};
    walk(state, QAccessible::queryAccessibleInterface(&window), &window);
    // Sorting comes before the numbering, so that the numbers follow the order on screen. The
    // stable sort keeps controls with the same centre in the order of the walk.
    std::stable_sort(state.found.begin(), state.found.end(), [](const Control& a, const Control& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    std::map<std::string, int> seen;
    for (Control& control : state.found) {
        // The first of equal ids stays bare: three rows of "list" become "list", "list#1" and
        // "list#2".
        const int n = seen[control.id]++;
        if (n > 0) {
            control.id += "#" + std::to_string(n);
        }
    }
    // An area under another of its view (the full-screen picture under its lock button) is tapped
    // where nothing else of the view lies, as a user would.
    for (Control& control : state.found) {
        if (control.view == nullptr) {
            continue;
        }
        // The size or stacking of the other area plays no part: any area of the same view that
        // contains the point covers it.
        const auto covered = [&](QPoint point) {
            return std::any_of(state.found.begin(), state.found.end(), [&](const Control& other) {
                return &other != &control && other.view == control.view && other.place.contains(point);
            });
        };
        if (!covered(control.at)) {
            continue;
        }
        // Tries a grid of points, 4 pixels in from the edge and 8 apart, row by row from the top
        // left, and takes the first free one. If none is free, the centre stays.
        for (int y = control.place.top() + 4; y < control.place.bottom(); y += 8) {
            for (int x = control.place.left() + 4; x < control.place.right(); x += 8) {
                if (!covered(QPoint(x, y))) {
                    control.at = QPoint(x, y);
                    // The break leaves only the inner loop; moving y to the bottom edge ends the
                    // outer one as well.
                    y = control.place.bottom();
                    break;
                }
            }
        }
    }
    return state;
}

}  // namespace

std::vector<Control> controlsOf(QWidget& window) {
    return walkWindow(window).found;
}

Look look(QWidget& window) {
    Look shown;
    shown.screen = screenOf(window);
    describe(window, shown.widgets);
    Walk seen = walkWindow(window);
    shown.widgets.insert(shown.widgets.end(), seen.painted.begin(), seen.painted.end());
    // Noise compares these lists with std::set_symmetric_difference, which needs both sorted; the
    // painted lines were appended after the widgets' lines.
    std::sort(shown.widgets.begin(), shown.widgets.end());
    shown.controls = std::move(seen.found);
    // Noise reads the rows as QRgb, four bytes to a pixel, so the format must be a 32-bit one.
    shown.picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The window's own focus: what takes the keys once the window is active.
    if (const QWidget* focus = window.focusWidget()) {
        shown.focus = pathOf(focus);
    }
    return shown;
}

const char* kindName(Outcome::Kind kind) {
    switch (kind) {
        case Outcome::Kind::Screen:
            return "screen";
        case Outcome::Kind::Dialog:
            return "dialog";
        case Outcome::Kind::Request:
            return "request";
        case Outcome::Kind::Change:
            return "change";
        case Outcome::Kind::Nothing:
            break;
    }
    return "nothing";
}

void ServerLog::skip() {
    std::ifstream in(m_path, std::ios::ate | std::ios::binary);
    // Opened at its end, the file tells its size. Without a file the offset is 0, so a log created
    // later is read from its start.
    m_offset = in ? static_cast<long long>(in.tellg()) : 0;
}

// Reads the complete lines since the last call and keeps the incoming requests of this user, as
// "role command rest": "12:00 voice c7 in 388/2 uin=5 len=8" gives "voice 388/2 uin=5 len=8" for
// user 5. Each request is handed out once.
std::vector<std::string> ServerLog::newRequests() {
    std::vector<std::string> requests;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        return requests;
    }
    in.seekg(m_offset);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            break;  // a line still being written: read again next time
        }
        // Moved on before the filters, so that a line left out is not read again. With "a\nb" in
        // the file the offset stops at 2, and "b" is read once its line break is there.
        m_offset = static_cast<long long>(in.tellg());
        std::istringstream words(line);
        std::string time, role, conn, direction, command;
        // A line of fewer than five words leaves the rest empty; without "in" as its fourth word
        // it is skipped.
        words >> time >> role >> conn >> direction >> command;
        if (direction != "in" || role == "statistics" || role == "join_events" || role == "log_upload" ||
            command == "12545/4") {
            continue;
        }
        // The blanks around the number keep user 1000 from matching a line of user 10001. Lines
        // with number 0 or with none at all count as the user's own.
        const bool own = line.find(" uin=" + m_uin + " ") != std::string::npos ||
                         line.find(" uin=0 ") != std::string::npos || line.find(" uin=") == std::string::npos;
        if (own) {
            requests.push_back(role + " " + command + line.substr(line.find(command) + command.size()));
        }
    }
    return requests;
}

// Expects two looks between which nothing was tapped: whatever differs is then taken to change by
// itself. Looks of two different screens teach nothing.
void Noise::learn(const Look& a, const Look& b) {
    if (a.screen != b.screen) {
        return;
    }
    auto& paths = m_widgets[a.screen];
    std::vector<std::string> differing;
    std::set_symmetric_difference(a.widgets.begin(), a.widgets.end(), b.widgets.begin(), b.widgets.end(),
                                  std::back_inserter(differing));
    for (const auto& line : differing) {
        // A changed line appears in the difference twice, as it was and as it is; both have the
        // same path, which the set holds once.
        paths.insert(line.substr(0, line.find('|')));
    }
    if (a.picture.size() != b.picture.size()) {
        return;
    }
    QImage& mask = m_pixels[a.screen];
    // A new screen starts with a null image and a resized window no longer fits the old mask;
    // either way a fresh one is begun. One byte stands for a pixel, 0 for steady, and a new QImage
    // is uninitialised until filled.
    if (mask.size() != a.picture.size()) {
        mask = QImage(a.picture.size(), QImage::Format_Grayscale8);
        mask.fill(0);
    }
    const int w = a.picture.width();
    const int h = a.picture.height();
    constexpr int kReach = 3;  // a moving edge wanders by a pixel or two
    for (int y = 0; y < h; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.picture.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.picture.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (pa[x] == pb[x]) {
                continue;
            }
            // Each differing pixel marks a square of 7 by 7 around it, cut at the picture's edges:
            // at x = 1 the columns 0 to 4.
            for (int yy = std::max(0, y - kReach); yy <= std::min(h - 1, y + kReach); ++yy) {
                uchar* row = mask.scanLine(yy);
                for (int xx = std::max(0, x - kReach); xx <= std::min(w - 1, x + kReach); ++xx) {
                    row[xx] = 1;
                }
            }
        }
    }
}

// Answers paths, sorted and each once, not whole lines. A path known as noisy on the earlier
// look's screen is muted for every kind of change, be it text, place or state.
std::vector<std::string> Noise::changedWidgets(const Look& before, const Look& after) const {
    std::vector<std::string> differing;
    std::set_symmetric_difference(before.widgets.begin(), before.widgets.end(), after.widgets.begin(),
                                  after.widgets.end(), std::back_inserter(differing));
    const auto noisy = m_widgets.find(before.screen);
    std::set<std::string> paths;
    for (const auto& line : differing) {
        const std::string path = line.substr(0, line.find('|'));
        if (noisy == m_widgets.end() || noisy->second.count(path) == 0) {
            paths.insert(path);
        }
    }
    return {paths.begin(), paths.end()};
}

int Noise::changedPixels(const Look& before, const Look& after) const {
    if (before.picture.size() != after.picture.size()) {
        // Pictures of different sizes cannot be compared point by point, so the whole earlier
        // picture counts as changed.
        return before.picture.width() * before.picture.height();
    }
    const auto noisy = m_pixels.find(before.screen);
    const QImage* mask = noisy == m_pixels.end() ? nullptr : &noisy->second;
    int changed = 0;
    for (int y = 0; y < before.picture.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(before.picture.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(after.picture.constScanLine(y));
        const uchar* row = mask != nullptr ? mask->constScanLine(y) : nullptr;
        for (int x = 0; x < before.picture.width(); ++x) {
            // Without a mask for the screen every differing pixel counts.
            if (pa[x] != pb[x] && (row == nullptr || row[x] == 0)) {
                ++changed;
            }
        }
    }
    return changed;
}

// Runs a nested event loop, so timers, painting and network replies go on meanwhile and widgets
// may be created or destroyed. Don't keep widget pointers across a call.
void pump(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool isPassing(const std::string& screen) {
    std::string lower;
    for (const char c : screen) {
        // tolower is undefined for negative values, which bytes of non-ASCII text would be where
        // char is signed.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* passing : {"loading", "progress", "toast", "waiting"}) {
        if (lower.find(passing) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Returns the newest look either way, at rest or out of time, so a caller that needs rest has to
// check for it. Pixels play no part here: a running video changes the picture but not the widgets'
// lines.
Look settle(QWidget& window, const Noise& noise, std::chrono::milliseconds quiet,
            std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    Look last = look(window);
    auto calmSince = started;
    for (;;) {
        const auto now = Clock::now();
        const bool passing = isPassing(last.screen);
        // A passing screen is never taken for rest, however still it is; only kPassingLimit ends
        // the wait for it.
        if ((!passing && now - calmSince >= quiet) || now - started >= (passing ? kPassingLimit : limit)) {
            return last;
        }
        pump(kLookEvery);
        Look next = look(window);
        if (next.screen != last.screen || !noise.changedWidgets(last, next).empty()) {
            // The clock is read anew because pumping and looking have taken time since the top of
            // the loop; each look is compared with the one just before it, not with the first.
            calmSince = Clock::now();
        }
        last = std::move(next);
    }
}

}  // namespace crawl
