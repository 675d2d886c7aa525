/*
 * Lays out the settings screen on a fixed 320 by 568 area and passes its input to the controller.
 * The constructor builds the widgets from top to bottom with a running y, and uses the controller
 * only inside click handlers. The switches get their states and handlers later, in attached(),
 * which needs the controller in place. Rows share one panel builder, which draws the dividing
 * lines.
 */
#include "hall/profile/SettingView.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

// A switch: a pill in the primary colour when on, grey when off.
class SettingSwitch final : public QPushButton {
public:
    SettingSwitch(const char* name, QWidget* parent) : QPushButton(parent) {
        setObjectName(QString::fromLatin1(name));
        setCheckable(true);
        setFixedSize(51, 31);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            kit::Palette::colour(isChecked() ? kit::Palette::Role::Primary : kit::Palette::Role::Divider));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14.5, 14.5);
        painter.setBrush(kit::Palette::colour(kit::Palette::Role::Surface));
        // The knob is 27 wide and keeps 2 pixels from either end: at a width of 51 it starts at 22
        // and ends at 49 when on, and runs from 2 to 29 when off. The pill is 29 high after the
        // inset, so a radius of 14.5 rounds its ends fully.
        const double x = isChecked() ? width() - 29 : 2;
        painter.drawEllipse(QRectF(x, 2, 27, 27));
    }
};

}  // namespace

SettingView::SettingView() {
    setWindowTitle(kit::qs(kSettingsTitle));
    setAttribute(Qt::WA_StyledBackground);
    // Created first, so the rows and the button made later are stacked above it.
    auto* background = new QLabel(this);
    background->setObjectName(QStringLiteral("tableview_background"));
    background->setGeometry(0, 0, 320, 568);
    background->setScaledContents(true);
    kit::UIUtil::showImage(*background, "tableview_background");
    // The switches sit at 20 and 64, the page rows at 128, 172, 216 and 260, and the logout button
    // at 328. Rows within a group touch; the extra 20 and 24 are the gaps between groups.
    int y = 20;
    m_video = addSwitchRow(y, kVideoSwitchText, "video_switcher", true);
    y += 44;
    m_audio = addSwitchRow(y, kAudioSwitchText, "audio_switcher", false);
    y += 44 + 20;
    addRow(
        y, kAnnounceTitle, "announce", [this] { controller().clickAnnounce(); }, true);
    y += 44;
    addRow(
        y, kForumTitle, "bbs", [this] { controller().clickBbs(); }, false);
    y += 44;
    addRow(
        y, kFeedbackRowText, "feedback", [this] { controller().clickFeedback(); }, false);
    y += 44;
    addRow(
        y, kAboutRowText, "about", [this] { controller().clickAbout(); }, false);
    y += 44 + 24;
    auto* quit = new QPushButton(this);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setGeometry(20, y, 280, 44);
    kit::UIUtil::button(*quit, kit::qs(kLogoutText), "setting_logout_btn", "setting_logout_btn_press");
    // The login screen replaces this one: the call runs after the click has returned.
    QObject::connect(
        quit, &QPushButton::clicked, this, [this] { controller().clickLogout(); }, Qt::QueuedConnection);
}

// The states are set before the signals are connected. In the other order, showing a stored "on"
// would count as a toggle, writing the mode again and reporting a settings event. Call it once,
// since a second call would connect the handlers twice.
void SettingView::attached() {
    m_video->setChecked(controller().videoSwitchOn());
    m_audio->setChecked(controller().audioSwitchOn());
    QObject::connect(m_video, &QPushButton::toggled, this,
                     [this](bool on) { controller().videoSwitchChanged(on); });
    QObject::connect(m_audio, &QPushButton::toggled, this,
                     [this](bool on) { controller().audioSwitchChanged(on); });
}

// The bottom border of each panel divides it from the next one, so only the first of a group adds
// a top border. The #row selector keeps these borders off the child widgets, which have other
// names.
QWidget* SettingView::addPanel(int y, bool first) {
    auto* panel = new QWidget(this);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setObjectName(QStringLiteral("row"));
    panel->setStyleSheet(QStringLiteral("#row{background:%1;border-bottom:1px solid %2;%3}")
                             .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                  kit::Palette::css(kit::Palette::Role::Divider),
                                  first ? QStringLiteral("border-top:1px solid %1")
                                              .arg(kit::Palette::css(kit::Palette::Role::Divider))
                                        : QString()));
    panel->setGeometry(0, y, 320, 44);
    return panel;
}

QPushButton* SettingView::addSwitchRow(int y, const char* text, const char* name, bool first) {
    QWidget* panel = addPanel(y, first);
    kit::UIUtil::label("switchTitle", QString::fromUtf8(text), 15, kit::Palette::Role::Text, panel)
        ->setGeometry(15, 0, 220, 44);
    auto* button = new SettingSwitch(name, panel);
    // Leaves 15 pixels to the right edge, putting the switch at 254, and roughly centres its
    // height of 31 in the row's 44.
    button->move(320 - 15 - 51, 6);
    return button;
}

// The action runs directly in the click, and the connection ends with this view, so an action may
// capture the view.
void SettingView::addRow(int y, const char* text, const char* name, std::function<void()> action,
                         bool first) {
    QWidget* panel = addPanel(y, first);
    auto* row = new QPushButton(panel);
    row->setObjectName(QString::fromLatin1(name));
    // One pixel shorter than the panel, so the pressed colour does not cover the dividing line at
    // the bottom.
    row->setGeometry(0, 0, 320, 43);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none}"
                                      "QPushButton:pressed{background:%1}")
                           .arg(kit::Palette::css(kit::Palette::Role::Background)));
    kit::UIUtil::label("rowTitle", QString::fromUtf8(text), 15, kit::Palette::Role::Text, row)
        ->setGeometry(15, 0, 240, 43);
    auto* arrow = kit::UIUtil::label("rowArrow", QStringLiteral("›"), 22, kit::Palette::Role::Grey, row);
    arrow->setGeometry(290, 0, 20, 43);
    QObject::connect(row, &QPushButton::clicked, this, std::move(action));
}

}  // namespace hall
