/*
 * Paints the panel from the controller's current state and redraws as little as it can. A change
 * notice leads to a fresh snapshot, which is compared with the previous one, and only the
 * rectangles that differ are queued for painting. The paint event then reads the controller again
 * and copies each visible tile from a cached picture, drawing that picture first if its look has
 * changed. Taps go back to the controller.
 */
#include "roomui/free/FreeModeView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <string>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "roomui/panel/InfoBarArea.h"
#include "roomui/panel/SpeakViewParts.h"

namespace roomui {

using kit::qs;
using kit::roundedQRect;
using kit::Palette::Role;
using speakparts::drawHead;
using speakparts::drawInfoBar;
using speakparts::drawNamed;
using speakparts::drawText;

namespace {

// Decides whether the bar is repainted: a drawn field that is not compared here would change
// without showing.
bool sameBar(const RoomInfoBarState& a, const RoomInfoBarState& b) {
    return a.collapsed == b.collapsed && a.background == b.background &&
           a.backgroundImage == b.backgroundImage && a.numText == b.numText && a.idText == b.idText &&
           a.modeText == b.modeText && a.idAndModeVisible == b.idAndModeVisible;
}

// The info bar's whole strip, expanded or not.
QRect barRect() {
    return roundedQRect(kRoomInfoBarFrame);
}

}  // namespace

// Two hidden tiles are equal whatever they hold, because paintEvent() skips them. While the name
// is hidden its frames do not count either, as no plate or label is drawn.
bool FreeModeView::TileLook::operator==(const TileLook& other) const {
    if (hidden && other.hidden) {
        return true;
    }
    const FreeUserState& a = state;
    const FreeUserState& b = other.state;
    return hidden == other.hidden && uin == other.uin && a.background == b.background &&
           a.micShown == b.micShown && a.head == b.head && a.nameHidden == b.nameHidden &&
           (a.nameHidden ||
            (a.nameText == b.nameText && a.plateFrame == b.plateFrame && a.labelFrame == b.labelFrame));
}

FreeModeView::FreeModeView(std::shared_ptr<FreeModeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("freeMode"));
    // Every point is painted here: nothing behind the panel is drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(320, 290);
    // Taken before subscribing, as the baseline for the first notice; against a default Shown,
    // tiles already visible would count as changed.
    m_shown = shownNow();
    // The callback holds a bare this. The subscription is a member declared after the controller,
    // so it ends before the view lets go of its share of the controller.
    m_changes = m_controller->changes().subscribe([this] { onChanged(); });
    kit::setTapAreas(*this, [this] {
        // Built anew on each call, so the names are current and hidden tiles are left out.
        std::vector<kit::TapArea> areas{roomInfoBarArea(m_controller->roomInfoBar().state()),
                                        {qs(m_controller->joinLabel()), welcomeRect(), true}};
        for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
            const auto& state = m_controller->tile(i).state();
            if (!state.hidden) {
                areas.push_back({qs(state.nameText), tileRect(i), true, QAccessible::StaticText});
            }
        }
        return areas;
    });
}

// Three tiles above, two centred below, 104 apart, which leaves 12 between tiles 92 wide. Index 2
// starts at 8 + 208 = 216 and ends at 308 of 320; index 4 starts at 60 + 104 = 164. The lower row
// ends at 250, above the join bar at 256.
QRect FreeModeView::tileRect(std::size_t index) {
    const QSize size(static_cast<int>(FreeUserView::kSize.width),
                     static_cast<int>(FreeUserView::kSize.height));
    if (index < 3) {
        return {QPoint(8 + static_cast<int>(index) * 104, 34), size};
    }
    return {QPoint(60 + static_cast<int>(index - 3) * 104, 146), size};
}

// Copies the states: the controller alters its tiles in place, so kept references would compare
// equal to themselves.
FreeModeView::Shown FreeModeView::shownNow() const {
    Shown shown;
    for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
        const auto& tile = m_controller->tile(i);
        shown.tiles[i] = {tile.state().hidden, tile.uin, tile.state()};
    }
    shown.bar = m_controller->roomInfoBar().state();
    shown.joinLabel = m_controller->joinLabel();
    return shown;
}

void FreeModeView::onChanged() {
    Shown now = shownNow();
    for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
        if (!(now.tiles[i] == m_shown.tiles[i])) {
            // Only queues the rectangle; Qt merges what is queued before the next paint into one
            // event.
            update(tileRect(i));
        }
    }
    if (!sameBar(now.bar, m_shown.bar)) {
        update(barRect());
    }
    if (now.joinLabel != m_shown.joinLabel) {
        update(welcomeRect());
    }
    m_shown = std::move(now);
}

const QPixmap& FreeModeView::tilePicture(std::size_t index, const TileLook& look) {
    // Lit and dark looks have a slot each, so a blinking mark switches between two finished
    // pictures. After a new name or head, each slot is redrawn when it is next needed.
    TilePicture& slot = m_pictures[index][look.state.micShown ? 1 : 0];
    const qreal ratio = devicePixelRatioF();
    // Redrawn when the slot is still empty, when the window has moved to a screen of another pixel
    // ratio, or when the look differs.
    if (slot.picture.isNull() || slot.picture.devicePixelRatio() != ratio || !(slot.look == look)) {
        const QSize size = tileRect(index).size();
        // Sized in device pixels: at ratio 2 a tile of 92 by 104 gets 184 by 208, while drawing
        // still uses the tile's own units.
        slot.picture = QPixmap(size * ratio);
        slot.picture.setDevicePixelRatio(ratio);
        // A new QPixmap holds undefined pixels, so it must be cleared before anything is drawn
        // over it.
        slot.picture.fill(Qt::transparent);
        QPainter painter(&slot.picture);
        painter.setRenderHint(QPainter::Antialiasing);
        drawTile(painter, look);
        slot.look = look;
    }
    return slot.picture;
}

// Draws from the tile's own corner, not the panel's, so the picture does not depend on where the
// tile sits.
void FreeModeView::drawTile(QPainter& painter, const TileLook& look) const {
    const FreeUserState& state = look.state;
    const QColor on = kit::Palette::colour(Role::OnColour);
    drawNamed(painter, state.background,
              QRect(QPoint(0, 0), QSize(static_cast<int>(FreeUserView::kSize.width),
                                        static_cast<int>(FreeUserView::kSize.height))));
    drawHead(painter, roundedQRect(FreeUserView::kHeadFrame), state.head, std::to_string(look.uin),
             qs(state.nameText), true);
    if (state.micShown) {
        drawNamed(painter, "free_mic", roundedQRect(FreeUserView::kMicFrame));
    }
    if (!state.nameHidden) {
        drawNamed(painter, "free_username_bkg", roundedQRect(state.plateFrame));
        drawText(painter, roundedQRect(state.labelFrame).adjusted(0, -1, 0, 1), qs(state.nameText),
                 kNameFontSize, on, Qt::AlignCenter);
    }
}

void FreeModeView::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    QPainter painter(this);
    // Must come first: with WA_OpaquePaintEvent Qt does not erase the area beforehand.
    painter.fillRect(dirty, kit::Palette::colour(Role::Dark));
    painter.setRenderHint(QPainter::Antialiasing);
    if (dirty.intersects(barRect())) {
        drawInfoBar(painter, m_controller->roomInfoBar().state());
    }
    // What the controller shows now, which a paint for another reason (shown, uncovered) finds too.
    const Shown now = shownNow();
    for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
        const QRect frame = tileRect(i);
        const TileLook& look = now.tiles[i];
        // The dirty rectangle encloses all queued parts: if tiles 0 and 2 changed, it covers tile
        // 1 too, which then costs just a copy.
        if (look.hidden || !dirty.intersects(frame)) {
            continue;
        }
        painter.drawPixmap(frame.topLeft(), tilePicture(i, look));
    }
    if (dirty.intersects(welcomeRect())) {
        QColor bar = kit::Palette::colour(Role::Primary);
        bar.setAlpha(190);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        painter.drawRoundedRect(welcomeRect(), 13, 13);
        drawText(painter, welcomeRect(), qs(m_controller->joinLabel()), 12,
                 kit::Palette::colour(Role::OnColour), Qt::AlignCenter);
    }
}

void FreeModeView::mouseReleaseEvent(QMouseEvent* event) {
    // The release point alone decides: the join bar opens the member screen, and anywhere else,
    // tiles included, is a background tap.
    if (welcomeRect().contains(event->position().toPoint())) {
        m_controller->click_join_bar();
    } else {
        m_controller->onBackgroundTap();
    }
    update();
}

}  // namespace roomui
