/*
 * Draws the two anchor grids and turns mouse presses into calls on the controller, which holds the
 * lists, the layout and the edit flag. Painting, hit testing and the tap areas all take cell
 * positions from cellRect. reload has to follow the controller's own reload, since it sizes the
 * widget and asks for heads from what the controller then holds. headArrived keeps the pictures by
 * uin, and they replace the default heads at the next paint. A press may start a long-press timer;
 * the release decides between a tap, a deletion and leaving edit mode.
 */
#include "hall/personal/SectionGridView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <any>
#include <string>
#include <utility>
#include <vector>

#include "hall/personal/MyRoomController.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

constexpr const char* kLongPressTimer = "long-press";
constexpr int kCellTop = 25;
constexpr int kCellLeft = 6;
// The steps are the controller's cell size plus its gap: 88 + 11 = 99 across and 93 + 11 = 104
// down. Three columns end at 6 + 2 * 99 + 88 = 292, inside the grid's width of 300. Change them
// together with the controller's constants, or the cells drift from the heights it computes.
constexpr int kCellStep = 99;
constexpr int kRowStep = 104;
constexpr int kBadgeSize = 22;
// The size of the anchors' heads the grid asks the user-head cache for.
constexpr std::int32_t kHeadSize = 80;

// A head clipped to the circle of its rectangle.
void paintRound(QPainter& painter, const QRect& rect, const QImage& picture) {
    QPainterPath round;
    round.addEllipse(QRectF(rect));
    // The state is saved and restored so that the circular clip does not cut off what is drawn
    // next, such as the name.
    painter.save();
    painter.setClipPath(round);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, picture);
    painter.restore();
}

}  // namespace

using kit::qs;

SectionGridView::SectionGridView(platform::Loop& loop, SectionGridController& controller,
                                 kit::UserHeadCacheManager* heads, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_controller(controller), m_heads(heads) {
    setObjectName(QStringLiteral("SectionGridView"));
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas;
        for (const Grid grid : {Grid::Live, Grid::Offline}) {
            const auto& anchors = m_controller.list(grid);
            for (std::size_t i = 0; i < anchors.size(); ++i) {
                areas.push_back({qs(anchors[i].nickname.value_or(std::to_string(anchors[i].uin))),
                                 cellRect(grid, i), true});
            }
        }
        return areas;
    });
    // Both callbacks end in headArrived; the flag tells it whether the picture was downloaded, in
    // which case its stamp is to be recorded.
    m_headInterest = kit::ImageInterest::make(
        [this](const kit::PictureHandle& picture, const std::any& tag) { headArrived(picture, tag, true); },
        {},
        [this](const kit::PictureHandle& picture, const std::any& tag) { headArrived(picture, tag, false); });
}

void SectionGridView::headArrived(const kit::PictureHandle& picture, const std::any& tag, bool downloaded) {
    const auto* loaded = kit::asQtPicture(picture.get());
    const auto* ask = std::any_cast<kit::UserHeadAsk>(&tag);
    if (loaded == nullptr || ask == nullptr) {
        // A file that holds no picture is fetched again next time: its stamp is not recorded.
        return;
    }
    if (downloaded && m_heads != nullptr) {
        m_heads->addValue(std::to_string(ask->stamp), ask->key);
    }
    // Keyed by uin, so a picture survives reloads and an anchor's move between the grids, and a
    // newer one replaces it.
    m_headImages[ask->uin] = loaded->image();
    setProperty("headsLoaded", static_cast<int>(m_headImages.size()));
    showHeadsProperty();
    update();
}

std::string SectionGridView::defaultHead(const core::UserInfo& anchor) {
    return defaultHeadImage(anchor.sex);
}

// Writes one entry per anchor, live ones first: the uin, a space, then "picture" or the default
// head's name, so 1001 with a loaded head gives "1001 picture". It runs after a reload and after
// an arrival, as both can change the result.
void SectionGridView::showHeadsProperty() {
    QStringList heads;
    for (const Grid grid : {Grid::Live, Grid::Offline}) {
        for (const core::UserInfo& anchor : m_controller.list(grid)) {
            heads.push_back(
                QString::number(anchor.uin) + QLatin1Char(' ') +
                (m_headImages.contains(anchor.uin) ? QStringLiteral("picture") : qs(defaultHead(anchor))));
        }
    }
    setProperty("heads", heads.join(QLatin1Char(',')));
}

void SectionGridView::loadHeads() {
    if (m_heads == nullptr) {
        return;
    }
    for (const Grid grid : {Grid::Live, Grid::Offline}) {
        for (const core::UserInfo& anchor : m_controller.list(grid)) {
            // An anchor without a head stamp has no head of its own: the default head shows.
            if (anchor.headtimestamp == 0 || !anchor.headlogo || anchor.headlogo->empty()) {
                continue;
            }
            // Each head is asked for once per stamp; a newer stamp asks again.
            const auto asked = m_headStamps.find(anchor.uin);
            if (asked != m_headStamps.end() && asked->second >= anchor.headtimestamp) {
                continue;
            }
            // Recorded before the request goes out, so a reload during loading does not ask twice.
            // With 50 stored, a stamp of 50 is skipped and 60 is asked for.
            m_headStamps[anchor.uin] = anchor.headtimestamp;
            m_heads->loadImage(*anchor.headlogo, kHeadSize, anchor.headtimestamp, true, m_headInterest,
                               kit::UserHeadAsk{anchor.uin, *anchor.headlogo, anchor.headtimestamp});
        }
    }
}

SectionGridView::~SectionGridView() {
    // The long-press callback captures this, so it must not outlive the view.
    m_loop.cancelTimers(this);
}

void SectionGridView::reload() {
    // The uins shown, for whoever drives the window from outside.
    for (const Grid grid : {Grid::Live, Grid::Offline}) {
        QStringList uins;
        for (const core::UserInfo& anchor : m_controller.list(grid)) {
            uins.push_back(QString::number(anchor.uin));
        }
        setProperty(grid == Grid::Live ? "live" : "offline", uins.join(QLatin1Char(',')));
    }
    loadHeads();
    showHeadsProperty();
    // The height comes from the controller's last layout; with no anchors at all it is 50, which
    // leaves room for the message.
    resize(300, static_cast<int>(m_controller.gridViewSizeEx()));
    update();
}

// Index 4 in the live grid is column 1, row 1: x = 0 + 6 + 99 = 105 and y = 10 + 25 + 104 = 139,
// in the widget's coordinates. A hidden grid's frame is zero, so the result has a meaning only for
// a shown one.
QRect SectionGridView::cellRect(Grid grid, std::size_t index) const {
    const SectionGridLayout& layout = m_controller.layout();
    const kit::Rect& frame = grid == Grid::Live ? layout.grid1 : layout.grid2;
    const auto column = static_cast<int>(index % kGridColumns);
    const auto row = static_cast<int>(index / kGridColumns);
    const kit::Size cell = gridCellSize();
    return {static_cast<int>(frame.x) + kCellLeft + column * kCellStep,
            static_cast<int>(frame.y) + kCellTop + row * kRowStep, static_cast<int>(cell.width),
            static_cast<int>(cell.height)};
}

std::optional<SectionGridView::Hit> SectionGridView::hitAt(QPoint point) const {
    const SectionGridLayout& layout = m_controller.layout();
    for (const Grid grid : {Grid::Live, Grid::Offline}) {
        // A hidden grid still counts three padding cells; with its zero frame they would overlap
        // the shown grid's first row and could take its clicks.
        if ((grid == Grid::Live && !layout.liveShown) || (grid == Grid::Offline && !layout.offlineShown)) {
            continue;
        }
        for (std::size_t i = 0; i < m_controller.itemCount(grid); ++i) {
            const QRect cell = cellRect(grid, i);
            // The badge sticks out 4 pixels above and to the left of its cell, within the 11-pixel
            // gap, so it does not reach a neighbour. It overlaps its own cell, which is why it is
            // tested first.
            const QRect badge(cell.left() - 4, cell.top() - 4, kBadgeSize, kBadgeSize);
            if (m_controller.editing() && m_controller.canDelete(grid, i) && badge.contains(point)) {
                return Hit{grid, i, true};
            }
            if (cell.contains(point)) {
                return Hit{grid, i, false};
            }
        }
    }
    return std::nullopt;
}

void SectionGridView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SectionGridLayout& layout = m_controller.layout();
    painter.setFont(kit::UIUtil::defaultFontWithSize(13));
    painter.setPen(kit::Palette::colour(kit::Palette::Role::TextMuted));
    if (layout.emptyShown) {
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(kNoAnchors));
        return;
    }
    if (layout.liveShown) {
        painter.drawText(QRectF(layout.label1.x, layout.label1.y, layout.label1.width, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kLiveHeading));
        paintGrid(painter, Grid::Live);
    }
    if (layout.offlineShown) {
        // paintGrid leaves its own font and pen set, so both are set again for the second heading.
        painter.setFont(kit::UIUtil::defaultFontWithSize(13));
        painter.setPen(kit::Palette::colour(kit::Palette::Role::TextMuted));
        painter.drawText(QRectF(layout.label2.x, layout.label2.y, layout.label2.width, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kOfflineHeading));
        paintGrid(painter, Grid::Offline);
    }
}

void SectionGridView::paintGrid(QPainter& painter, Grid grid) {
    const auto& anchors = m_controller.list(grid);
    for (std::size_t i = 0; i < m_controller.itemCount(grid); ++i) {
        const QRect cell = cellRect(grid, i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::Palette::colour(kit::Palette::Role::Surface));
        painter.drawRoundedRect(cell, kit::Palette::kCornerRadius, kit::Palette::kCornerRadius);
        // A padding cell is just the card, without head, name or badge.
        if (i >= anchors.size()) {
            continue;
        }
        const core::UserInfo& anchor = anchors[i];
        const QString name = qs(anchor.nickname.value_or(std::to_string(anchor.uin)));
        const QRect head(cell.left() + 14, cell.top() + 8, 60, 60);
        if (const auto found = m_headImages.find(anchor.uin); found != m_headImages.end()) {
            paintRound(painter, head, found->second);
        } else {
            paintRound(painter, head, kit::QtImageStore::shared().named(defaultHead(anchor)).toImage());
        }
        // The translucent disc dims the head of an anchor who is not live, so it must be drawn
        // after the head.
        if (grid == Grid::Offline) {
            QColor grey = kit::Palette::colour(kit::Palette::Role::Grey);
            grey.setAlpha(150);
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey);
            painter.drawEllipse(head);
        }
        painter.setPen(kit::Palette::colour(grid == Grid::Live ? kit::Palette::Role::Text
                                                               : kit::Palette::Role::TextMuted));
        // Set before the name is measured: fontMetrics answers for the painter's current font, and
        // the elision depends on it.
        painter.setFont(kit::UIUtil::defaultFontWithSize(12));
        painter.drawText(QRect(cell.left() + 2, cell.top() + 70, cell.width() - 4, 20), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, cell.width() - 4));
        if (m_controller.editing()) {
            // This is the rectangle hitAt tests; change both together, or clicks miss the drawn
            // badge.
            const QRect badge(cell.left() - 4, cell.top() - 4, kBadgeSize, kBadgeSize);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::Palette::colour(kit::Palette::Role::Danger));
            painter.drawEllipse(badge);
            painter.setPen(QPen(kit::Palette::colour(kit::Palette::Role::OnColour), 2));
            painter.drawLine(badge.center() + QPoint(-4, -4), badge.center() + QPoint(4, 4));
            painter.drawLine(badge.center() + QPoint(-4, 4), badge.center() + QPoint(4, -4));
        }
    }
}

void SectionGridView::mousePressEvent(QMouseEvent* event) {
    // Another button leaves m_pressed empty, so its release does nothing.
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->position().toPoint()) : std::nullopt;
    m_longPressed = false;
    m_loop.cancelTimers(this, kLongPressTimer);
    // The timer starts only on the body of a real anchor's cell, not on its badge or on a padding
    // cell.
    if (m_pressed && !m_pressed->badge && m_controller.canDelete(m_pressed->grid, m_pressed->index)) {
        // Both grids follow the one the mouse is held on.
        m_loop.startTimer(kLongPress,
                          [this] {
                              // The release that ends the hold must do nothing. Edit mode is on by
                              // then, so a hold near the cell's top left corner would otherwise be
                              // read as a click on the badge that has just appeared.
                              m_longPressed = true;
                              m_controller.setEditing(true);
                              update();
                          },
                          {this, kLongPressTimer});
    }
    event->accept();
}

void SectionGridView::mouseReleaseEvent(QMouseEvent* event) {
    m_loop.cancelTimers(this, kLongPressTimer);
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    const auto hit = hitAt(event->position().toPoint());
    // A click counts only if it ends in the cell where it began; sliding to another cell or off
    // the grid cancels it.
    if (std::exchange(m_longPressed, false) || !pressed || !hit || hit->grid != pressed->grid ||
        hit->index != pressed->index) {
        return;
    }
    if (!m_controller.editing()) {
        m_controller.tap(hit->grid, hit->index);
        return;
    }
    // In edit mode a badge asks for the deletion, a padding cell ends the mode, and the body of an
    // anchor's cell does nothing.
    if (hit->badge) {
        m_controller.requestDelete(hit->grid, hit->index);
    } else if (!m_controller.canDelete(hit->grid, hit->index)) {
        m_controller.tapEmptyCell();
        // tapEmptyCell does not call the change callback, so the view repaints itself to drop the
        // badges.
        update();
    }
}

}  // namespace hall
