#include "roomui/free/FreeModeView.h"

#include <QMouseEvent>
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
            if (!state.hidden) {
                areas.push_back({qs(state.nameText), tileRect(i), true, QAccessible::StaticText});
            }
        }
        return areas;
    });
}

QRect FreeModeView::tileRect(std::size_t index) {
    const QSize size(static_cast<int>(FreeUserView::kSize.width),
                     static_cast<int>(FreeUserView::kSize.height));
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
        painter.translate(frame.topLeft());
        drawNamed(painter, state.background, QRect(QPoint(0, 0), frame.size()));
        drawHead(painter, roundedQRect(FreeUserView::kHeadFrame), state.head, std::to_string(tile.uin),
                 qs(state.nameText), true);
        if (state.micShown) {
            drawNamed(painter, "free_mic", roundedQRect(FreeUserView::kMicFrame));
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
        m_controller->onBackgroundTap();
    }
    update();
}

}  // namespace roomui
