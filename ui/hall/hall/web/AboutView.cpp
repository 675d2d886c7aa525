/*
 * Builds the about screen in two steps. The constructor places the images and labels from the
 * static layout, as it needs no controller for that; the version text is filled in by attached(),
 * once there is a controller to ask.
 */
#include "hall/web/AboutView.h"

#include <QLabel>

#include "hall/login/LoginViewParts.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

AboutView::AboutView(QSize screen) {
    using kit::toQRect;
    setWindowTitle(QString::fromUtf8(kAboutTitle));
    const AboutLayout layout = AboutUsController::layout(screen.height());
    loginparts::imageLabel("bkg", toQRect(layout.background), layout.backgroundImage, this);
    loginparts::imageLabel("logo", toQRect(layout.logo), "about_logo", this);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setGeometry(toQRect(layout.version));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setFont(kit::UIUtil::defaultFontWithSize(12));
    m_version->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::OnColour));
    auto* agreement = new QLabel(QStringLiteral("用户协议"), this);
    agreement->setObjectName(QStringLiteral("userprotocol"));
    // Follows the version line, 40 below its top: y is 298 in the 568 layout and 253 in the other.
    agreement->setGeometry(110, static_cast<int>(layout.version.y) + 40, 100, 20);
    agreement->setAlignment(Qt::AlignCenter);
    agreement->setStyleSheet(QStringLiteral("color:%1;text-decoration:underline")
                                 .arg(kit::Palette::css(kit::Palette::Role::OnColour)));
    // The controller is looked up at the tap, not here, so the link can be wired before one is
    // attached.
    kit::UIUtil::addTouchEventToView(*agreement, [this] { controller().clickUserProtocol(); });
}

// The version is the controller's to tell.
void AboutView::attached() {
    m_version->setText(kit::qs(controller().versionText()));
}

}  // namespace hall
