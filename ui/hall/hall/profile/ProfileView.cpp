/*
 * Builds the signature and nickname editors, the settings screen, the number picker sheet and the
 * head picker with its crop view. The editors and the settings screen hold their controllers as
 * members: widget signals call the controller, and an editor's controller answers through the
 * showing functions of the same object. installProfile ties the routes to these screens. The sheet
 * and the crop view lie on the shell as layers. A picked head goes from the file chooser through
 * HeadCropView, which returns the chosen square as PNG bytes.
 */
#include "hall/profile/ProfileView.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>

#include <algorithm>
#include <utility>

#include "hall/HallRoutes.h"
#include "hall/profile/CustomActionSheet.h"
#include "hall/profile/SettingController.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

using kit::qs;

// The editors' input and the bar's confirm item; the bar's back item cancels.
template <class Controller>
class EditorView : public kit::ScreenWidget, public TextEditorDisplay {
public:
    // The controller receives *this while the derived class is not built yet; it only stores the
    // reference at that point. The derived constructor must create its widgets before it calls
    // viewDidLoad, which writes into them.
    EditorView(ProfileScreenServices& services, kit::Shell& shell, kit::Navigator& navigator,
               const char* title)
        : m_controller(services.account, navigator, shell.dialogs(), *this) {
        setWindowTitle(QString::fromUtf8(title));
        QPalette colours = palette();
        colours.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
        setPalette(colours);
        // Qt fills a child widget with its palette's window colour only when this is on.
        setAutoFillBackground(true);
        m_background = new QLabel(this);
        m_background->setObjectName(QStringLiteral("input_background"));
        m_background->setScaledContents(true);
        kit::UIUtil::showImage(*m_background, "personal_modifysig_input");
    }

    // Hands the question to ProfileEditor, whose false keeps an editor from being dragged back.
    bool ControllerCanBeDrag(kit::DragBackController& navigation) override {
        return m_controller.ControllerCanBeDrag(navigation);
    }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override { return m_confirmImage; }
    void setBarImages(const std::string& /*cancel*/, const std::string& confirm) override {
        m_confirmImage = confirm;
    }
    [[nodiscard]] Controller& controller() { return m_controller; }

protected:
    Controller m_controller;
    QLabel* m_background = nullptr;
    // Set while showText writes into the field, so that its change signal is not taken for typing.
    bool m_settingText = false;

private:
    std::string m_confirmImage = kNavDoneImage;
};

class ModifySigView final : public EditorView<ModifySigController> {
public:
    ModifySigView(ProfileScreenServices& services, kit::Shell& shell, kit::Navigator& navigator)
        : EditorView(services, shell, navigator, "个人签名") {
        m_input = new QPlainTextEdit(this);
        m_input->setObjectName(QStringLiteral("sig"));
        m_input->setFont(kit::UIUtil::defaultFontWithSize(14));
        m_input->setFrameShape(QFrame::NoFrame);
        m_input->setStyleSheet(QStringLiteral("background:transparent;color:%1")
                                   .arg(kit::Palette::css(kit::Palette::Role::Text)));
        m_count = kit::UIUtil::label("signum", {}, 12, kit::Palette::Role::TextMuted, this);
        m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // When typing reaches 51 units, the controller calls showText with the cut text while this
        // handler is still running. The flag stops the nested textChanged from entering the
        // controller again, and the counter is then written once.
        QObject::connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingText) {
                m_controller.textViewDidChange(m_input->toPlainText().toStdString());
            }
        });
        // Last, when both widgets exist: it leads to showText and showCounter, which are virtual
        // and, called from this constructor, already reach the overrides below.
        m_controller.viewDidLoad();
        m_input->setFocus();
    }
    void onRightBarItem() override { m_controller.okModify(); }
    void showText(const std::string& text) override {
        m_settingText = true;
        m_input->setPlainText(QString::fromStdString(text));
        // setPlainText leaves the cursor at the start, so after a cut the next typed character
        // would otherwise land in front of the text.
        m_input->moveCursor(QTextCursor::End);
        m_settingText = false;
    }
    void showCounter(const std::string& text) override { m_count->setText(QString::fromStdString(text)); }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_background->setGeometry(10, 10, width() - 20, 100);
        m_input->setGeometry(18, 16, width() - 36, 70);
        m_count->setGeometry(width() - 90, 86, 70, 20);
    }

private:
    QPlainTextEdit* m_input = nullptr;
    QLabel* m_count = nullptr;
};

class ModifyUserNameView final : public EditorView<ModifyUserNameController> {
public:
    ModifyUserNameView(ProfileScreenServices& services, kit::Shell& shell, kit::Navigator& navigator)
        : EditorView(services, shell, navigator, "昵称") {
        m_input = new QLineEdit(this);
        m_input->setObjectName(QStringLiteral("username"));
        m_input->setFont(kit::UIUtil::defaultFontWithSize(15));
        m_input->setFrame(false);
        m_input->setStyleSheet(QStringLiteral("background:transparent;color:%1")
                                   .arg(kit::Palette::css(kit::Palette::Role::Text)));
        m_hint = kit::UIUtil::label("rule", qs(kNicknameRuleText), 12, kit::Palette::Role::TextMuted, this);
        // Holds back only the text set by showText; typing, pasting and deleting all reach the
        // controller, which checks the rule on confirm and not here.
        QObject::connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!m_settingText) {
                m_controller.textChanged(text.toStdString());
            }
        });
        QObject::connect(m_input, &QLineEdit::returnPressed, this, [this] { m_controller.clickOk(); });
        m_controller.viewDidLoad();
        m_input->setFocus();
    }
    void onRightBarItem() override { m_controller.clickOk(); }
    void showText(const std::string& text) override {
        m_settingText = true;
        m_input->setText(QString::fromStdString(text));
        m_settingText = false;
    }
    void showCounter(const std::string& /*text*/) override {}

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_background->setGeometry(10, 10, width() - 20, 44);
        m_input->setGeometry(20, 14, width() - 40, 36);
        m_hint->setGeometry(14, 60, width() - 28, 20);
    }

private:
    QLineEdit* m_input = nullptr;
    QLabel* m_hint = nullptr;
};

// A switch: a pill in the primary colour when on, grey when off.
class SettingSwitch final : public QPushButton {
public:
    SettingSwitch(const char* name, bool on, QWidget* parent) : QPushButton(parent) {
        setObjectName(QString::fromLatin1(name));
        setCheckable(true);
        setChecked(on);
        setFixedSize(51, 31);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Replaces the button's own drawing. The pill is 49 by 29 after the inset of 1, so the radius
    // 14.5 makes its ends half circles. The knob, 27 wide, sits at x 2 when off and at 51 - 29 =
    // 22 when on, 2 from the nearer edge.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            kit::Palette::colour(isChecked() ? kit::Palette::Role::Primary : kit::Palette::Role::Divider));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14.5, 14.5);
        painter.setBrush(kit::Palette::colour(kit::Palette::Role::Surface));
        const double x = isChecked() ? width() - 29 : 2;
        painter.drawEllipse(QRectF(x, 2, 27, 27));
    }
};

class SettingView final : public kit::ScreenWidget {
public:
    SettingView(ProfileScreenServices& services, kit::Navigator& navigator)
        : m_web(services.web),
          m_controller({services.switches, services.session,
                        HostReach{services.reachability, services.directoryHost}, services.track, navigator,
                        m_web, services.showLogin}) {
        setWindowTitle(qs(kSettingsTitle));
        setAttribute(Qt::WA_StyledBackground);
        auto* background = new QLabel(this);
        background->setObjectName(QStringLiteral("tableview_background"));
        background->setGeometry(0, 0, 320, 568);
        background->setScaledContents(true);
        kit::UIUtil::showImage(*background, "tableview_background");
        // y is the top of the next row: switches at 20 and 64, links at 128, 172, 216 and 260, the
        // logout button at 328. The last argument of each row call marks the first row of a group.
        int y = 20;
        auto* video = addSwitchRow(y, kVideoSwitchText, "video_switcher", m_controller.videoSwitchOn(), true);
        y += 44;
        auto* audio =
            addSwitchRow(y, kAudioSwitchText, "audio_switcher", m_controller.audioSwitchOn(), false);
        // Connected after both switches got their state from the controller, so opening the screen
        // changes no setting. From here on every toggle is passed on, whether it comes from the
        // user or from setChecked.
        QObject::connect(video, &QPushButton::toggled, this,
                         [this](bool on) { m_controller.videoSwitchChanged(on); });
        QObject::connect(audio, &QPushButton::toggled, this,
                         [this](bool on) { m_controller.audioSwitchChanged(on); });
        y += 44 + 20;
        addRow(
            y, kAnnounceTitle, "announce", [this] { m_controller.clickAnnounce(); }, true);
        y += 44;
        addRow(
            y, kForumTitle, "bbs", [this] { m_controller.clickBbs(); }, false);
        y += 44;
        addRow(
            y, kFeedbackRowText, "feedback", [this] { m_controller.clickFeedback(); }, false);
        y += 44;
        addRow(
            y, kAboutRowText, "about", [this] { m_controller.clickAbout(); }, false);
        y += 44 + 24;
        auto* quit = new QPushButton(this);
        quit->setObjectName(QStringLiteral("quit"));
        quit->setGeometry(20, y, 280, 44);
        kit::UIUtil::button(*quit, qs(kLogoutText), "setting_logout_btn", "setting_logout_btn_press");
        // The login screen replaces this one: the call runs after the click has returned.
        QObject::connect(
            quit, &QPushButton::clicked, this, [this] { m_controller.clickLogout(); }, Qt::QueuedConnection);
    }

    [[nodiscard]] SettingController& controller() { return m_controller; }

private:
    QWidget* addPanel(int y, bool first) {
        auto* panel = new QWidget(this);
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setObjectName(QStringLiteral("row"));
        // The #row selector keeps the colours and lines on the panel; a bare rule would pass down
        // to the label and button inside it. Each row draws its bottom line, so only the first of
        // a group needs one on top.
        panel->setStyleSheet(QStringLiteral("#row{background:%1;border-bottom:1px solid %2;%3}")
                                 .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                      kit::Palette::css(kit::Palette::Role::Divider),
                                      first ? QStringLiteral("border-top:1px solid %1")
                                                  .arg(kit::Palette::css(kit::Palette::Role::Divider))
                                            : QString()));
        panel->setGeometry(0, y, 320, 44);
        return panel;
    }
    // The caller connects the returned button. The switch spans x 254 to 305, which leaves 15 on
    // the right as the label leaves 15 on the left.
    QPushButton* addSwitchRow(int y, const char* text, const char* name, bool on, bool first) {
        QWidget* panel = addPanel(y, first);
        kit::UIUtil::label("switchTitle", QString::fromUtf8(text), 15, kit::Palette::Role::Text, panel)
            ->setGeometry(15, 0, 220, 44);
        auto* button = new SettingSwitch(name, on, panel);
        button->move(320 - 15 - 51, 6);
        return button;
    }
    void addRow(int y, const char* text, const char* name, std::function<void()> action, bool first) {
        QWidget* panel = addPanel(y, first);
        auto* row = new QPushButton(panel);
        row->setObjectName(QString::fromLatin1(name));
        // One pixel shorter than the panel, so the pressed colour does not cover its bottom line.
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

    // Stays above m_controller: members are initialised in declaration order, and the controller's
    // initialiser reads m_web.
    WebSettings m_web;
    SettingController m_controller;
};

}  // namespace

// Only references to the services and the shell are kept here; a factory builds the screen
// together with its controller. The editors need the shell for its dialogs, the settings screen
// does not.
void installProfile(kit::ScreenRegistry& registry, kit::Shell& shell, ProfileScreenServices& services) {
    registry.add<ModifySigRoute>([&services, &shell](const ModifySigRoute&, const kit::ScreenPlace& place) {
        return new ModifySigView(services, shell, place.navigator);
    });
    registry.add<ModifyUserNameRoute>(
        [&services, &shell](const ModifyUserNameRoute&, const kit::ScreenPlace& place) {
            return new ModifyUserNameView(services, shell, place.navigator);
        });
    registry.add<SettingRoute>([&services](const SettingRoute&, const kit::ScreenPlace& place) {
        return new SettingView(services, place.navigator);
    });
}

// --- The number picker

CustomActionSheetView::CustomActionSheetView(std::unique_ptr<CustomActionSheet> sheet, kit::Shell& shell)
    : m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("CustomActionSheet"));
    const ActionSheetLayout layout = m_sheet->layout();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sheetBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#sheetBar{background:%1}").arg(kit::Palette::css(kit::Palette::Role::Dark)));
    bar->setGeometry(kit::roundedQRect(layout.bar));
    auto* title = kit::UIUtil::label("sheetTitle", QString::fromStdString(m_sheet->title()), 15,
                                     kit::Palette::Role::OnColour, bar);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(70, 0, 180, 40);
    const auto barButton = [bar](const char* name, const char* text, kit::Palette::Role fill, int x) {
        auto* button = new QPushButton(QString::fromUtf8(text), bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 6, 56, 28);
        button->setFont(kit::UIUtil::defaultFontWithSize(14));
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%2;border-radius:%3px;border:none}")
                .arg(kit::Palette::css(fill), kit::Palette::css(kit::Palette::Role::OnColour))
                .arg(kit::Palette::kCornerRadius / 2));
        return button;
    };
    auto* cancel = barButton("docancel", "取消", kit::Palette::Role::Grey, 8);
    // x is 256, leaving the same margin of 8 that the cancel button has on the left.
    auto* done = barButton("done", "确定", kit::Palette::Role::Primary, 320 - 8 - 56);
    auto* picker = new QListWidget(this);
    picker->setObjectName(QStringLiteral("picker"));
    picker->setGeometry(kit::roundedQRect(layout.picker));
    picker->setFont(kit::UIUtil::defaultFontWithSize(20));
    picker->setFrameShape(QFrame::NoFrame);
    picker->setStyleSheet(QStringLiteral("QListWidget{background:%1;color:%2}"
                                         "QListWidget::item{height:36px}"
                                         "QListWidget::item:selected{background:%3;color:%4}")
                              .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                   kit::Palette::css(kit::Palette::Role::Text),
                                   kit::Palette::css(kit::Palette::Role::Primary),
                                   kit::Palette::css(kit::Palette::Role::OnColour)));
    // Each item is appended to the picker in order, so a list row equals the sheet's row number,
    // and selectedRow and selectRow need no conversion.
    for (std::int32_t row = 0; row < CustomActionSheet::kRows; ++row) {
        auto* item = new QListWidgetItem(QString::fromStdString(CustomActionSheet::rowTitle(row)), picker);
        item->setTextAlignment(Qt::AlignCenter);
    }
    picker->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before the connection below, so showing the stored choice does not call selectRow.
    picker->setCurrentRow(m_sheet->selectedRow());
    QObject::connect(picker, &QListWidget::currentRowChanged, this, [this, picker](int row) {
        m_sheet->selectRow(row);
        // The chosen number sits in the middle, as on a wheel.
        picker->scrollToItem(picker->item(row), QAbstractItemView::PositionAtCenter);
    });
    // The shell may be destroyed before this view; close then does nothing instead of calling into
    // it.
    QPointer<kit::Shell> owner(&shell);
    const auto close = [this, owner] {
        if (!owner.isNull()) {
            owner->removeLayer(this);
        }
    };
    // The sheet is told first, because close gives this view up and m_sheet belongs to it.
    QObject::connect(done, &QPushButton::clicked, this, [this, close] {
        m_sheet->done();
        close();
    });
    QObject::connect(cancel, &QPushButton::clicked, this, [this, close] {
        m_sheet->docancel();
        close();
    });
    // Constructing the view is enough to show it: it adds itself once its children and signals are
    // complete.
    shell.addLayer(this, "CustomActionSheet");
}

void CustomActionSheetView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::dim());
}

// --- The head picker's stand-in

namespace {
constexpr int kCropBox = 300;
constexpr int kCropTop = 90;
constexpr int kLargestHead = 320;
}  // namespace

HeadCropView::HeadCropView(QImage picture, Done done, QWidget* parent)
    : QWidget(parent), m_picture(std::move(picture)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("HeadCrop"));
    auto* title =
        kit::UIUtil::label("cropTitle", QStringLiteral("移动和选择"), 16, kit::Palette::Role::OnColour, this);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, 40, 320, 30);
    const auto button = [this](const char* name, const char* text, kit::Palette::Role fill, int x) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, kCropTop + kCropBox + 30, 120, 36);
        b->setFont(kit::UIUtil::defaultFontWithSize(15));
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border-radius:%3px;border:none}")
                             .arg(kit::Palette::css(fill), kit::Palette::css(kit::Palette::Role::OnColour))
                             .arg(kit::Palette::kCornerRadius));
        return b;
    };
    QObject::connect(button("cropCancel", "取消", kit::Palette::Role::Grey, 30), &QPushButton::clicked, this,
                     [this] { finish(false); });
    QObject::connect(button("cropUse", "使用", kit::Palette::Role::Primary, 170), &QPushButton::clicked, this,
                     [this] { finish(true); });
    // The square starts centred and as large as the shorter side allows. m_corner is in picture
    // pixels, not screen ones: 600 by 400 gives a side of 400 and the corner (100, 0).
    const double side = std::min(m_picture.width(), m_picture.height());
    m_corner = QPointF((m_picture.width() - side) / 2, (m_picture.height() - side) / 2);
}

// One scale for both directions keeps the proportions, and taking the smaller makes the picture
// fit. 600 by 400 gives min(0.5, 0.75) = 0.5, a size of 300 by 200 and a top left corner at (10,
// 140). The max with 1 avoids a division by zero for an empty picture.
QRectF HeadCropView::shownRect() const {
    const double scale = std::min(double(kCropBox) / std::max(1, m_picture.width()),
                                  double(kCropBox) / std::max(1, m_picture.height()));
    const QSizeF size(m_picture.width() * scale, m_picture.height() * scale);
    return {QPointF(10 + (kCropBox - size.width()) / 2, kCropTop + (kCropBox - size.height()) / 2), size};
}

// Cuts at full resolution and scales afterwards: from 4000 by 3000 a square of 3000 is cut and
// reduced to 320, while a square of 200 stays 200. Rounding the corner keeps the square inside, as
// the corner's upper bound is a whole number.
PickedHead HeadCropView::crop() const {
    const int side = std::min(m_picture.width(), m_picture.height());
    QImage square = m_picture.copy(QRect(m_corner.toPoint(), QSize(side, side)));
    if (side > kLargestHead) {
        square = square.scaled(kLargestHead, kLargestHead, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), static_cast<std::uint32_t>(square.width()),
            static_cast<std::uint32_t>(square.height())};
}

void HeadCropView::finish(bool use) {
    if (!m_done) {
        return;
    }
    // Emptied before the call, because the callback may remove this view, and a second press then
    // finds nothing to call. The explicit nullptr is needed, as a moved-from std::function has no
    // specified content. No member is touched after done returns.
    auto done = std::move(m_done);
    m_done = nullptr;
    done(use && !m_picture.isNull() ? std::optional<PickedHead>(crop()) : std::nullopt);
}

void HeadCropView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::colour(kit::Palette::Role::Dark));
    const QRectF shown = shownRect();
    painter.drawImage(shown, m_picture);
    // Turns picture pixels into screen ones with the scale of shownRect: a corner of (100, 0) at
    // scale 0.5 lands at (60, 140), with a side of 200.
    const double scale = shown.width() / std::max(1, m_picture.width());
    const double side = std::min(m_picture.width(), m_picture.height()) * scale;
    const QRectF square(shown.topLeft() + m_corner * scale, QSizeF(side, side));
    // Outside the square is dimmed; the square has a light frame.
    QPainterPath outside;
    outside.addRect(shown);
    QPainterPath inside;
    inside.addRect(square);
    painter.fillPath(outside.subtracted(inside), kit::Palette::dim());
    painter.setPen(QPen(kit::Palette::colour(kit::Palette::Role::OnColour), 2));
    painter.drawRect(square);
}

void HeadCropView::mousePressEvent(QMouseEvent* event) {
    m_dragFrom = event->position();
}

void HeadCropView::mouseMoveEvent(QMouseEvent* event) {
    const QRectF shown = shownRect();
    const double scale = shown.width() / std::max(1, m_picture.width());
    // Converts the drag to picture pixels: at scale 0.5, a move of 10 on screen shifts the square
    // by 20. Only the step since the last event counts, so m_dragFrom is renewed each time.
    const QPointF moved = (event->position() - m_dragFrom) / std::max(scale, 1e-6);
    m_dragFrom = event->position();
    const double side = std::min(m_picture.width(), m_picture.height());
    // side is the shorter edge, so the upper bound is at least 0, as std::clamp needs, and the
    // square slides only along the longer edge.
    m_corner.setX(std::clamp(m_corner.x() + moved.x(), 0.0, m_picture.width() - side));
    m_corner.setY(std::clamp(m_corner.y() + moved.y(), 0.0, m_picture.height() - side));
    update();
}

// Start folder of the file dialog; the home folder when the platform names no pictures folder or
// the named one does not exist.
QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) {
        return pictures;
    }
    return QDir::homePath();
}

QtHeadPicker::QtHeadPicker(kit::Shell& shell, Chooser chooser)
    : m_shell(shell), m_chooser(std::move(chooser)) {
    // A given chooser replaces the dialog. Either kind calls back with a path, or with an empty
    // string for a cancelled choice.
    if (!m_chooser) {
        m_chooser = [this](std::function<void(const QString&)> chosen) {
            // Window-modal and answered by signal, so the loop keeps running behind it.
            auto* dialog = new QFileDialog(&m_shell, QStringLiteral("选择头像"), picturesFolder(),
                                           QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setFileMode(QFileDialog::ExistingFile);
            QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                             [chosen](const QString& file) { chosen(file); });
            QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen] { chosen(QString()); });
            dialog->open();
        };
    }
}

void QtHeadPicker::pick(bool camera, std::function<void(std::optional<PickedHead>)> done) {
    if (camera) {
        return;
    }
    // The choice may come after the shell is gone; the weak pointer shows that, and the result is
    // then dropped.
    QPointer<kit::Shell> shell(&m_shell);
    m_chooser([shell, done](const QString& file) {
        if (shell.isNull()) {
            return;
        }
        QImage picture;
        // An empty path is the cancelled dialog; a file that does not load as a picture gets the
        // same answer.
        if (file.isEmpty() || !picture.load(file) || picture.isNull()) {
            done(std::nullopt);
            return;
        }
        // The callback has to name the view before the view exists, so it shares this pointer,
        // which is filled right after construction. As a QPointer it also turns null if the view
        // is destroyed first.
        auto holder = std::make_shared<QPointer<HeadCropView>>();
        auto* view = new HeadCropView(
            std::move(picture),
            [shell, holder, done](std::optional<PickedHead> head) {
                if (!shell.isNull() && !holder->isNull()) {
                    shell->removeLayer(holder->data());
                }
                done(std::move(head));
            },
            nullptr);
        *holder = view;
        shell->addLayer(view, "HeadCrop");
    });
}

}  // namespace hall
