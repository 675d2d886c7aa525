/*
 * Paints the voice rooms' panels, action bars, talk panel and current-room button, and turns mouse
 * and key input into controller calls. The widgets read their controller's state while painting
 * and repaint on its change notice, so input normally travels to the controller first and comes
 * back as a new picture. The rectangles used for painting also serve the hit tests and the tap
 * areas handed to the kit, so a layout change has to reach all three. The functions at the end
 * register the widgets with the room screen and attach the current-room view to the hall's list
 * screens.
 */
#include "roomui/modes/SpeakWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListsInstall.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/modes/SpeakPanels.h"
#include "roomui/room/InfoBarArea.h"

namespace roomui {

namespace {

using kit::qs;
using kit::roundedQRect;

using kit::Palette::Role;

const kit::QtImageStore& images() {
    return kit::QtImageStore::shared();
}

// A handle without a Qt picture gives a null pixmap, which drawHead takes as the sign to draw a
// placeholder.
QPixmap pictureOf(const kit::PictureHandle& picture) {
    const auto* qt = kit::asQtPicture(picture.get());
    return qt != nullptr ? QPixmap::fromImage(qt->image()) : QPixmap();
}

void drawNamed(QPainter& painter, std::string_view name, const QRect& rect) {
    painter.drawPixmap(rect, images().stretched(name, rect.size()));
}

// A head in a circle (or a rounded square): the loaded picture, else the seed's placeholder.
void drawHead(QPainter& painter, const QRect& rect, const kit::PictureHandle& picture, std::string_view seed,
              const QString& title, bool disc) {
    QPixmap pixmap = pictureOf(picture);
    if (pixmap.isNull()) {
        pixmap = images().placeholder(seed, title, rect.size(), disc);
    }
    // The saved state is restored at the end, otherwise the round clip would cut off everything
    // drawn afterwards.
    painter.save();
    QPainterPath clip;
    if (disc) {
        clip.addEllipse(rect);
    } else {
        clip.addRoundedRect(rect, 6, 6);
    }
    painter.setClipPath(clip);
    // The picture is fitted to both sides of the rect, so one that is not square is squeezed, not
    // cropped.
    painter.drawPixmap(rect, pixmap.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.restore();
}

void drawText(QPainter& painter, const QRect& rect, const QString& value, double size, QColor colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(kit::UIUtil::defaultFontWithSize(size));
    painter.setPen(colour);
    // The measure follows the painter's current font, so the font has to be set before this line.
    // Text wider than the rect ends in an ellipsis.
    const QString elided = painter.fontMetrics().elidedText(value, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(align), elided);
}

void drawInfoBar(QPainter& painter, const RoomInfoBarState& bar) {
    const QRect frame = roundedQRect(kRoomInfoBarFrame);
    // Only the width comes from the state, 60 when folded and 285 when open; position and height
    // stay those of the fixed frame.
    const QRect background(frame.topLeft(), QSize(static_cast<int>(bar.background.width), frame.height()));
    QColor shade = kit::Palette::colour(Role::Dark);
    shade.setAlpha(160);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(background, 11, 11);
    const QColor on = kit::Palette::colour(Role::OnColour);
    drawNamed(painter, "room_info_num", QRect(frame.x() + 6, frame.y() + 3, 16, 16));
    drawText(painter, QRect(frame.x() + 24, frame.y(), 34, frame.height()), qs(bar.numText), 11, on);
    // A folded bar keeps just the online count, whose text ends at x 58 (24 + 34) and so fits the
    // 60 wide background.
    if (bar.idAndModeVisible) {
        drawNamed(painter, "room_info_id", QRect(frame.x() + 64, frame.y() + 3, 16, 16));
        drawText(painter, QRect(frame.x() + 82, frame.y(), 90, frame.height()), qs(bar.idText), 11, on);
        drawNamed(painter, "room_info_mode", QRect(frame.x() + 176, frame.y() + 3, 16, 16));
        drawText(painter, QRect(frame.x() + 194, frame.y(), 88, frame.height()), qs(bar.modeText), 11, on);
    }
}

}  // namespace

VoicePanelView::VoicePanelView(std::shared_ptr<VoiceController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("voicePanel"));
    // The panel must be able to take the keyboard focus, since space, the arrows and Escape work
    // it too.
    setFocusPolicy(Qt::StrongFocus);
    m_changes = m_controller->changes().subscribe([this] { update(); });
    // The level meter has its own change notice, so the panel follows both to repaint while the
    // voice level moves.
    m_levelChanges = m_controller->voiceStatus().changes().subscribe([this] { update(); });
    // The areas are passed as a function, so they can be worked out again from the button's
    // current frame and enabled state.
    kit::setTapAreas(*this, [this] {
        return std::vector<kit::TapArea>{
            {QStringLiteral("按住说话"), buttonRect(), m_controller->button().enabled},
            // Above the box: the tap outside that closes the panel.
            {QStringLiteral("关闭"), QRect(0, 0, width(), kBox.top()), true}};
    });
}

QRect VoicePanelView::buttonRect() const {
    // The controller places the button relative to the box; adding the box's corner gives widget
    // coordinates.
    return roundedQRect(m_controller->button().frame).translated(kBox.topLeft());
}

void VoicePanelView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::dim());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Dark));
    painter.drawRoundedRect(kBox, 14, 14);
    const QColor on = kit::Palette::colour(Role::OnColour);
    drawText(painter, QRect(kBox.x(), kBox.y() + 16, kBox.width(), 24), qs(m_controller->title()), 15, on,
             Qt::AlignCenter);

    const auto& button = m_controller->button();
    // Disabled wins over held, and a held button that has no highlighted picture keeps its normal
    // one.
    std::string_view image = button.normalImage;
    if (!button.enabled) {
        image = button.disabledImage;
    } else if (m_held && button.highlightedImage) {
        image = *button.highlightedImage;
    }
    drawNamed(painter, image, buttonRect());

    const auto& level = m_controller->voiceStatus();
    const QRect grid = roundedQRect(VoiceController::kLevelFrame).translated(kBox.topLeft());
    const QPixmap empty = images().stretched("voice_energy_empty", QSize(4, 4));
    const QPixmap fill = images().stretched("voice_energy_fill", QSize(4, 4));
    const auto cell = level.cellSize();
    // The cap bounds the column index used below, whatever number of columns the meter reports.
    const auto columns = std::min<std::int32_t>(level.cols(), static_cast<std::int32_t>(kLevelColumnsMax));
    for (std::int32_t c = 0; c < columns; ++c) {
        const double x = grid.x() + level.leftMargin() + c * cell.width;
        // A level outside the grid is cut to it: with 8 rows, a level of 10 fills all 8 and a
        // negative one fills none.
        const std::int32_t filled = std::clamp(level.column(static_cast<std::size_t>(c)), 0, level.rows());
        for (std::int32_t r = 0; r < level.rows(); ++r) {
            const double y = grid.y() + level.topMargin() + r * cell.height;
            const QRectF target(x, y, level.imageSize().width, level.imageSize().height);
            // Rows are counted from the top but fill from the bottom. With 8 rows and 3 filled,
            // rows 0 to 4 are drawn empty and rows 5 to 7 filled.
            painter.drawPixmap(target.toRect(), r < level.rows() - filled ? empty : fill);
        }
    }
    if (m_controller->timerLabelVisible()) {
        drawText(painter, QRect(kBox.x(), kBox.bottom() - 36, kBox.width(), 20),
                 qs(m_controller->timerLabelText()), 13, on, Qt::AlignCenter);
    }
}

void VoicePanelView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press on a disabled button starts no hold; it goes to the other branch like any press
    // beside the button.
    if (buttonRect().contains(at) && m_controller->button().enabled) {
        m_held = true;
        m_lastY = event->position().y();
        m_controller->onDown();
    } else {
        // Kept until the release, because closing takes a press and a release that are both
        // outside the box. A press that began inside and slid out does not close the panel.
        m_outsidePress = !kBox.contains(at);
    }
    update();
}

void VoicePanelView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_held) {
        return;
    }
    // The drag rule is vertical: sideways moves are not the talk button's.
    const double delta = event->position().y() - m_lastY;
    // Moved on at each event, so that wasDragged gets the step since the last one and not the
    // whole distance. Going through y 200, 194 and 190 sends -6 and then -4; up is negative.
    m_lastY = event->position().y();
    if (delta != 0) {
        m_controller->wasDragged(delta);
    }
}

void VoicePanelView::mouseReleaseEvent(QMouseEvent* event) {
    // The hold is tested first, so letting go outside the box after holding the button ends the
    // hold and does not close the panel.
    if (m_held) {
        m_held = false;
        m_controller->onUp();
    } else if (m_outsidePress && !kBox.contains(event->position().toPoint())) {
        m_controller->touchOutside();
    }
    // Cleared on each release, so that an old outside press cannot combine with a later release.
    m_outsidePress = false;
    update();
}

// The keys replay the mouse gestures: space is the hold, the up and down arrows are drags of one
// lock distance, and Escape is the tap outside. They call the same controller methods as the mouse
// handlers and share m_held with them.
void VoicePanelView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            // A held key repeats; the hold is one press.
            if (!event->isAutoRepeat() && !m_held && m_controller->button().enabled) {
                m_held = true;
                m_controller->onDown();
            }
            break;
        case Qt::Key_Up:
            if (m_held) {
                // Negative means up, as with the mouse. The whole lock distance goes in one step,
                // and only while the button is held.
                m_controller->wasDragged(-VoiceController::kLockDistance);
            }
            break;
        case Qt::Key_Down:
            // The down arrow acts only in the locked state; in other states it is swallowed.
            if (m_controller->status() == VoiceController::kLocked) {
                if (m_held) {
                    m_controller->wasDragged(VoiceController::kLockDistance);
                } else {
                    // Nothing is held here, so the drag is wrapped in its own press and release to
                    // give the controller a complete gesture.
                    m_controller->onDown();
                    m_controller->wasDragged(VoiceController::kLockDistance);
                    m_controller->onUp();
                }
            }
            break;
        case Qt::Key_Escape:
            m_controller->touchOutside();
            break;
        default:
            // The base class ignores keys it does not use, which lets them travel on to the parent
            // widget.
            QWidget::keyPressEvent(event);
            return;
    }
    update();
}

void VoicePanelView::keyReleaseEvent(QKeyEvent* event) {
    // A held key can also send repeated release events; without the auto-repeat test the first of
    // them would end the hold early.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_held) {
        m_held = false;
        m_controller->onUp();
        update();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void QtVoicePanelHost::presentVoicePanel(const std::shared_ptr<VoiceController>& panel) {
    // The host shows one panel at a time. The old view is hidden at once because deleteLater acts
    // only when control is back in the event loop.
    if (m_view != nullptr) {
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = new VoicePanelView(panel, &m_screen);
    // The view covers the whole screen, not just the box, so that taps outside the box reach it
    // and can close the panel.
    m_view->setGeometry(m_screen.rect());
    m_view->show();
    m_view->raise();
    // Without the focus, the space bar and arrows would not reach the new view.
    m_view->setFocus();
}

void QtVoicePanelHost::dismissVoicePanel(const VoiceController& panel) {
    // The controllers are compared by address, so a late dismissal from a panel that has been
    // replaced leaves the newer one open.
    if (m_view == nullptr || &m_view->controller() != &panel) {
        return;
    }
    // Closed from inside the view's own event handlers: deleted once they return.
    m_view->hide();
    m_view->deleteLater();
    // Cleared before the deletion runs, so a panel presented in between does not touch the
    // outgoing view.
    m_view = nullptr;
}

FreeModeView::FreeModeView(std::shared_ptr<FreeModeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("freeMode"));
    resize(320, 290);
    m_changes = m_controller->changes().subscribe([this] { update(); });
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas{roomInfoBarArea(m_controller->roomInfoBar().state()),
                                        {qs(m_controller->joinLabel()), welcomeRect(), true}};
        for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
            const auto& state = m_controller->tile(i).state();
            // Hidden tiles get no entry, so the number of areas changes with the speakers shown.
            // Shown ones are listed as static text, not as buttons.
            if (!state.hidden) {
                areas.push_back({qs(state.nameText), tileRect(i), true, QAccessible::StaticText});
            }
        }
        return areas;
    });
}

// Three tiles stand in the upper row and two, centred, in the lower. The step of 104 is a tile's
// 92 plus a gap of 12, which puts the upper ones at x 8, 112 and 216 and the lower ones at 60 and
// 164. The upper row ends at y 138, 8 above the lower one.
QRect FreeModeView::tileRect(std::size_t index) {
    const QSize size(static_cast<int>(FreeUserModel::kSize.width),
                     static_cast<int>(FreeUserModel::kSize.height));
    if (index < 3) {
        return {QPoint(8 + static_cast<int>(index) * 104, 34), size};
    }
    return {QPoint(60 + static_cast<int>(index - 3) * 104, 146), size};
}

void FreeModeView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    drawInfoBar(painter, m_controller->roomInfoBar().state());
    const QColor on = kit::Palette::colour(Role::OnColour);
    for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
        const auto& tile = m_controller->tile(i);
        const auto& state = tile.state();
        if (state.hidden) {
            continue;
        }
        const QRect frame = tileRect(i);
        painter.save();
        // The head, microphone and name frames are relative to the tile, so the origin moves to
        // its corner. The restore after the last part undoes the shift before the next tile is
        // placed.
        painter.translate(frame.topLeft());
        drawNamed(painter, state.background, QRect(QPoint(0, 0), frame.size()));
        drawHead(painter, roundedQRect(FreeUserModel::kHeadFrame), state.head, std::to_string(tile.uin),
                 qs(state.nameText), true);
        if (state.micShown) {
            drawNamed(painter, "free_mic", roundedQRect(FreeUserModel::kMicFrame));
        }
        if (!state.nameHidden) {
            drawNamed(painter, "free_username_bkg", roundedQRect(state.plateFrame));
            drawText(painter, roundedQRect(state.labelFrame).adjusted(0, -1, 0, 1), qs(state.nameText),
                     kNameFontSize, on, Qt::AlignCenter);
        }
        painter.restore();
    }
    QColor bar = kit::Palette::colour(Role::Primary);
    bar.setAlpha(190);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar);
    painter.drawRoundedRect(welcomeRect(), 13, 13);
    drawText(painter, welcomeRect(), qs(m_controller->joinLabel()), 12, on, Qt::AlignCenter);
}

void FreeModeView::mouseReleaseEvent(QMouseEvent* event) {
    if (welcomeRect().contains(event->position().toPoint())) {
        m_controller->click_join_bar();
    } else {
        // Anything outside the join bar counts as background, the speaker tiles included, and
        // folds or opens the info bar.
        m_controller->onBackgroundTap();
    }
    update();
}

MicModeView::MicModeView(std::shared_ptr<MicModeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("micMode"));
    resize(320, 290);
    // The properties are written in the same step as the repaint request, so they follow the same
    // change notice as the picture. A hidden count is written as an empty text.
    m_changes = m_controller->changes().subscribe([this] {
        // The painted texts, for the window drivers.
        setProperty("holder", qs(m_controller->firstMicName()));
        setProperty("count",
                    m_controller->micTimeAndCountShown() ? qs(m_controller->micCountText()) : QString());
        setProperty("join", qs(m_controller->joinButton().title));
        setProperty("joinEnabled", m_controller->joinButton().enabled);
        update();
    });
    kit::setTapAreas(*this, [this] {
        const QRect area = roundedQRect(m_controller->micArea());
        // The join entry needs an enabled button and a collapsed list, the same test
        // mouseReleaseEvent makes, so the two must change together. The count keeps its entry
        // while hidden, with an empty text.
        return std::vector<kit::TapArea>{
            roomInfoBarArea(m_controller->roomInfoBar().state()),
            {qs(m_controller->firstMicName()), QRect(92, 40, 140, 22), true, QAccessible::StaticText},
            {m_controller->micTimeAndCountShown() ? qs(m_controller->micCountText()) : QString(),
             QRect(92, 96, 140, 20), true, QAccessible::StaticText},
            {qs(m_controller->joinButton().title), kJoinButton,
             m_controller->joinButton().enabled &&
                 m_controller->micliststatus() == MicModeController::kCollapsed},
            {QStringLiteral("排麦列表"), QRect(area.x(), area.y(), area.width(), 44), true}};
    });
}

void MicModeView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    drawNamed(painter, "mic_mode_bkg", QRect(0, 30, 320, 200));
    drawInfoBar(painter, m_controller->roomInfoBar().state());
    const QColor on = kit::Palette::colour(Role::OnColour);
    const QRect head(16, 40, 64, 64);
    const auto& holder = m_controller->holderHead();
    const auto& queue = m_controller->micOrders();
    // The placeholder's seed is the number of the first user in the order. The fallback text keeps
    // front() from being called on an empty queue.
    const std::string seed = queue.empty() ? std::string("nobody") : std::to_string(queue.front().uin);
    // With an empty queue and no picture, the place of the head stays blank. With a queue but no
    // picture yet, drawHead supplies the placeholder.
    if (holder.picture || !queue.empty()) {
        drawHead(painter, head, holder.picture, seed, qs(m_controller->firstMicName()), false);
    }
    drawText(painter, QRect(92, 40, 140, 22), qs(m_controller->firstMicName()), 14, on);
    drawNamed(painter, "room_heart", QRect(92, 70, 20, 20));
    drawText(painter, QRect(116, 70, 40, 20), qs(m_controller->heartNum()), 12, on);
    if (m_controller->micTimeAndCountShown()) {
        drawText(painter, QRect(160, 70, 70, 20), qs(m_controller->micTimeText()), 12, on);
        drawText(painter, QRect(92, 96, 140, 20), qs(m_controller->micCountText()), 12, on);
    }
    const auto& join = m_controller->joinButton();
    painter.setOpacity(join.enabled ? 1.0 : 0.5);
    // The title names the action; the banned state takes the grey of its picture.
    painter.setPen(Qt::NoPen);
    // The banned state is recognised by the picture's name, so that name must stay the same here
    // and in the controller or the button loses its grey.
    painter.setBrush(kit::Palette::colour(join.normalImage == "mic_ban_normal" ? Role::Grey : Role::Primary));
    painter.drawRoundedRect(kJoinButton, 8, 8);
    drawText(painter, kJoinButton, qs(join.title), 12, on, Qt::AlignCenter);
    // Opacity stays set on the painter, so without this a disabled join button would leave the
    // list below half transparent.
    painter.setOpacity(1.0);

    // The list is painted last and on a solid ground, so it covers whatever its area overlaps.
    const QRect area = roundedQRect(m_controller->micArea());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::colour(Role::Dark));
    painter.drawRect(area);
    painter.setPen(kit::Palette::colour(Role::Divider));
    painter.drawLine(area.topLeft(), area.topRight());
    drawText(painter, QRect(area.x() + 16, area.y(), 200, 44),
             QStringLiteral("排麦列表 (%1)").arg(m_controller->numberOfRows()), 13, on);
    drawText(painter, QRect(area.right() - 40, area.y(), 30, 44),
             m_controller->micliststatus() == MicModeController::kExpanded ? QStringLiteral("▼")
                                                                           : QStringLiteral("▲"),
             13, on, Qt::AlignCenter);
    for (std::size_t row = 0; row < m_controller->numberOfRows(); ++row) {
        const int y = area.y() + 44 + static_cast<int>(row) * 36;
        // Only rows that fit whole are drawn. QRect's bottom() is one less than top plus height,
        // hence the + 1: an area at y 100 and 152 high has bottom 251, the third row ends at 252
        // and is drawn, and a fourth, ending at 288, stops the loop.
        if (y + 36 > area.bottom() + 1) {
            break;
        }
        const auto& cell = m_controller->cell(row);
        const QRect rowHead(16, y + 4, 28, 28);
        // A row without a loaded head shows the named picture from its cell, not the seeded
        // placeholder used for the holder.
        if (cell.michead.picture) {
            drawHead(painter, rowHead, cell.michead.picture, cell.micname, {}, false);
        } else {
            drawNamed(painter, cell.michead.name, rowHead);
        }
        drawText(painter, QRect(54, y, 240, 36), qs(cell.micname), MicCell::kFontSize, on);
    }
}

void MicModeView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QRect area = roundedQRect(m_controller->micArea());
    // The join button is tested before the list's header. A tap on it that fails the test falls
    // through, and outside the list's area it then counts as a background tap. Taps on the list's
    // rows below the header do nothing.
    if (kJoinButton.contains(at) && m_controller->joinButton().enabled &&
        m_controller->micliststatus() == MicModeController::kCollapsed) {
        m_controller->click_joinmic();
    } else if (QRect(area.x(), area.y(), area.width(), 44).contains(at)) {
        m_controller->click_miclist();
    } else if (!area.contains(at)) {
        m_controller->onBackgroundTap();
    }
    update();
}

// The null second pointer marks the free room's bar, which has no heart button.
ActionBarView::ActionBarView(std::shared_ptr<FreeActionController> bar, QWidget* parent)
    : ActionBarView(std::move(bar), nullptr, parent) {}

// The same bar is passed twice, once as the general bar and once by its own type, so it is copied
// here and not moved.
ActionBarView::ActionBarView(std::shared_ptr<MicOrderActionController> bar, QWidget* parent)
    : ActionBarView(bar, bar, parent) {}

ActionBarView::ActionBarView(std::shared_ptr<VoiceActionBar> bar,
                             std::shared_ptr<MicOrderActionController> micBar, QWidget* parent)
    : QWidget(parent), m_bar(std::move(bar)), m_micBar(std::move(micBar)) {
    setObjectName(QStringLiteral("actionBar"));
    resize(320, 44);
    m_changes = m_bar->changes().subscribe([this] {
        // Set before the repaint request, so that the property and the picture show the same state
        // of the voice button.
        setProperty("voiceEnabled", m_bar->voiceButton().enabled);
        update();
    });
    kit::setTapAreas(*this, [this] {
        std::vector<kit::TapArea> areas{
            {QStringLiteral("聊天"), buttonRect(VoiceActionBar::Button::Say), m_bar->sayButton().enabled},
            {QStringLiteral("说话"), buttonRect(VoiceActionBar::Button::Voice),
             m_bar->voiceButton().enabled}};
        if (m_micBar) {
            areas.push_back({QStringLiteral("送心"), buttonRect(VoiceActionBar::Button::Heart),
                             m_micBar->heartButton().enabled});
        }
        return areas;
    });
}

QRect ActionBarView::buttonRect(VoiceActionBar::Button button) const {
    switch (button) {
        case VoiceActionBar::Button::Say:
            return {20, 0, 60, 44};
        case VoiceActionBar::Button::Voice:
            return {130, 0, 60, 44};
        case VoiceActionBar::Button::Heart:
            // The free room's bar gets an empty rectangle, which contains no point, so a heart
            // click cannot hit there.
            return m_micBar ? QRect(240, 0, 60, 44) : QRect();
    }
    return {};
}

void ActionBarView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::colour(Role::Dark));
    const auto draw = [&](VoiceActionBar::Button which, const BarButtonState& state,
                          std::string_view disabledImage) {
        const QRect target = buttonRect(which);
        // A disabled button is dimmed only when it has no disabled picture of its own. In the
        // mic-order bar the voice button has one and is drawn at full opacity; the say button is
        // drawn with its usual picture at 0.4.
        const bool dimmed = !state.enabled && disabledImage.empty();
        painter.setOpacity(dimmed ? 0.4 : 1.0);
        QPixmap pixmap = images().stretched(
            state.enabled || disabledImage.empty() ? std::string_view(state.image) : disabledImage,
            target.size());
        // Grey is separate from enabled: it drains the colour from whichever picture was chosen
        // above.
        if (state.grey) {
            pixmap = QPixmap::fromImage(kit::ImageUtil::grayImage(pixmap.toImage()));
        }
        painter.drawPixmap(target, pixmap);
        painter.setOpacity(1.0);
    };
    draw(VoiceActionBar::Button::Say, m_bar->sayButton(), {});
    draw(VoiceActionBar::Button::Voice, m_bar->voiceButton(), m_micBar ? "room_voice_disabled" : "");
    if (m_micBar) {
        draw(VoiceActionBar::Button::Heart, m_micBar->heartButton(), {});
    }
}

void ActionBarView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const auto click = [&](VoiceActionBar::Button which, const BarButtonState& state) {
        if (buttonRect(which).contains(at) && state.enabled) {
            m_bar->onClick(which);
        }
    };
    // The buttons cover x 20 to 80, 130 to 190 and 240 to 300 without overlapping, so one release
    // sends at most one click.
    click(VoiceActionBar::Button::Say, m_bar->sayButton());
    click(VoiceActionBar::Button::Voice, m_bar->voiceButton());
    if (m_micBar) {
        click(VoiceActionBar::Button::Heart, m_micBar->heartButton());
    }
}

CurrentRoomView::CurrentRoomView(std::shared_ptr<CurrentRoomStateController> screen, QWidget* parent,
                                 Placement placement)
    : QWidget(parent), m_screen(std::move(screen)), m_placement(placement) {
    setObjectName(QStringLiteral("currentRoom"));
    resize(320, 480);
    kit::setTapAreas(*this, [this] {
        // The panel counts as open only when it is marked visible and its controller exists;
        // painting and mouse handling apply the same test.
        const bool panel = m_screen->activePanelVisible() && m_screen->activeController();
        std::vector<kit::TapArea> areas{
            {QStringLiteral("正在播放"), kButton, m_screen->voiceStatusVisible()}};
        if (panel) {
            areas.push_back({QStringLiteral("退出房间"), kExit, true});
            // The way back to the room stops 70 short of the body's right edge, since the exit has
            // its own entry.
            areas.push_back({QStringLiteral("回到房间"), kBody.adjusted(0, 0, -70, 0), true});
            // Under the panel: the tap outside that closes it.
            areas.push_back({QStringLiteral("关闭"),
                             QRect(0, kBody.bottom() + 1, width(), height() - kBody.bottom() - 1), true});
        }
        return areas;
    });
    m_changes = m_screen->changes().subscribe([this] {
        if (auto* label = m_screen->voiceStatus()) {
            // The label can be absent or replaced between notices, so its subscription is taken
            // anew on each one. The assignment drops the previous subscription.
            m_levelChanges = label->changes().subscribe([this] { update(); });
        } else {
            m_levelChanges.reset();
        }
        applyOverlay();
        update();
    });
}

// Ties this view to a list screen: the event filter reports when the screen shows, hides, moves or
// resizes, and its destruction removes the view. Call it once the view exists, as
// attachCurrentRoom does, because until then applyOverlay has nothing to follow.
void CurrentRoomView::followScreen(QWidget& listScreen) {
    m_listScreen = &listScreen;
    listScreen.installEventFilter(this);
    // The screen's window is known once it shows; the view goes with the screen.
    connect(&listScreen, &QObject::destroyed, this, [this] {
        // Cleared first, because the view lives on until the event loop deletes it and
        // applyOverlay must not reach the destroyed screen in that time.
        m_listScreen = nullptr;
        deleteLater();
    });
    // The screen may already be visible, in which case no show event would come to place the view.
    applyOverlay();
}

bool CurrentRoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listScreen) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
                applyOverlay();
                break;
            default:
                break;
        }
    }
    // The filter only observes; the event still goes on to the list screen.
    return QWidget::eventFilter(watched, event);
}

// Places the view over the list screen, or hides it, from the current state alone. It can
// therefore run after any event or notice, in any order, and does nothing for a view that stands
// alone or has no list to follow.
void CurrentRoomView::applyOverlay() {
    if (m_placement != Placement::OverList || m_listScreen == nullptr) {
        return;
    }
    QWidget* window = m_listScreen->window();
    // Moved only when the window differs, since setParent hides a widget even if the parent stays
    // the same. The show at the end brings it back.
    if (m_listScreen->isVisible() && parentWidget() != window) {
        setParent(window);
    }
    const bool panel = m_screen->activePanelVisible();
    // The view appears only over a visible list, and only if it has the button or the panel to
    // show.
    if (!m_listScreen->isVisible() || !(m_screen->voiceStatusVisible() || panel)) {
        hide();
        return;
    }
    // The bar above the list holds the button; the panel drops under the bar.
    const QPoint origin = m_listScreen->mapTo(window, QPoint(0, 0)) - QPoint(0, kBody.top());
    // The added height makes up for the raised origin, so the lower edge still meets the list's.
    // If the body's top were 44 and the list began at y 100, the view would begin at 56 and the
    // body would land on 100.
    setGeometry(QRect(origin, QSize(m_listScreen->width(), m_listScreen->height() + kBody.top())));
    // Without the panel only the button takes the mouse; with it a tap anywhere else closes it.
    if (panel) {
        clearMask();
    } else {
        // A mask limits painting as well as the mouse, so the list stays visible and usable around
        // the button.
        setMask(QRegion(kButton));
    }
    show();
    // A widget given a new parent, or covered by a later sibling, has to be brought to the front
    // again.
    raise();
}

void CurrentRoomView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Standing alone, the view paints its own background and top bar; over a list both would cover
    // the list's own.
    if (m_placement == Placement::Alone) {
        painter.fillRect(rect(), kit::Palette::colour(Role::Background));
        drawNamed(painter, "nv_bar_bg", QRect(0, 0, 320, 44));
    }
    const QColor on = kit::Palette::colour(Role::OnColour);
    if (const auto* label = m_screen->voiceStatus(); label != nullptr && m_screen->voiceStatusVisible()) {
        drawNamed(painter, m_screen->activePanelVisible() ? "nv_bar_button_pressed" : "nv_bar_button_normal",
                  kButton);
        const QPointF origin = QPointF(kButton.topLeft()) + QPointF(CurrentRoomStateController::kMarkFrame.x,
                                                                    CurrentRoomStateController::kMarkFrame.y);
        painter.setBrush(QColor::fromRgbF(0.89F, 0.92F, 0.93F));
        painter.setPen(QPen(Qt::white, 2));
        double x = label->leftMargin();
        for (std::int32_t bar = 0; bar < label->cols(); ++bar) {
            // Bars grow upwards from a common base line. With a maximum of 12, a bar of 5 starts 7
            // below the top margin and ends level with a full one.
            const double height = label->bar(static_cast<std::size_t>(bar));
            painter.drawRect(QRectF(origin.x() + x,
                                    origin.y() + label->topMargin() + label->pillarHeightMax() - height,
                                    label->pillarWidth(), height));
            x += label->padding() + label->pillarWidth();
        }
    }
    const auto& panel = m_screen->activeController();
    // Tested after the button is painted, because the button is shown whether or not the panel is
    // open.
    if (!m_screen->activePanelVisible() || !panel) {
        return;
    }
    drawNamed(painter, "state_joined_bg", kBody);
    drawHead(painter, QRect(12, 56, 64, 64), panel->logo(), panel->idText(), qs(panel->nameText()), false);
    drawText(painter, QRect(88, 54, 170, 24), qs(panel->nameText()), 15, on);
    drawText(painter, QRect(88, 80, 170, 20), QStringLiteral("ID %1").arg(qs(panel->idText())), 12, on);
    drawNamed(painter, "online_blue_boy", QRect(88, 106, 16, 16));
    drawText(painter, QRect(108, 104, 150, 20), qs(panel->onlinesText()), 12, on);
    drawNamed(painter, "state_joined_exit", kExit);
}

void CurrentRoomView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The button comes first and returns, so it toggles the panel open or shut and is never taken
    // for a tap outside.
    if (kButton.contains(at) && m_screen->voiceStatusVisible()) {
        m_screen->toggle();
        return;
    }
    const auto panel = m_screen->activeController();
    if (!m_screen->activePanelVisible() || !panel) {
        return;
    }
    // The exit is tested before the body, so it wins wherever the two rectangles overlap.
    if (kExit.contains(at)) {
        panel->onClick();
    } else if (kBody.contains(at)) {
        panel->tapBody();
    } else {
        // Such taps arrive because applyOverlay removes the mask while the panel is open.
        panel->tapOutside();
    }
}

std::shared_ptr<CurrentRoomStateController> attachCurrentRoom(QWidget& listScreen,
                                                              CurrentRoomEnvironment environment) {
    auto screen = std::make_shared<CurrentRoomStateController>(std::move(environment));
    // Created without a parent: applyOverlay moves it into the list's window once the list is
    // visible, and followScreen deletes it with the list. The view shares the returned controller,
    // so it does not depend on the caller keeping it.
    auto* view = new CurrentRoomView(screen, nullptr, CurrentRoomView::Placement::OverList);
    view->followScreen(listScreen);
    return screen;
}

// Turns a room child into its widget by double dispatch: accept calls the visit overload for the
// child's own type, and that overload builds the matching view under the given parent.
QWidget* makeSpeakView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        void visit(const std::shared_ptr<FreeModeController>& panel) override {
            made = new FreeModeView(panel, parent);
        }
        void visit(const std::shared_ptr<MicModeController>& panel) override {
            made = new MicModeView(panel, parent);
        }
        void visit(const std::shared_ptr<FreeActionController>& bar) override {
            made = new ActionBarView(bar, parent);
        }
        void visit(const std::shared_ptr<MicOrderActionController>& bar) override {
            made = new ActionBarView(bar, parent);
        }
        QWidget* parent;
        // Remains null if none of the overrides above is called, and that null is what the caller
        // gets.
        QWidget* made = nullptr;
    } maker(parent);
    child->accept(maker);
    return maker.made;
}

void installSpeakPanels(RoomChildren& room, const RoomFeatureServices& services) {
    // The values follow the field order of SpeakPanelsEnvironment. The last field, the sizer, is
    // left out and keeps its default, plainTextSize.
    registerSpeakPanels(room.makers,
                        {services.loop, services.ports, services.speak, services.navigator, services.dialogs,
                         services.voiceHost, services.random, services.wallClock});
    // The controllers are registered under these same four identifiers, so a new child needs an
    // entry in both tables.
    for (std::string_view id : {kScreenFreeMode, kScreenMicMode, kScreenFreeAction, kScreenMicOrderAction}) {
        room.views.add(std::string(id), makeSpeakView);
    }
}

void installCurrentRoom(kit::ScreenRegistry& registry, hall::ListScreenServices& lists,
                        const RoomFeatureServices& services) {
    const CurrentRoomEnvironment environment{services.loop, services.ports, services.navigator,
                                             services.random, services.roomHeads};
    // The function outlives this call, so it holds its own copy of the environment. Each list
    // screen it is called for gets a separate controller and view.
    lists.currentRoom = [environment](QWidget& screen) -> std::shared_ptr<hall::CurrentRoomState> {
        return attachCurrentRoom(screen, environment);
    };
    registry.shownInPlace<hall::ActiveRoute>();
}

}  // namespace roomui
