/*
 * Draws the room details as a scrolling column of cards and passes taps to the controller, which
 * holds the state. On attaching, the controller loads its data first, then reloadData measures the
 * sections and builds the cards from the controller's answers. Later updates touch single widgets
 * through setFavorSwitch and setLogo, using the pointers kept from the last build. Sizes are in
 * points on a column 320 wide, with cards 300 wide set in by 10.
 */
#include "roomui/details/RoomDetailView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/subrooms/SubRoomViewParts.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

using kit::Palette::Role;
using subroomparts::backdrop;
using subroomparts::fillWith;
using subroomparts::picture;
using subroomparts::replaceColumn;
using subroomparts::scrollColumn;

}  // namespace

RoomDetailView::RoomDetailView() {
    fillWith(*this, Role::Background);
    m_column = scrollColumn(*this, m_area);
    // Four sections with at most five recent rows always fit the window; a bar would only show
    // while the area still had its first, small size.
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void RoomDetailView::attached() {
    // Loading comes first, since reloadData reads the recent rows, the pin state and any cached
    // head.
    controller().viewDidLoad();
    setTitle(std::string(kDetailTitle));
    reloadData();
}

// The controller keeps a plain pointer to its display and can outlive the view, so the pointer is
// cleared here. A view that never got a controller has nothing to clear.
RoomDetailView::~RoomDetailView() {
    if (hasController()) {
        controller().setDisplay(nullptr);
    }
}

void RoomDetailView::viewWillAppear() {
    controller().viewWillAppear();
}

void RoomDetailView::setTitle(const std::string& title) {
    setWindowTitle(qs(title));
}

void RoomDetailView::setFavorSwitch(bool on) {
    if (m_favor != nullptr) {
        // Without the blocker, setting the switch back after a refused pin would emit toggled and
        // run undoFavor, sending an unpin nobody asked for.
        const QSignalBlocker quiet(m_favor);
        m_favor->setChecked(on);
    }
}

// Before the first build there is no label; a head that arrives then is kept by the controller and
// drawn when the brief card is made.
void RoomDetailView::setLogo(const kit::PictureHandle& logo) {
    if (m_logo != nullptr) {
        showLogo(*m_logo, logo);
    }
}

// The label must have its final size before this call, because the pixmap is made from it. A
// missing head, or one that is not a Qt picture, gets the placeholder with the room's id and name.
void RoomDetailView::showLogo(QLabel& label, const kit::PictureHandle& logo) const {
    const core::RoomInfo& room = controller().mainRoom();
    const auto* picture = kit::asQtPicture(logo.get());
    if (picture == nullptr) {
        kit::UIUtil::showPlaceholder(label, "roomlist_default_roomhead", std::to_string(room.roomId),
                                     qs(room.name.value_or("")), false);
        return;
    }
    // Drawn at the screen's pixel density, so a scaled window shows the head sharp.
    const qreal ratio = label.devicePixelRatioF();
    // A 59-point label at ratio 2 gets a pixmap of 118 pixels a side. Once the ratio is set on the
    // pixmap, the painter works in points, so the frame below stays 59 by 59.
    QPixmap rounded(label.size() * ratio);
    rounded.setDevicePixelRatio(ratio);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), QSizeF(label.size()));
    QPainterPath corners;
    corners.addRoundedRect(frame, 6, 6);
    // The clip rounds the corners; outside it the transparent fill shows through.
    painter.setClipPath(corners);
    painter.drawImage(frame, picture->image());
    painter.end();
    label.setPixmap(rounded);
    // The lists mark a downloaded head the same way, for the window drivers.
    label.setProperty("image", QStringLiteral("loaded"));
}

// Works in two passes, because the column needs its full height before the cards are placed. With
// five recent rows the sections add up to 89 + 53 + 53 + 243 = 438, and the overhang of 246 - 238
// = 8 makes 446.
void RoomDetailView::reloadData() {
    int height = 0;
    for (std::size_t s = 0; s < controller().sectionCount(); ++s) {
        const auto layout = controller().section(s);
        height += static_cast<int>(layout.headerHeight + layout.rowHeight + layout.footerHeight);
    }
    // The recent rows step 36 points for rows 34 high, so the last reaches past its section;
    // the column goes on far enough to show it whole.
    m_logo = nullptr;
    // The overhang is negative when there are no recent rows (0 - 68), so it is held at 0 and does
    // not shorten the column.
    replaceColumn(*m_area, m_column, height + std::max(0, recentRowsBottom() - sectionHeightOfRecentRows()));
    int y = 0;
    for (std::size_t s = 0; s < controller().sectionCount(); ++s) {
        const auto layout = controller().section(s);
        // The header gap comes before the card and the footer gap after it, which puts the four
        // cards at 10, 94, 147 and 200.
        y += static_cast<int>(layout.headerHeight);
        addSection(s, y, static_cast<int>(layout.rowHeight));
        y += static_cast<int>(layout.rowHeight + layout.footerHeight);
    }
}

void RoomDetailView::resizeEvent(QResizeEvent* /*event*/) {
    m_area->setGeometry(rect());
}

QWidget* RoomDetailView::card(const char* name, int y, int height) {
    auto* box = new QWidget(m_column);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(10, y, 300, height);
    // The selector names this one widget, so the background and rounded corners do not spread to
    // the labels inside.
    box->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:%3px}")
                           .arg(QString::fromLatin1(name), kit::Palette::css(Role::Surface))
                           .arg(static_cast<int>(kit::Palette::kCornerRadius)));
    box->setAttribute(Qt::WA_StyledBackground);
    // Qt leaves a child hidden when it is added to a parent already on screen, so each card is
    // shown explicitly.
    box->show();
    return box;
}

void RoomDetailView::addSection(std::size_t section, int y, int height) {
    const core::RoomInfo& room = controller().mainRoom();
    switch (section) {
        case RoomDetailController::kBriefSection: {
            auto* box = card("briefCell", y, height);
            m_logo = new QLabel(box);
            m_logo->setObjectName(QStringLiteral("logo_image"));
            m_logo->setGeometry(10, 8, 59, 59);
            showLogo(*m_logo, controller().logo());
            auto* name = kit::UIUtil::label("name_label", qs(room.name.value_or("")), 16, Role::Text, box);
            name->setGeometry(80, 12, 210, 22);
            // The short number is preferred; an absent or empty one falls back to the room id.
            const std::string number =
                room.shortId && !room.shortId->empty() ? *room.shortId : std::to_string(room.roomId);
            auto* id = kit::UIUtil::label("id_label", qs("ID " + number), 13, Role::TextMuted, box);
            id->setGeometry(80, 40, 210, 20);
            return;
        }
        case RoomDetailController::kFavorSection: {
            auto* box = card("favorCell", y, height);
            auto* label = kit::UIUtil::label("favor_label", QStringLiteral("置顶房间"), 15, Role::Text, box);
            label->setGeometry(12, 0, 200, height);
            // The switch gets its state before the signal is connected, so building the card never
            // pins or unpins the room.
            m_favor = new kit::SwitchButton(controller().isFavored(), box);
            m_favor->setObjectName(QStringLiteral("favor_switch"));
            m_favor->move(box->width() - m_favor->width() - 10, (height - m_favor->height()) / 2);
            // The answer of doFavor can be dropped, because on a refusal the controller sets the
            // switch back itself through setFavorSwitch.
            QObject::connect(m_favor, &QPushButton::toggled, this, [this](bool on) {
                if (on) {
                    (void)controller().doFavor();
                } else {
                    controller().undoFavor();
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
            // The title covers much of the card; letting the mouse through makes a tap on the text
            // count as a tap on the card.
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            kit::UIUtil::addTouchEventToView(*box, [this] { controller().selectSection(2); });
            return;
        }
        default:
            // Only the sub-room section reaches this, as sectionCount stops at four, or at three
            // when sub-rooms are off.
            addSubRooms(y, height);
    }
}

int RoomDetailView::recentRowsBottom() const {
    const auto count = controller().recentSubRooms().size();
    // QRect::bottom is the last row of pixels inside, so 1 is added: row 4 covers 212 to 245 and
    // the answer is 246, measured from the top of the sub-room cell.
    return count == 0 ? 0 : toQRect(RoomDetailController::recentRowFrame(count - 1)).bottom() + 1;
}

// Gives 0 in rooms without the sub-room section; they load no recent rows either, so reloadData
// adds no overhang.
int RoomDetailView::sectionHeightOfRecentRows() const {
    return controller().sectionCount() > RoomDetailController::kSubRoomSection
               ? static_cast<int>(controller().section(RoomDetailController::kSubRoomSection).rowHeight)
               : 0;
}

void RoomDetailView::addSubRooms(int y, int height) {
    auto* box = new QWidget(m_column);
    box->setObjectName(QStringLiteral("subroomsCell"));
    // Takes the larger height, since a child is clipped to its parent: with five rows the section
    // gives 238 and the last row ends at 246. With no rows the 68 for strip and header remains.
    box->setGeometry(0, y, 320, std::max(height, recentRowsBottom()));
    box->show();
    auto* strip = card("subRoomTitle", 0, 44);
    // The card helper parents the strip to the column. Moving it into the box resets its position
    // and hides it, hence the move here and the show further down.
    strip->setParent(box);
    strip->move(10, 0);
    picture("subRoomLogo", "room_info_subrooms_logo", QRect(8, 12, 20, 20), strip);
    auto* title = kit::UIUtil::label("subRoomTitleText", QStringLiteral("子房间目录"), 16, Role::Text, strip);
    title->setGeometry(36, 14, 224, 16);
    kit::UIUtil::addTouchEventToView(*strip, [this] { controller().gotoSubRoomsDetail(); });
    strip->show();
    auto* header = new QWidget(box);
    header->setObjectName(QStringLiteral("recentHeader"));
    // Starts under the 44-point strip and ends at 68, where the first recent row begins.
    header->setGeometry(10, 44, 300, 24);
    fillWith(*header, Role::Divider);
    auto* headerText =
        kit::UIUtil::label("recentHeaderText", QStringLiteral("常用子房间"), 11, Role::TextMuted, header);
    headerText->setGeometry(9, 4, 148, 16);
    header->show();
    const auto& recent = controller().recentSubRooms();
    for (std::size_t i = 0; i < recent.size(); ++i) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("recentRow_%1").arg(i));
        row->setGeometry(toQRect(RoomDetailController::recentRowFrame(i)));
        // The last row takes the tail background, and so does a single row.
        backdrop(*row, i + 1 == recent.size() ? "room_info_recent_tail_bg" : "room_info_recent_middle_bg");
        auto* name =
            kit::UIUtil::label("recentName", qs(recent[i].info.name.value_or("房间名")), 12, Role::Text, row);
        name->setGeometry(25, 11, 264, 12);
        if (controller().isCurrent(i)) {
            picture("recentCurrent", "room_info_recent_current", QRect(9, 14, 7, 7), row);
        }
        // The index is captured by value and must still name the same entry when the tap comes,
        // which holds because the recent list is not reordered after loading.
        kit::UIUtil::addTouchEventToView(*row, [this, i] { controller().gotoSubRoom(i); });
        // The mark for the current row is only a picture, so the control's name says it in words
        // too.
        kit::setControl(
            *row, QAccessible::Button,
            name->text() + (controller().isCurrent(i) ? QStringLiteral("（当前所在）") : QString()));
        row->show();
    }
    (void)height;
}

}  // namespace roomui
