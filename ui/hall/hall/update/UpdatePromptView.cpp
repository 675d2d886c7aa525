/*
 * Dims its whole area and lays a fixed-size box in it, with a headline, the controller's message
 * and two buttons. The message is read once, while the view is built, so a later change in the
 * controller does not show. A click goes to the controller through the event queue, and the view
 * does not close itself. It shares ownership of the controller, which therefore lives at least as
 * long as the view.
 */
#include "hall/update/UpdatePromptView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "kit/Screens.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

constexpr const char* kUpdateFirstLine = "发现新版本，是否立即更新？";
constexpr int kUpdateTextLeft = 16;
constexpr int kUpdateTextWidth = 228;

}  // namespace

UpdatePromptView::UpdatePromptView(std::shared_ptr<UpdateController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    using kit::qs;
    setObjectName(qs(kit::kScreenUpdateDialog));
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("updateBox"));
    // Fixed coordinates: 30 + 260 leaves an equal margin of 30 only when the parent is 320 wide.
    // The children below are placed relative to this box.
    box->setGeometry(30, 150, 260, 200);
    auto* background = new QLabel(box);
    background->setObjectName(QStringLiteral("message_bkg"));
    background->setGeometry(0, 0, 260, 200);
    background->setScaledContents(true);
    kit::UIUtil::showImage(*background, "update_word_bkg@2x.png");
    auto* first = new QLabel(qs(kUpdateFirstLine), box);
    first->setObjectName(QStringLiteral("message1"));
    first->setGeometry(16, 16, 228, 24);
    first->setFont(kit::UIUtil::defaultFontWithSize(16));
    first->setStyleSheet(
        QStringLiteral("color:%1;font-weight:bold").arg(kit::Palette::css(kit::Palette::Role::Text)));
    auto* second = new QLabel(QString::fromStdString(m_controller->message()), box);
    second->setObjectName(QStringLiteral("message2"));
    second->setWordWrap(false);
    second->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    second->setFont(kit::UIUtil::defaultFontWithSize(14));
    // One line at its own size from the same origin; a longer one is cut at the box's margin.
    const QFontMetrics metrics(second->font());
    // A text 100 wide keeps 100; one 300 wide gets 228 and ends at 16 + 228 = 244, which is 16
    // short of the box's right edge.
    second->setGeometry(kUpdateTextLeft, 48,
                        std::min(metrics.horizontalAdvance(second->text()), kUpdateTextWidth),
                        metrics.height());
    second->setStyleSheet(QStringLiteral("color:%1").arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
    auto* cancel = new QPushButton(box);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(16, 152, 108, 32);
    kit::UIUtil::button(*cancel, QStringLiteral("以后再说"), "dialog_btn_red", "dialog_btn_red_press");
    auto* ok = new QPushButton(box);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(136, 152, 108, 32);
    kit::UIUtil::button(*ok, QStringLiteral("立即更新"), "dialog_btn_green", "dialog_btn_green_press");
    // The controller's delegate removes this view: the call runs after the click has returned.
    QObject::connect(
        cancel, &QPushButton::clicked, this, [this] { m_controller->click_cancel(); }, Qt::QueuedConnection);
    // As this view is the context object, a queued click still waiting when the view is destroyed
    // is dropped, so the lambda does not run on a dead view.
    QObject::connect(
        ok, &QPushButton::clicked, this, [this] { m_controller->click_ok(); }, Qt::QueuedConnection);
}

void UpdatePromptView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The parent paints before its children, so the dimming lies behind the box.
    painter.fillRect(rect(), kit::Palette::dim());
}

}  // namespace hall
