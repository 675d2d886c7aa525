/*
 * Paints the voice rooms' button strip and turns mouse releases into clicks on the bar it was
 * built over. The bar holds the button states; the view repaints when the bar's changes fire and
 * reads the states afresh for painting, clicks and tap areas. One private constructor serves both
 * bars, and a null mic-order pointer marks the free bar, which has no heart.
 */
#include "roomui/actionbar/ActionBarView.h"

#include <QMouseEvent>
#include <QPainter>

#include <string_view>
#include <vector>

#include "kit/widgets/Palette.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/panel/SpeakViewParts.h"

namespace roomui {

using kit::Palette::Role;
using speakparts::images;

ActionBarView::ActionBarView(std::shared_ptr<FreeActionController> bar, QWidget* parent)
    : ActionBarView(std::move(bar), nullptr, parent) {}

// The same controller goes in twice, as the shared base and as the mic-order bar, so the argument
// is copied rather than moved.
ActionBarView::ActionBarView(std::shared_ptr<MicOrderActionController> bar, QWidget* parent)
    : ActionBarView(bar, bar, parent) {}

ActionBarView::ActionBarView(std::shared_ptr<VoiceActionBar> bar,
                             std::shared_ptr<MicOrderActionController> micBar, QWidget* parent)
    : QWidget(parent), m_bar(std::move(bar)), m_micBar(std::move(micBar)) {
    setObjectName(QStringLiteral("actionBar"));
    resize(320, 44);
    m_changes = m_bar->changes().subscribe([this] {
        setProperty("voiceEnabled", m_bar->voiceButton().enabled);
        update();
    });
    // The areas come from a function, so the enabled flags are those of the moment it runs, not of
    // construction.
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

// Three targets 60 wide and 44 high sit in the 320-wide strip at 20, 130 and 240. Painting, clicks
// and tap areas share them, so they move together. Without a mic-order bar the heart's rectangle
// is empty and contains no point.
QRect ActionBarView::buttonRect(VoiceActionBar::Button button) const {
    switch (button) {
        case VoiceActionBar::Button::Say:
            return {20, 0, 60, 44};
        case VoiceActionBar::Button::Voice:
            return {130, 0, 60, 44};
        case VoiceActionBar::Button::Heart:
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
        // A disabled button without a replacement picture fades to 0.4. The mic-order bar's
        // disabled voice button shows its own picture at full opacity instead, while the free
        // bar's fades.
        const bool dimmed = !state.enabled && disabledImage.empty();
        painter.setOpacity(dimmed ? 0.4 : 1.0);
        QPixmap pixmap = images().stretched(
            state.enabled || disabledImage.empty() ? std::string_view(state.image) : disabledImage,
            target.size());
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
        // The targets do not overlap, so one release reaches onClick at most once.
        if (buttonRect(which).contains(at) && state.enabled) {
            m_bar->onClick(which);
        }
    };
    click(VoiceActionBar::Button::Say, m_bar->sayButton());
    click(VoiceActionBar::Button::Voice, m_bar->voiceButton());
    if (m_micBar) {
        click(VoiceActionBar::Button::Heart, m_micBar->heartButton());
    }
}

}  // namespace roomui
