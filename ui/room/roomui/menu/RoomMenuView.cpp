/*
 * Shows the room menu as Qt widgets and passes clicks to its controller, which calls back through
 * the RoomMenuDisplay methods to show the menu, rebuild tiles or open the guide. make() ties the
 * two together: the view comes first, becomes the controller's display, and then takes the
 * controller, which the click handlers need. The menu and its tiles live inside this widget, while
 * the toast and the guide go on the shell so that they can cover the whole window.
 */
#include "roomui/menu/RoomMenuView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/subrooms/SubRoomViewParts.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

using kit::Palette::Role;
using subroomparts::fillWith;
using subroomparts::picture;

// The window dimmed, a card just under the bar whose notch points at the menu item and that says
// what the menu and the title hold, and how the guide goes away.
class RoomGuideView final : public QWidget {
public:
    // Lays the card out from the bottom centre of the menu item, given in window coordinates. The
    // card's top is 12 pixels below that point, so the 8-pixel notch ends 4 pixels short of the
    // item. The frame's x of 21.7 is cut to 21, and its own y is not used. The text lines end 86
    // pixels down, inside the card's 98.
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
        // Placed here rather than in the constructor because it hangs from the bottom edge, and
        // the guide gets its size only after it is built.
        m_close->setGeometry(0, height() - 96, width(), 24);
    }

    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0, 0, 0, 178));
        QPainterPath card;
        card.addRoundedRect(QRectF(m_card), kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
        // The tip follows the item but stays 20 pixels inside the card, clear of the rounded
        // corners. With the card spanning 21 to 308, an item at x 300 gets its tip at 288.
        const double tip = std::clamp(m_menuItem.x(), m_card.left() + 20, m_card.right() - 20);
        QPainterPath notch;
        // The base lies one pixel inside the card, so the two shapes overlap and unite into a
        // single outline without a seam.
        notch.addPolygon(
            QPolygonF({QPointF(tip - kNotch, m_card.top() + 1), QPointF(tip, m_card.top() - kNotch),
                       QPointF(tip + kNotch, m_card.top() + 1)}));
        painter.fillPath(card.united(notch), kit::Palette::colour(Role::Surface));
    }

private:
    static constexpr int kNotch = 8;
    QPoint m_menuItem;
    QRect m_card;
    QLabel* m_close = nullptr;
};

}  // namespace

RoomMenuView* RoomMenuView::make(SubRoomScreenServices& services, std::weak_ptr<RoomScreen> screen,
                                 kit::Navigator& navigator, NavigationTitleView& title, QWidget* bar,
                                 QWidget* parent) {
    auto* view = new RoomMenuView(services.shell, title, bar, parent);
    auto controller = RoomMenuController::create({services.ports, services.menu, services.subRooms, navigator,
                                                  services.shell.dialogs(), services.defaults},
                                                 std::move(screen));
    // Set before the controller is attached, so that whatever it reports while its view loads
    // already has a display to go to.
    controller->setDisplay(view);
    view->attach(std::move(controller));
    return view;
}

RoomMenuView::RoomMenuView(kit::Shell& shell, NavigationTitleView& title, QWidget* bar, QWidget* parent)
    : Controlled(parent), m_shell(shell), m_title(title) {
    setObjectName(QStringLiteral("menu_click"));
    m_right = kit::UIUtil::barButton("nav_more", bar);
    m_right->setObjectName(QStringLiteral("roomMenuItem"));
    // The controller is looked up at click time, since none is attached yet while the constructor
    // runs. Passing this as context ends the connection with the view, even if the bar lives
    // longer.
    QObject::connect(m_right, &QPushButton::clicked, this, [this] { controller().click_roomInfo(); });
    m_tiles = new QWidget(this);
    m_tiles->setObjectName(QStringLiteral("menuView"));
    m_tiles->setGeometry(0, 0, 320, 160);
    fillWith(*m_tiles, Role::Dark);
}

void RoomMenuView::attached() {
    controller().viewDidLoad();
    // The room's name opens the room details.
    m_title.setTapAction([this] {
        // Closes an open menu first, so that it is not still open when the user comes back from
        // the details.
        if (controller().menuShown()) {
            controller().click_menu_bkg();
        }
        controller().click_menu_roomInfo();
    });
    // Below the tiles: the tap on the background that closes the menu.
    kit::setTapAreas(*this, [this] {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: tiles 160 high from
        // 0 have their bottom at 159, and the area starts at 160. It is worked out on each call
        // from the view's current size.
        const int below = m_tiles->geometry().bottom() + 1;
        return std::vector<kit::TapArea>{
            {QStringLiteral("关闭菜单"), QRect(0, below, width(), height() - below), true}};
    });
}

// The controller is shared and may outlive the view, so its plain display pointer has to be
// cleared here.
RoomMenuView::~RoomMenuView() {
    if (hasController()) {
        controller().setDisplay(nullptr);
    }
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

// Keeps the bar item 5 pixels from the right end and centred in height: a 30-pixel button in a
// 44-pixel bar sits at y 7. Without a parent there is no height to fill, so only the bar item
// moves.
void RoomMenuView::layoutIn(int width, int barHeight) {
    m_right->move(width - m_right->width() - 5, (barHeight - m_right->height()) / 2);
    if (parentWidget() != nullptr) {
        setGeometry(0, barHeight, width, parentWidget()->height() - barHeight);
    }
}

void RoomMenuView::setMenuShown(bool shown) {
    setVisible(shown);
    if (shown) {
        raise();
    }
}

void RoomMenuView::mouseReleaseEvent(QMouseEvent* event) {
    // A plain widget passes mouse events up to its parent, so a release on the tile area beside
    // the buttons arrives here too and must not close the menu.
    if (!m_tiles->geometry().contains(event->position().toPoint())) {
        controller().click_menu_bkg();
    }
}

void RoomMenuView::tilesChanged() {
    for (auto* old : m_tiles->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A tile's own click can lead here through the controller, so its button must survive
        // until the signal has returned. Deletion therefore waits for the event loop, and hiding
        // keeps the old tiles from showing among the new ones meanwhile.
        old->deleteLater();
        old->hide();
    }
    for (const MenuTile& tile : controller().tiles()) {
        auto* box = new QWidget(m_tiles);
        box->setObjectName(QStringLiteral("menuTile"));
        box->setGeometry(toQRect(tile.frame));
        auto* button = new QPushButton(box);
        button->setObjectName(QStringLiteral("menuTileButton"));
        button->setAccessibleName(QString::fromStdString(tile.text));
        button->setGeometry(0, 0, box->width(), box->height());
        kit::UIUtil::button(*button, QString(), tile.background, tile.backgroundPressed);
        // Copied so that the click handler does not hold a reference into the controller's tile
        // list, which can be rebuilt.
        const MenuAction action = tile.action;
        QObject::connect(button, &QPushButton::clicked, this, [this, action] { controller().tap(action); });
        picture("menuTileIcon", tile.icon, toQRect(tile.iconFrame), box);
        auto* label = kit::UIUtil::label("menuTileText", qs(tile.text), 11, Role::OnColour, box);
        label->setGeometry(toQRect(tile.labelFrame));
        label->setAlignment(Qt::AlignCenter);
        // The label lies over the button and would otherwise swallow the taps on the text.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt does not show a child added to an already visible parent by itself.
        box->show();
    }
}

void RoomMenuView::setTitleMuted(bool muted) {
    m_title.setMuteValue(muted);
}

void RoomMenuView::showCheckToast(const std::string& text, platform::Millis shownFor) {
    auto* toast = new QWidget;
    toast->setObjectName(QStringLiteral("checkToast"));
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QWidget(toast);
    box->setObjectName(QStringLiteral("checkToastBox"));
    box->setStyleSheet(QStringLiteral("background:rgba(0,0,0,200);border-radius:%1px")
                           .arg(static_cast<int>(kit::Palette::kCornerRadius)));
    box->setGeometry(90, 200, 140, 110);
    picture("checkMark", "37x-Checkmark.png", QRect(51, 18, 37, 37), box);
    auto* label = kit::UIUtil::label("checkToastText", qs(text), 14, Role::OnColour, box);
    label->setGeometry(0, 66, 140, 24);
    label->setAlignment(Qt::AlignCenter);
    m_shell.addLayer(toast, "checkToast");
    // The timer's context is the toast, so it dies with it. The handler holds the shell rather
    // than the view, and so the toast is still taken down when the view has gone first.
    QPointer<QWidget> guard(toast);
    kit::Shell* shell = &m_shell;
    QTimer::singleShot(static_cast<int>(shownFor.count()), toast, [guard, shell] {
        if (guard) {
            shell->removeLayer(guard);
            guard->deleteLater();
        }
    });
}

// Can be repeated: showing an open guide or hiding a closed one does nothing.
void RoomMenuView::setGuideShown(bool shown) {
    if (!shown) {
        if (m_guide) {
            m_guide->hide();
            m_guide->deleteLater();
            // Cleared by hand because the QPointer empties itself only on the real deletion. Until
            // then a new request to show would take the dying guide for an open one.
            m_guide = nullptr;
        }
        return;
    }
    if (m_guide) {
        return;
    }
    // Over the whole window, so that it covers the navigation bar as well.
    const QPoint menuItem = m_right->mapTo(&m_shell, QPoint(m_right->width() / 2, m_right->height()));
    // The guide fills the shell from its origin, so the shell coordinates of the item are valid
    // inside the guide as well.
    m_guide = new RoomGuideView(menuItem, &m_shell);
    kit::UIUtil::addTouchEventToView(*m_guide, [this] { controller().click_guide(); });
    m_guide->setGeometry(m_shell.rect());
    m_guide->raise();
    m_guide->show();
}

}  // namespace roomui
