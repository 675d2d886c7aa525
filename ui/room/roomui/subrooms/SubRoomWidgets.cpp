/*
 * Draws the room's navigation title, its drop-down menu with first-visit guide and check toast,
 * and three pushed screens: the sub-room tree, the room details and the member list. Each view
 * creates a controller, registers itself as its display, and redraws from the controller's state
 * when called back; taps go the other way, into the controller. The lists are not patched: a
 * reload throws the old column away and builds new rows. The views detach from their controllers
 * on destruction, because those are shared objects. installSubRooms ties the three screens to
 * their routes.
 */
#include "roomui/subrooms/SubRoomWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

#include "kit/AsyncImageLoader.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/modes/FreeModeController.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

using kit::Palette::Role;

// Rows, the tile strip and the sub-room box further down spell out 320 themselves, so a change
// here has to be made there as well.
constexpr int kColumnWidth = 320;

void fillWith(QWidget& widget, Role role) {
    widget.setAutoFillBackground(true);
    // This is a copy of the widget's palette; without setting it back below, the new colour would
    // have no effect. Qt also paints the Window colour of a child widget only with
    // autoFillBackground on.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(role));
    widget.setPalette(palette);
}

QLabel* picture(const char* name, std::string_view image, QRect frame, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    label->setAlignment(Qt::AlignCenter);
    // Lets the mouse pass through the picture, so that an icon laid over a button or a tappable
    // row does not swallow the tap.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::UIUtil::showImage(*label, image);
    return label;
}

// A picture stretched over the whole widget, behind its children.
void backdrop(QWidget& widget, std::string_view image) {
    auto* back = new QLabel(&widget);
    back->setObjectName(QStringLiteral("backdrop"));
    // The size is read once, here and for the stretched pixmap. Callers therefore set the widget's
    // geometry before they ask for a backdrop; a later resize would not stretch it again.
    back->setGeometry(widget.rect());
    back->setPixmap(kit::QtImageStore::shared().stretched(image, widget.size()));
    // The view need not end in a null character, so its length is passed along. The name is kept
    // as a property because the pixmap does not carry it.
    back->setProperty("image", QString::fromLatin1(image.data(), static_cast<int>(image.size())));
    back->setAttribute(Qt::WA_TransparentForMouseEvents);
    back->lower();
}

// A scrolling column of fixed rows under the navigation bar.
QWidget* scrollColumn(QWidget& screen, QScrollArea*& area) {
    area = new QScrollArea(&screen);
    area->setFrameShape(QFrame::NoFrame);
    // With automatic resizing off, the column keeps the size that replaceColumn gives it, and its
    // height decides how far the area scrolls.
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillWith(*area->viewport(), Role::Background);
    auto* column = new QWidget;
    fillWith(*column, Role::Background);
    // The area takes ownership of the column here. The returned pointer is only borrowed and goes
    // stale at the next replaceColumn.
    area->setWidget(column);
    return column;
}

// Swaps the whole column instead of editing rows. The caller's pointer is moved to the new column,
// so rows added after this call land in it, while the old column is deleted at once with its rows
// and their tap handlers. Pointers to old row widgets must not be used after this.
void replaceColumn(QScrollArea& area, QWidget*& column, int height) {
    auto* fresh = new QWidget;
    fillWith(*fresh, Role::Background);
    // The window is phone-sized: the column is as wide as the screen, whatever the area's layout.
    fresh->resize(kColumnWidth, height);
    column = fresh;
    delete area.takeWidget();
    area.setWidget(fresh);
}

}  // namespace

// --- The first visit's guide

namespace {

// The window dimmed, a card just under the bar whose notch points at the menu item and that says
// what the menu and the title hold, and how the guide goes away.
class RoomGuideView final : public QWidget {
public:
    RoomGuideView(QPoint menuItem, QWidget* window) : QWidget(window), m_menuItem(menuItem) {
        setObjectName(QStringLiteral("guide_view"));
        // The window has no status bar above its bar: the card keeps its size and left edge and
        // sits under the bar, so that the item it points at stays in view.
        m_card = QRect(static_cast<int>(kGuideImageFrame.x), menuItem.y() + kNotch + 4,
                       static_cast<int>(kGuideImageFrame.width), static_cast<int>(kGuideImageFrame.height));
        auto* head = kit::UIUtil::label("guideTitle", QStringLiteral("点右上角的「···」打开房间菜单"), 15,
                                        Role::Text, this);
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
        head->setGeometry(m_card.x() + 14, m_card.y() + 14, m_card.width() - 28, 22);
        auto* menu =
            kit::UIUtil::label("guideMenu", QStringLiteral("置顶、子房间、在线用户、声音、举报、退出"), 12,
                               Role::TextMuted, this);
        menu->setGeometry(m_card.x() + 14, m_card.y() + 44, m_card.width() - 28, 18);
        auto* info = kit::UIUtil::label("guideInfo", QStringLiteral("点房间名查看房间信息"), 12,
                                        Role::TextMuted, this);
        info->setGeometry(m_card.x() + 14, m_card.y() + 68, m_card.width() - 28, 18);
        m_close =
            kit::UIUtil::label("guideClose", QStringLiteral("轻触任意处关闭"), 14, Role::OnColour, this);
        m_close->setAlignment(Qt::AlignCenter);
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        // The closing line hangs on the window's bottom edge, so it is placed here and not in the
        // constructor, where the final size is not known yet. In a window 480 high it starts at
        // 384.
        m_close->setGeometry(0, height() - 96, width(), 24);
    }

    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An alpha of 178 out of 255 leaves about 30 percent of the window's own brightness
        // showing through. The card is painted afterwards and stays undimmed.
        painter.fillRect(rect(), QColor(0, 0, 0, 178));
        QPainterPath card;
        card.addRoundedRect(QRectF(m_card), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
        // Keeps the notch at least 20 pixels from the card's left and right edges even if the item
        // lies further out. The clamp needs a card at least 41 pixels wide, or its lower bound
        // would exceed the upper one.
        const double tip = std::clamp(m_menuItem.x(), m_card.left() + 20, m_card.right() - 20);
        QPainterPath notch;
        // The base lies one pixel inside the card so that the two shapes overlap and unite without
        // a seam. With the item's lower edge at y 37, the card starts at 37 + 8 + 4 = 49 and the
        // tip is at 41, four pixels below the item.
        notch.addPolygon(
            QPolygonF({QPointF(tip - kNotch, m_card.top() + 1), QPointF(tip, m_card.top() - kNotch),
                       QPointF(tip + kNotch, m_card.top() + 1)}));
        painter.fillPath(card.united(notch), kit::Palette::colour(Role::Surface));
    }

private:
    // Serves as both the notch's height and half its width, and also pushes the card down in the
    // constructor, so the notch always has room above the card.
    static constexpr int kNotch = 8;
    QPoint m_menuItem;
    QRect m_card;
    QLabel* m_close = nullptr;
};

}  // namespace

// --- Title view

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

NavigationTitleView::NavigationTitleView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("titleView"));
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("roomTitle"));
    QFont font = kit::UIUtil::defaultFontWithSize(18);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, kit::Palette::colour(Role::OnColour));
    m_title->setPalette(palette);
    // Starts with an empty frame and hidden, because layout() decides both the place and the
    // visibility of the icon.
    m_mute = picture("titleMute", "roomtitle_voice_mute", {}, this);
    m_mute->hide();
}

// Muting changes more than the icon: titleViewLayout computes the label's frame from the same
// flag, so the whole title is laid out again.
void NavigationTitleView::setMuteValue(bool muted) {
    m_muted = muted;
    layout();
}

// The button is made on the first call and reused from then on. Its click handler reads
// m_tapAction at the moment of the click, so a later call replaces the action without a second
// connection, and an empty action makes the tap do nothing.
void NavigationTitleView::setTapAction(std::function<void()> action) {
    if (m_tap == nullptr) {
        m_tap = new QPushButton(this);
        m_tap->setObjectName(QStringLiteral("roomInfoItem"));
        m_tap->setAccessibleName(QStringLiteral("房间信息"));
        m_tap->setFlat(true);
        m_tap->setFocusPolicy(Qt::NoFocus);
        m_tap->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;border:none;border-radius:6px}"
                           "QPushButton:pressed{background:rgba(0,0,0,40)}"));
        // A title that already has its size may get no further resize event, so the new button
        // takes the current rectangle itself.
        m_tap->setGeometry(rect());
        m_tap->show();
        QObject::connect(m_tap, &QPushButton::clicked, this, [this] {
            if (m_tapAction) {
                m_tapAction();
            }
        });
    }
    m_tapAction = std::move(action);
}

// Works only once setTapAction has created the button. An earlier call is not remembered, and the
// button starts out visible.
void NavigationTitleView::setTapEnabled(bool enabled) {
    if (m_tap != nullptr) {
        m_tap->setVisible(enabled);
    }
}

void NavigationTitleView::resizeEvent(QResizeEvent* /*event*/) {
    layout();
}

// The one place where the title's children get their frames, reached from resizes and from mute
// changes, so both paths agree.
void NavigationTitleView::layout() {
    const auto frame =
        titleViewLayout({0, 0, static_cast<double>(width()), static_cast<double>(height())}, m_muted);
    m_title->setGeometry(toQRect(frame.label));
    m_mute->setGeometry(toQRect(frame.muteIcon));
    m_mute->setVisible(frame.muteShown);
    if (m_tap != nullptr) {
        m_tap->setGeometry(rect());
        // The transparent button has to lie above the label and the icon to receive taps over the
        // whole title.
        m_tap->raise();
    }
}

// --- Menu

RoomMenuView::RoomMenuView(SubRoomScreenServices& services, std::weak_ptr<RoomViewController> screen,
                           kit::Navigator& navigator, NavigationTitleView& title, QWidget* bar,
                           QWidget* parent)
    : QWidget(parent), m_services(services), m_title(title) {
    setObjectName(QStringLiteral("menu_click"));
    m_right = kit::UIUtil::barButton("nav_more", bar);
    m_right->setObjectName(QStringLiteral("roomMenuItem"));
    // The handler looks m_controller up when clicked. The member is still empty at this point, but
    // no click is delivered before the constructor has returned.
    QObject::connect(m_right, &QPushButton::clicked, this, [this] { m_controller->click_roomInfo(); });
    m_tiles = new QWidget(this);
    m_tiles->setObjectName(QStringLiteral("menuView"));
    // The strip covers y 0 to 159, so the tap area that closes the menu begins at y 160.
    // mouseReleaseEvent reads the same geometry, and both follow if this rectangle changes.
    m_tiles->setGeometry(0, 0, 320, 160);
    fillWith(*m_tiles, Role::Dark);
    m_controller = RoomMenuController::create({services.ports, services.menu, services.subRooms, navigator,
                                               services.shell.dialogs(), services.defaults},
                                              std::move(screen));
    // The display is set before viewDidLoad so that callbacks made while loading reach this view.
    // The menu button and the tile strip are created earlier because those callbacks use them.
    m_controller->setDisplay(this);
    m_controller->viewDidLoad();
    // The room's name opens the room details.
    title.setTapAction([this] {
        // An open menu is closed first, through the same call as a tap on the background, so it
        // does not stay open over the room while the details are requested.
        if (m_controller->menuShown()) {
            m_controller->click_menu_bkg();
        }
        m_controller->click_menu_roomInfo();
    });
    // Below the tiles: the tap on the background that closes the menu.
    kit::setTapAreas(*this, [this] {
        const int below = m_tiles->geometry().bottom() + 1;
        return std::vector<kit::TapArea>{
            {QStringLiteral("关闭菜单"), QRect(0, below, width(), height() - below), true}};
    });
}

RoomMenuView::~RoomMenuView() {
    // The controller is shared and may live on in other hands, so it must forget this view before
    // the view is gone.
    m_controller->setDisplay(nullptr);
    // The window owns the guide; while the window itself goes, it may be gone already.
    if (m_guide) {
        m_guide->deleteLater();
    }
}

void RoomMenuView::setRightItemShown(bool shown) {
    m_right->setVisible(shown);
    // The details need the joined room, as the menu does.
    m_title.setTapEnabled(shown);
}

// Puts the menu button 5 pixels from the right edge and centres it in the bar, then lets the menu
// fill the parent below the bar. For a width of 320, a bar of 44 and a button of 40 by 30, the
// button goes to (275, 7). Without a parent only the button is placed.
void RoomMenuView::layoutIn(int width, int barHeight) {
    m_right->move(width - m_right->width() - 5, (barHeight - m_right->height()) / 2);
    if (parentWidget() != nullptr) {
        setGeometry(0, barHeight, width, parentWidget()->height() - barHeight);
    }
}

void RoomMenuView::setMenuShown(bool shown) {
    setVisible(shown);
    if (shown) {
        // Siblings created or raised since the last time would otherwise cover the menu.
        raise();
    }
}

// A release between two tiles still lies within the strip and leaves the menu open; only a release
// outside it counts as a tap on the background.
void RoomMenuView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tiles->geometry().contains(event->position().toPoint())) {
        m_controller->click_menu_bkg();
    }
}

// Rebuilds the strip from the controller's current tiles. Just the direct children are collected,
// since each is a box that takes its button, icon and label along when it is deleted.
void RoomMenuView::tilesChanged() {
    for (auto* old : m_tiles->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A tile may be the very one whose click led here, so it is deleted later, after its
        // signal has returned. Hiding it at once keeps the old tiles from showing among the new
        // ones until then.
        old->deleteLater();
        old->hide();
    }
    for (const MenuTile& tile : m_controller->tiles()) {
        auto* box = new QWidget(m_tiles);
        box->setObjectName(QStringLiteral("menuTile"));
        box->setGeometry(toQRect(tile.frame));
        auto* button = new QPushButton(box);
        button->setObjectName(QStringLiteral("menuTileButton"));
        // The button itself gets an empty caption, as the visible text is a separate label, so the
        // accessible name has to carry the text.
        button->setAccessibleName(QString::fromStdString(tile.text));
        button->setGeometry(0, 0, box->width(), box->height());
        kit::UIUtil::button(*button, QString(), tile.background, tile.backgroundPressed);
        // The handler outlives this loop, so it captures its own copy of the action and no
        // reference to the tile.
        const MenuAction action = tile.action;
        QObject::connect(button, &QPushButton::clicked, this, [this, action] { m_controller->tap(action); });
        picture("menuTileIcon", tile.icon, toQRect(tile.iconFrame), box);
        auto* label = kit::UIUtil::label("menuTileText", qs(tile.text), 11, Role::OnColour, box);
        label->setGeometry(toQRect(tile.labelFrame));
        label->setAlignment(Qt::AlignCenter);
        // The label lies over the button and would otherwise take the taps meant for it. The icon
        // gets the same attribute inside picture().
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly, and tiles can change while the menu is open.
        box->show();
    }
}

void RoomMenuView::setTitleMuted(bool muted) {
    m_title.setMuteValue(muted);
}

// Shows a box with a check mark and a line of text as a layer of the shell, and removes it after
// the given time. The layer ignores the mouse, children included, so the room stays usable beneath
// it.
void RoomMenuView::showCheckToast(const std::string& text, platform::Millis shownFor) {
    auto* toast = new QWidget;
    toast->setObjectName(QStringLiteral("checkToast"));
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QWidget(toast);
    box->setObjectName(QStringLiteral("checkToastBox"));
    box->setStyleSheet(QStringLiteral("background:rgba(0,0,0,200);border-radius:%1px")
                           .arg(static_cast<int>(kit::Palette::kCornerRadius)));
    // Centred on the 320 pixel width: (320 - 140) / 2 = 90. The check mark is centred in the box
    // the same way, (140 - 37) / 2 being 51 in whole pixels.
    box->setGeometry(90, 200, 140, 110);
    picture("checkMark", "37x-Checkmark.png", QRect(51, 18, 37, 37), box);
    auto* label = kit::UIUtil::label("checkToastText", qs(text), 14, Role::OnColour, box);
    label->setGeometry(0, 66, 140, 24);
    label->setAlignment(Qt::AlignCenter);
    m_services.shell.addLayer(toast, "checkToast");
    QPointer<QWidget> guard(toast);
    // The handler holds the shell and not this view, because the menu may be destroyed while the
    // toast is still up.
    kit::Shell* shell = &m_services.shell;
    // The toast is the timer's context object, so if it is destroyed early the handler is dropped.
    // When the handler does run, the layer is taken out of the shell before the widget is deleted.
    QTimer::singleShot(static_cast<int>(shownFor.count()), toast, [guard, shell] {
        if (guard) {
            shell->removeLayer(guard);
            guard->deleteLater();
        }
    });
}

// Both directions can be repeated without harm: showing a guide that is up and hiding one that is
// not each do nothing.
void RoomMenuView::setGuideShown(bool shown) {
    if (!shown) {
        if (m_guide) {
            m_guide->hide();
            // The guide may still be handling the tap that closes it, so it is deleted later.
            // Clearing m_guide lets the next request build a new guide, placed where the menu
            // button then is.
            m_guide->deleteLater();
            m_guide = nullptr;
        }
        return;
    }
    if (m_guide) {
        return;
    }
    // Over the whole window, so that it covers the navigation bar as well.
    const QPoint menuItem =
        m_right->mapTo(&m_services.shell, QPoint(m_right->width() / 2, m_right->height()));
    // The point is the middle of the menu button's lower edge in the shell's coordinates. A button
    // of 40 by 30 at (275, 7) gives (295, 37). mapTo requires the shell to be an ancestor of the
    // button.
    m_guide = new RoomGuideView(menuItem, &m_services.shell);
    kit::UIUtil::addTouchEventToView(*m_guide, [this] { m_controller->click_guide(); });
    m_guide->setGeometry(m_services.shell.rect());
    m_guide->raise();
    m_guide->show();
}

// --- Sub-room tree

namespace {

// Shows the rooms as a flat list of rows, with the nesting expressed by an indent. Opening or
// closing a branch goes to the controller, which owns the row list; reloadData then draws whatever
// rows it holds.
class RoomTopoScreen final : public kit::ScreenWidget, public RoomTopoDisplay {
public:
    RoomTopoScreen(SubRoomScreenServices& services, const RoomTopoArgument& argument,
                   kit::Navigator& navigator) {
        fillWith(*this, Role::Background);
        m_column = scrollColumn(*this, m_area);
        m_controller = RoomTopoController::create({services.loop, services.ports, services.subRooms,
                                                   navigator, services.shell.dialogs(), services.wallClock},
                                                  argument);
        // The column already exists here, so a reloadData callback finds a place for its rows from
        // this line on.
        m_controller->setDisplay(this);
        setTitle(std::string(kTopoTitle));
    }
    ~RoomTopoScreen() override { m_controller->setDisplay(nullptr); }
    [[nodiscard]] RoomTopoController& controller() { return *m_controller; }
    void viewWillAppear() override { m_controller->viewWillAppear(); }
    void OnPrePopFromNav(kit::DragBackController& /*navigation*/) override {
        m_controller->OnPrePopFromNav();
    }
    void setTitle(const std::string& title) override { setWindowTitle(qs(title)); }
    // The row handlers remember their index and not the room. They are valid only for the row list
    // they were built from, so any change to that list has to be followed by this rebuild.
    void reloadData() override {
        const auto& rows = m_controller->rows();
        replaceColumn(*m_area, m_column, static_cast<int>(rows.size() * kTopoRowHeight));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            addRow(i, m_controller->cell(i));
        }
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_area->setGeometry(rect()); }

private:
    void addRow(std::size_t index, const TopoCellLook& look) {
        auto* row = new QWidget(m_column);
        row->setObjectName(QStringLiteral("topoRow_%1").arg(look.roomId));
        row->setProperty("focused", look.focused);
        const int height = static_cast<int>(kTopoRowHeight);
        row->setGeometry(0, static_cast<int>(index) * height, 320, height);
        backdrop(*row, look.background);
        // There are just two indents. A depth of 2 gives 8, with the name at x 32 and the lock at
        // 228; a depth of 3 or more gives 30, with the name at 54 and the lock at 250.
        const int indent = look.depth > 2 ? 30 : 8;
        if (look.leaf) {
            picture("topoType", "topo_leaf_type_unlock", QRect(indent, 11, 16, 16), row);
        } else {
            auto* toggle = new QPushButton(row);
            toggle->setObjectName(QStringLiteral("topoToggle"));
            // The button is larger than the 16 pixel leaf icon it stands in for, which makes it
            // easier to hit, and it takes its own clicks so that opening a branch does not count
            // as choosing the room.
            toggle->setGeometry(indent - 4, 5, 28, 28);
            toggle->setFlat(true);
            // A cell that is not a leaf must name a toggle image, since the optional is
            // dereferenced without a check.
            toggle->setIcon(QIcon(kit::QtImageStore::shared().named(*look.toggleImage)));
            toggle->setProperty("image", qs(*look.toggleImage));
            QObject::connect(toggle, &QPushButton::clicked, this,
                             [this, index] { m_controller->toggle(index); });
        }
        auto* name =
            kit::UIUtil::label("topoName", qs(look.name), 15, look.focused ? Role::Primary : Role::Text, row);
        name->setGeometry(indent + 24, 0, 190, height);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* lock = picture("topoLock", "topo_lock", QRect(indent + 220, 11, 16, 16), row);
        lock->setVisible(look.locked);
        auto* online = kit::UIUtil::label("topoOnline", qs(look.online), 12, Role::TextMuted, row);
        online->setGeometry(250, 0, 60, height);
        online->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        online->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Handles taps on the rest of the row. The backdrop, the pictures and the labels let the
        // mouse through, so the whole width apart from the toggle selects the room.
        kit::UIUtil::addTouchEventToView(*row, [this, index] { m_controller->select(index); });
        // Named by the room alone (its count changes) and whether the user is in it.
        kit::setControl(*row, QAccessible::Button,
                        qs(look.name) + (look.focused ? QStringLiteral("（当前所在）") : QString()));
        row->show();
    }

    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
    std::shared_ptr<RoomTopoController> m_controller;
};

// --- Room details

class RoomDetailScreen final : public kit::ScreenWidget, public RoomDetailDisplay {
public:
    RoomDetailScreen(SubRoomScreenServices& services, const RoomDetailArgument& argument,
                     kit::Navigator& navigator) {
        fillWith(*this, Role::Background);
        m_column = scrollColumn(*this, m_area);
        // Four sections with at most five recent rows always fit the window; a bar would only show
        // while the area still had its first, small size.
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_controller = RoomDetailController::create({services.loop, services.ports, services.subRooms,
                                                     navigator, services.shell.dialogs(), services.wallClock},
                                                    argument);
        m_controller->setDisplay(this);
        m_controller->viewDidLoad();
        setTitle(std::string(kDetailTitle));
        // Draws the first state directly, so the screen has its cards, and m_favor its switch,
        // before it appears.
        reloadData();
    }
    ~RoomDetailScreen() override { m_controller->setDisplay(nullptr); }
    void viewWillAppear() override { m_controller->viewWillAppear(); }
    void setTitle(const std::string& title) override { setWindowTitle(qs(title)); }
    void setFavorSwitch(bool on) override {
        if (m_favor != nullptr) {
            // setChecked would otherwise emit toggled, and the handler in addSection would send
            // the controller's own change back to it as a new request.
            const QSignalBlocker quiet(m_favor);
            m_favor->setChecked(on);
        }
    }
    void reloadData() override {
        int height = 0;
        for (std::size_t s = 0; s < m_controller->sectionCount(); ++s) {
            const auto layout = m_controller->section(s);
            height += static_cast<int>(layout.headerHeight + layout.rowHeight + layout.footerHeight);
        }
        // The recent rows step 36 points for rows 34 high, so the last reaches past its section;
        // the column goes on far enough to show it whole.
        replaceColumn(*m_area, m_column,
                      height + std::max(0, recentRowsBottom() - sectionHeightOfRecentRows()));
        // The second pass places what the first one measured. With a header of 10, a row of 75 and
        // a footer of 5, the card goes to y 10 and the next section begins at y 90. Both passes
        // must add up the same parts, or the cards would not fit the column.
        int y = 0;
        for (std::size_t s = 0; s < m_controller->sectionCount(); ++s) {
            const auto layout = m_controller->section(s);
            y += static_cast<int>(layout.headerHeight);
            addSection(s, y, static_cast<int>(layout.rowHeight));
            y += static_cast<int>(layout.rowHeight + layout.footerHeight);
        }
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_area->setGeometry(rect()); }

private:
    // Makes an empty card in the current column, so it must be called after replaceColumn. At x 10
    // and 300 wide it leaves equal margins in the 320 pixel column.
    QWidget* card(const char* name, int y, int height) {
        auto* box = new QWidget(m_column);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(10, y, 300, height);
        // The rule is bound to the object name, so the background and the rounded corners do not
        // spread to the labels and buttons inside the card.
        box->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:%3px}")
                               .arg(QString::fromLatin1(name), kit::Palette::css(Role::Surface))
                               .arg(static_cast<int>(kit::Palette::kCornerRadius)));
        // Makes a plain widget paint the background from its style sheet.
        box->setAttribute(Qt::WA_StyledBackground);
        box->show();
        return box;
    }

    void addSection(std::size_t section, int y, int height) {
        const core::RoomInfo& room = m_controller->mainRoom();
        switch (section) {
            case RoomDetailController::kBriefSection: {
                auto* box = card("briefCell", y, height);
                auto* logo = new QLabel(box);
                logo->setObjectName(QStringLiteral("logo_image"));
                logo->setGeometry(10, 8, 59, 59);
                // The room number and the name are passed along with the stock image; a room
                // without a name passes an empty string.
                kit::UIUtil::showPlaceholder(*logo, "roomlist_default_roomhead", std::to_string(room.roomId),
                                             qs(room.name.value_or("")), false);
                auto* name =
                    kit::UIUtil::label("name_label", qs(room.name.value_or("")), 16, Role::Text, box);
                name->setGeometry(80, 12, 210, 22);
                // The short number wins when it is present and not empty. With an empty short
                // number and a room id of 1234 the line reads "ID 1234".
                const std::string number =
                    room.shortId && !room.shortId->empty() ? *room.shortId : std::to_string(room.roomId);
                auto* id = kit::UIUtil::label("id_label", qs("ID " + number), 13, Role::TextMuted, box);
                id->setGeometry(80, 40, 210, 20);
                return;
            }
            case RoomDetailController::kFavorSection: {
                auto* box = card("favorCell", y, height);
                auto* label =
                    kit::UIUtil::label("favor_label", QStringLiteral("置顶房间"), 15, Role::Text, box);
                label->setGeometry(12, 0, 200, height);
                // The switch gets its state in the constructor, before the signal is connected, so
                // building the card does not send a request. m_favor is replaced on each rebuild,
                // as the old switch went with the old column.
                m_favor = new kit::SwitchButton(m_controller->isFavored(), box);
                m_favor->setObjectName(QStringLiteral("favor_switch"));
                m_favor->move(box->width() - m_favor->width() - 10, (height - m_favor->height()) / 2);
                QObject::connect(m_favor, &QPushButton::toggled, this, [this](bool on) {
                    if (on) {
                        (void)m_controller->doFavor();
                    } else {
                        m_controller->undoFavor();
                    }
                });
                return;
            }
            case RoomDetailController::kMemberSection: {
                auto* box = card("memberEntry", y, height);
                picture("item_logo_image", "room_info_members_logo", QRect(8, 12, 20, 20), box);
                auto* title =
                    kit::UIUtil::label("item_title_label", QStringLiteral("在线列表"), 16, Role::Text, box);
                title->setGeometry(36, 0, 220, height);
                title->setAttribute(Qt::WA_TransparentForMouseEvents);
                kit::UIUtil::addTouchEventToView(*box, [this] { m_controller->selectSection(2); });
                return;
            }
            // Any section not handled above is drawn as the sub-room block.
            default:
                addSubRooms(y, height);
        }
    }

    // Gives the first y below the last recent row, measured within the sub-room box.
    // QRect::bottom() is the last pixel inside, hence the + 1: a row at y 140 and 34 high has its
    // bottom at 173 and yields 174. The check for zero also keeps count - 1 from wrapping around.
    [[nodiscard]] int recentRowsBottom() const {
        const auto count = m_controller->recentSubRooms().size();
        return count == 0 ? 0 : toQRect(RoomDetailController::recentRowFrame(count - 1)).bottom() + 1;
    }
    // Zero when the controller reports too few sections to include the sub-rooms, so that a
    // section which is not there is never asked for.
    [[nodiscard]] int sectionHeightOfRecentRows() const {
        return m_controller->sectionCount() > RoomDetailController::kSubRoomSection
                   ? static_cast<int>(m_controller->section(RoomDetailController::kSubRoomSection).rowHeight)
                   : 0;
    }

    void addSubRooms(int y, int height) {
        auto* box = new QWidget(m_column);
        box->setObjectName(QStringLiteral("subroomsCell"));
        // A child is clipped to its parent, so the box grows to the last row's end when that lies
        // beyond the section's height.
        box->setGeometry(0, y, 320, std::max(height, recentRowsBottom()));
        box->show();
        auto* strip = card("subRoomTitle", 0, 44);
        // card() puts the strip into the column, but it belongs in this box. Changing the parent
        // resets the position to (0, 0) and hides the widget, which is why it is moved again here
        // and shown again below.
        strip->setParent(box);
        strip->move(10, 0);
        picture("subRoomLogo", "room_info_subrooms_logo", QRect(8, 12, 20, 20), strip);
        auto* title =
            kit::UIUtil::label("subRoomTitleText", QStringLiteral("子房间目录"), 16, Role::Text, strip);
        title->setGeometry(36, 14, 224, 16);
        kit::UIUtil::addTouchEventToView(*strip, [this] { m_controller->gotoSubRoomsDetail(); });
        strip->show();
        auto* header = new QWidget(box);
        header->setObjectName(QStringLiteral("recentHeader"));
        header->setGeometry(10, 44, 300, 24);
        fillWith(*header, Role::Divider);
        auto* headerText =
            kit::UIUtil::label("recentHeaderText", QStringLiteral("常用子房间"), 11, Role::TextMuted, header);
        headerText->setGeometry(9, 4, 148, 16);
        header->show();
        const auto& recent = m_controller->recentSubRooms();
        for (std::size_t i = 0; i < recent.size(); ++i) {
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("recentRow_%1").arg(i));
            // The row frames are relative to the box and not to the column, the same measure that
            // recentRowsBottom uses.
            row->setGeometry(toQRect(RoomDetailController::recentRowFrame(i)));
            backdrop(*row,
                     i + 1 == recent.size() ? "room_info_recent_tail_bg" : "room_info_recent_middle_bg");
            auto* name = kit::UIUtil::label("recentName", qs(recent[i].info.name.value_or("房间名")), 12,
                                            Role::Text, row);
            name->setGeometry(25, 11, 264, 12);
            if (m_controller->isCurrent(i)) {
                picture("recentCurrent", "room_info_recent_current", QRect(9, 14, 7, 7), row);
            }
            // The index refers to the recent list as it is now; a reload replaces the rows
            // together with their handlers.
            kit::UIUtil::addTouchEventToView(*row, [this, i] { m_controller->gotoSubRoom(i); });
            kit::setControl(
                *row, QAccessible::Button,
                name->text() + (m_controller->isCurrent(i) ? QStringLiteral("（当前所在）") : QString()));
            row->show();
        }
        (void)height;
    }

    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
    kit::SwitchButton* m_favor = nullptr;
    std::shared_ptr<RoomDetailController> m_controller;
};

// --- Member list

class MemberListScreen final : public kit::ScreenWidget, public MemberListDisplay {
public:
    MemberListScreen(SubRoomScreenServices& services, kit::Navigator& navigator) : m_services(services) {
        fillWith(*this, Role::Background);
        // The interest dies with the screen, so a download finishing later reaches nobody.
        m_headInterest =
            kit::ImageInterest::make([this](const kit::PictureHandle& image, const std::any& tag) {
                // any_cast matches the exact type only, so the tag given to loadImage has to stay
                // a std::uint32_t. Any other type yields null and the picture is dropped.
                const auto* uin = std::any_cast<std::uint32_t>(&tag);
                auto picture = qtPicture(image);
                if (uin == nullptr || !picture) {
                    return;
                }
                // The picture is stored before the controller is told, so that a redraw it
                // triggers already finds the head.
                m_heads[*uin].picture = std::move(picture);
                m_controller->onImageLoaded(*uin);
            });
        m_column = scrollColumn(*this, m_area);
        m_controller =
            MemberListController::create({services.loop, services.ports, services.subRooms, navigator});
        m_controller->setDisplay(this);
        setWindowTitle(QStringLiteral("在线用户列表"));
        m_controller->viewDidLoad();
    }
    // The member slot is left alone here: the room screen beneath may have taken it back already.
    ~MemberListScreen() override {
        // Detached first, so that nothing close() does can call back into a screen that is being
        // destroyed.
        m_controller->setDisplay(nullptr);
        m_controller->close();
    }
    void viewWillAppear() override {
        m_controller->viewWillAppear();
        reloadData();
    }
    void OnPrePopFromNav(kit::DragBackController& /*navigation*/) override {
        m_controller->viewWillDisappear();
        // The destructor calls close() too, so a screen that is popped closes its controller
        // twice, and close() has to put up with that.
        m_controller->close();
    }
    void setTitle(const std::string& title) override { setWindowTitle(qs(title)); }
    // Returns true when the head can be drawn right now. False means that there is no address,
    // that the head was already asked for, or that it is still on its way; in the last case the
    // interest reports it later.
    bool loadHead(const MemberEntry& entry) override {
        const std::uint32_t uin = entry.info.uin;
        if (const auto loaded = m_heads.find(uin); loaded != m_heads.end() && loaded->second.picture) {
            return true;
        }
        if (!entry.headUrl || entry.headUrl->empty()) {
            return false;
        }
        // Every reload asks again for a head still missing: one request per stamp is enough.
        HeadState& state = m_heads[uin];
        if (state.askedStamp == entry.headTimestamp) {
            return false;
        }
        // Noted before the request is made. For a stamp of 7 the first call stores 7 and asks; the
        // next finds 7 already stored and returns false without asking again.
        state.askedStamp = entry.headTimestamp;
        // A picture available at once comes back as the result. Otherwise the result is empty and
        // the download ends in the m_headInterest callback, which finds the user by the uin passed
        // here as the tag.
        state.picture = qtPicture(
            m_services.heads.loadImage(*entry.headUrl, entry.headTimestamp, true, m_headInterest, uin));
        return static_cast<bool>(state.picture);
    }
    // Entry, cell and row share one index, so the three must come from the same state of the
    // controller.
    void reloadData() override {
        const std::size_t rows = m_controller->numberOfRows();
        replaceColumn(*m_area, m_column, static_cast<int>(rows) * kRowHeight);
        for (std::size_t i = 0; i < rows; ++i) {
            addRow(i, m_controller->entries()[i], m_controller->cell(i));
        }
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_area->setGeometry(rect()); }

private:
    // A head of 40 pixels with 8 above and below it.
    static constexpr int kRowHeight = 56;

    void addRow(std::size_t index, const MemberEntry& entry, const OnlineCellLook& look) {
        auto* row = new QWidget(m_column);
        row->setObjectName(QStringLiteral("memberRow_%1").arg(entry.info.uin));
        row->setGeometry(0, static_cast<int>(index) * kRowHeight, 320, kRowHeight);
        backdrop(*row, look.background);
        auto* head = new QLabel(row);
        head->setObjectName(QStringLiteral("userhead"));
        head->setGeometry(10, 8, 40, 40);
        const auto loaded = m_heads.find(entry.info.uin);
        // The stored picture is used only if the cell does not ask for a default head. If it asks
        // for none but no picture has arrived yet, the boy's head stands in.
        if (!look.defaultHead && loaded != m_heads.end() && loaded->second.picture) {
            showHead(*head, loaded->second.picture->image());
        } else {
            kit::UIUtil::showPlaceholder(*head, look.defaultHead.value_or("default_head_boy"),
                                         std::to_string(entry.info.uin), qs(look.nick), true);
        }
        auto* nick = kit::UIUtil::label("usernick", qs(look.nick), 15, Role::Text, row);
        nick->setGeometry(60, 0, 200, kRowHeight);
        auto* vest = picture("majia", look.vest.value_or(""), QRect(276, 16, 24, 24), row);
        // The label is created for every row and merely hidden for a user without a vest.
        vest->setVisible(look.vest.has_value());
        row->show();
    }

    // What is known of one user's head: the stamp last asked for and the picture once it is there.
    // An entry with a stamp but no picture stands for a request without a result so far.
    struct HeadState {
        std::uint32_t askedStamp = 0;
        std::shared_ptr<const kit::QtPicture> picture;
    };

    static std::shared_ptr<const kit::QtPicture> qtPicture(const kit::PictureHandle& image) {
        // Null for an empty handle and for a picture of another kind, so callers have to check the
        // result.
        return std::dynamic_pointer_cast<const kit::QtPicture>(image);
    }
    // The head as a disc, like the placeholders.
    static void showHead(QLabel& label, const QImage& image) {
        const QSize size = label.size();
        QPixmap disc(size);
        // A new pixmap has undefined contents; without this fill the corners outside the disc
        // could show garbage.
        disc.fill(Qt::transparent);
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
        painter.setClipPath(clip);
        painter.drawImage(QRect(QPoint(0, 0), size),
                          image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Painting has to be finished before the pixmap is handed to the label.
        painter.end();
        label.setPixmap(disc);
        // Elsewhere this property names a stock image; a downloaded head has no such name, so a
        // value left from before is cleared.
        label.setProperty("image", QString());
    }

    SubRoomScreenServices& m_services;
    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
    std::map<std::uint32_t, HeadState> m_heads;
    std::shared_ptr<kit::ImageInterest> m_headInterest;
    std::shared_ptr<MemberListController> m_controller;
};

}  // namespace

// Registers one factory per route. The factories keep a reference to the services and the screens
// go on using them, so the services must outlive both the registry and every screen made from it.
// The navigator comes from the place where the screen is opened, not from the services.
void installSubRooms(kit::ScreenRegistry& registry, SubRoomScreenServices& services) {
    registry.add<RoomTopoRoute>([&services](const RoomTopoRoute& route, const kit::ScreenPlace& place) {
        return new RoomTopoScreen(services, route.argument, place.navigator);
    });
    registry.add<RoomDetailRoute>([&services](const RoomDetailRoute& route, const kit::ScreenPlace& place) {
        return new RoomDetailScreen(services, route.argument, place.navigator);
    });
    registry.add<MemberRoute>([&services](const MemberRoute&, const kit::ScreenPlace& place) {
        return new MemberListScreen(services, place.navigator);
    });
}

}  // namespace roomui
