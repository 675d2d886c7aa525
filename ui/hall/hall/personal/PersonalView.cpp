/*
 * Draws the personal centre and turns taps, wheel turns and drags into calls on its controllers,
 * which answer through the setters here. The constructor builds the widgets; what needs a
 * controller waits for attached(), which makes the grid view and announces the controllers through
 * the bind callback. The room table and the anchor grid share one place below the header, inside a
 * scroll area whose content size is set from outside. Pictures arrive later through two image
 * interests, one for the own head and one shared by the room rows. Push notices come in through an
 * observer that is kept with the screen.
 */
#include "hall/personal/PersonalView.h"

#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>

#include <any>
#include <memory>
#include <utility>
#include <vector>

#include "core/PushManager.h"
#include "hall/HallRoutes.h"
#include "hall/personal/MyRoomCell.h"
#include "hall/personal/SectionGridView.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

// Where the table and the grid begin. The section buttons end at 176 + 40 = 216, which leaves a
// gap of 13 points.
constexpr double kHeaderHeight = 229;
constexpr int kRowHeight = 72;
// Half a notch of a mouse wheel past the top, or a drag of this many points, is a pull.
constexpr int kPullDistance = 60;

QLabel* styledLabel(QWidget* parent, const char* name, double size, kit::Palette::Role colour) {
    auto* out = new QLabel(parent);
    out->setObjectName(QString::fromLatin1(name));
    out->setFont(kit::UIUtil::defaultFontWithSize(size));
    out->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(colour));
    return out;
}

// Takes a finished button instead of making one, so that the plain button and the one with a badge
// get the same look.
QPushButton* sectionButton(QPushButton* button, const char* name, const QString& text) {
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setFont(kit::UIUtil::defaultFontWithSize(15));
    button->setCheckable(true);
    // The arg() calls fill the lowest marks still open, so their order has to follow %1 to %6:
    // three colours, the radius, then the two colours of the checked state.
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:%4px}"
                       "QPushButton:checked{background:%5;color:%6}")
            .arg(kit::Palette::css(kit::Palette::Role::Surface), kit::Palette::css(kit::Palette::Role::Text),
                 kit::Palette::css(kit::Palette::Role::Divider))
            .arg(kit::Palette::kCornerRadius)
            .arg(kit::Palette::css(kit::Palette::Role::Primary),
                 kit::Palette::css(kit::Palette::Role::OnColour)));
    return button;
}

// Shows as much of the text as the button's text area holds, cut with an ellipsis at the end: a
// nickname may be 32 characters wide, more than the header has room for. The whole text stays the
// button's accessible name.
void showFitted(QPushButton& button, const QString& text) {
    // The style is asked for the contents rectangle, so borders are already taken off the width.
    // The button's size is read now: it has to have its geometry before the text is set, and a
    // later resize does not cut the text again.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = text;
    const int width = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
    button.setText(button.fontMetrics().elidedText(text, Qt::ElideRight, width));
    button.setAccessibleName(text);
}

}  // namespace

using kit::qs;

// The controllers are not used yet: the callbacks set up here and in buildHeader() look them up
// when they run.
PersonalView::PersonalView(PersonalScreenServices& services) : m_services(services) {
    setObjectName(QString::fromLatin1(PersonalRoute::kName.data(), PersonalRoute::kName.size()));
    setWindowTitle(QStringLiteral("个人中心"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
    setPalette(palette);

    m_pull = styledLabel(this, "pullHeader", 12, kit::Palette::Role::TextMuted);
    m_pull->setAlignment(Qt::AlignCenter);
    m_pull->hide();
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is as wide as the window (320 points): a scroll bar would lie over its right edge,
    // the subscribed anchors' button among it. The wheel and a touchpad scroll it all the same.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("scrollContent"));
    m_content->setAutoFillBackground(true);
    m_content->setPalette(palette);
    // The scroll area owns the content from here on. It is not told to resize its widget, so the
    // size given in setScrollContent() stands.
    m_scroll->setWidget(m_content);
    // Wheel and mouse events of a scroll area arrive at its viewport, so the pull gesture has to
    // be watched there.
    m_scroll->viewport()->installEventFilter(this);

    buildHeader();
    m_table = new kit::TableView(m_content);
    m_table->setObjectName(QStringLiteral("myRoomTable"));
    m_table->setDataSource(this);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->hide();
    m_empty = styledLabel(m_content, "emptyLabel", 14, kit::Palette::Role::TextMuted);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();

    // One interest for the whole table: a reload does not drop a head still on its way.
    m_roomHeadInterest =
        kit::ImageInterest::make([this](const kit::PictureHandle& picture, const std::any& tag) {
            // The controller takes the picture in first, because the reload asks it for the rows
            // again through cellForRow().
            controller().personal->myRoomController().onImageLoaded(picture, tag);
            m_table->reloadData();
        });
}

// Finishes what the constructor had to leave open: the grid view takes the grid controller by
// reference, so it cannot be made earlier.
void PersonalView::attached() {
    m_gridView = new SectionGridView(m_services.loop, *controller().grid, m_services.heads, m_content);
    m_gridView->hide();
    const core::UserInfo& own = m_services.data.ownUser();
    showStoredHead(own.headlogo.value_or(""), own.headtimestamp);
    if (m_services.bind) {
        // Answers may reach the controllers from here on, so the grid view and the head, which
        // their calls touch, are made before it.
        m_services.bind({controller().personal.get(), controller().grid.get()});
    }
    observe(m_services.notifications);
}

// May run before attached() has made the grid view, hence the test for null.
void PersonalView::gridChanged() {
    if (m_gridView != nullptr) {
        m_gridView->reload();
    }
    // A delete in the grid changes its height without the personal centre asking: the scroll
    // content has to follow it.
    if (!m_reloadingGrid && hasController()) {
        // Left out while reloadGrid() runs: there the reload was asked for through this view, and
        // a call back would land in the middle of that request.
        controller().personal->onGridChanged();
    }
}

// Withdraws the controllers announced in attached(), so that a late answer is not passed to one
// that goes with this screen.
PersonalView::~PersonalView() {
    if (m_services.bind) {
        m_services.bind({});
    }
}

// The format is found from the data itself, so other formats Qt can read work too. Data that holds
// no picture leaves the present head as it is.
void PersonalView::showHeadPicture(const std::vector<std::uint8_t>& png) {
    QImage picture;
    if (picture.loadFromData(png.data(), static_cast<int>(png.size()))) {
        showHead(picture);
        m_head->setProperty("headShown", QStringLiteral("picked"));
    }
}

// The default picture goes up first, so something is shown when there is no key, no cache, or the
// read takes time or fails. The key and stamp travel with the request as its tag, from which
// ownHeadArrived() reads them back.
void PersonalView::showStoredHead(const std::string& key, std::uint32_t stamp) {
    m_head->setPixmap(
        kit::QtImageStore::shared().named(defaultHeadImage(m_services.data.ownUser().sex)).scaled(64, 64));
    m_head->setProperty("headShown", QStringLiteral("default"));
    if (m_services.heads == nullptr || key.empty()) {
        return;
    }
    // The stored head replaces the default once read, on the next turn of the loop.
    m_services.heads->loadImage(key, stamp, true, m_headInterest,
                                kit::UserHeadAsk{m_services.data.ownUser().uin, key, stamp});
}

void PersonalView::viewWillAppear() {
    // exchange() sets the flag and returns its old value, so viewDidLoad() runs once, on the first
    // appearance and ahead of the two calls below.
    if (!std::exchange(m_loaded, true)) {
        controller().personal->viewDidLoad();
    }
    controller().personal->viewWillAppear();
    controller().personal->viewDidAppear();
}

std::optional<std::string> PersonalView::rightBarImage() const {
    return m_rightImage;
}

void PersonalView::onRightBarItem() {
    controller().personal->gotoSetting();
}

// An earlier box is removed first, so a second call replaces the text and does not stack two
// boxes.
void PersonalView::showProgress(const std::string& text) {
    hideProgress();
    m_hud = new QWidget(this);
    m_hud->setObjectName(QStringLiteral("progressHUD"));
    m_hud->setAttribute(Qt::WA_StyledBackground);
    // The selector keeps background and radius to the box; a rule without one would also apply to
    // the labels inside it.
    m_hud->setStyleSheet(QStringLiteral("#progressHUD{background:%1;border-radius:%2px}")
                             .arg(kit::Palette::cssRgba(kit::Palette::overlayBox()))
                             .arg(kit::Palette::kCornerRadius));
    auto* indicator = styledLabel(m_hud, "activityIndicator", 24, kit::Palette::Role::OnColour);
    indicator->setText(QStringLiteral("…"));
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setGeometry(0, 12, 140, 40);
    auto* caption = styledLabel(m_hud, "progressText", 14, kit::Palette::Role::OnColour);
    caption->setText(qs(text));
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 58, 140, 30);
    // Placed before it is shown, so it does not appear in a corner first; raise() then puts it
    // above the scroll area.
    layoutHud();
    m_hud->show();
    m_hud->raise();
}

void PersonalView::hideProgress() {
    if (m_hud != nullptr) {
        m_hud->hide();
        // Deleted on a later turn of the loop, since this may be called from within an event that
        // is still being handled. The pointer is cleared at once, so layoutHud() and the next
        // showProgress() do not touch the old box.
        m_hud->deleteLater();
        m_hud = nullptr;
    }
}

void PersonalView::setNavigation(const std::string& title, const std::string& rightButtonImage) {
    setWindowTitle(qs(title));
    m_rightImage = rightButtonImage;
}

void PersonalView::setSignature(const std::string& text) {
    showFitted(*m_signature, qs(text));
}

void PersonalView::setUserName(const std::string& text) {
    showFitted(*m_name, qs(text));
}

void PersonalView::setScore(const std::string& text) {
    m_score->setText(QStringLiteral("积分 ") + qs(text));
}

void PersonalView::setLevel(const std::string& text) {
    m_level->setText(QStringLiteral("等级 ") + qs(text));
}

void PersonalView::setCoupon(const std::string& text) {
    m_coupon->setText(QStringLiteral("票券 ") + qs(text));
}

// No button group ties the two together, and a click flips the clicked button's state by itself.
// Setting both puts the pair right, also after a tap on the section that was already chosen.
void PersonalView::selectSection(bool myRooms) {
    m_myRoomButton->setChecked(myRooms);
    m_attentionButton->setChecked(!myRooms);
}

void PersonalView::showRoomTable(bool shown) {
    m_table->setVisible(shown);
}

// No text hides the label; an empty text still counts as one and leaves the label visible.
void PersonalView::showEmpty(const std::optional<std::string>& text) {
    m_empty->setText(qs(text.value_or("")));
    m_empty->setVisible(text.has_value());
}

// The controller and the widget are switched together, so that they agree on whether the grid is
// on screen.
void PersonalView::showGrid(bool shown) {
    controller().grid->setHidden(!shown);
    m_gridView->setVisible(shown);
}

// The flag covers a gridChanged() that comes while reloadData() runs. It is cleared straight
// after, so a later change such as a delete reaches the personal controller again.
void PersonalView::reloadGrid() {
    m_reloadingGrid = true;
    controller().grid->reloadData();
    m_reloadingGrid = false;
}

void PersonalView::reloadRooms() {
    m_table->reloadData();
}

double PersonalView::gridHeight() const {
    return controller().grid->gridViewSizeEx();
}

// In line with the left section button and just below the header. gridOrigin() gives the same
// point, so table and grid take the same place.
kit::Point PersonalView::tableOrigin() const {
    return {10, kHeaderHeight};
}

kit::Point PersonalView::gridOrigin() const {
    return {10, kHeaderHeight};
}

// The casts drop fractions: a height of 100.8 becomes 100. The empty label shares the table's top
// edge but keeps its own 50 points, so a table of height 0 does not squeeze it away.
void PersonalView::setTableFrame(kit::Rect frame) {
    m_table->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                         static_cast<int>(frame.height));
    m_empty->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                         50);
}

void PersonalView::setGridFrame(kit::Rect frame) {
    m_gridView->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y),
                            static_cast<int>(frame.width), static_cast<int>(frame.height));
}

// Decides how far the screen scrolls, so it has to take in the header as well as the list: five
// rows need 229 + 5 * 72 = 589 points.
void PersonalView::setScrollContent(kit::Size size) {
    m_content->resize(static_cast<int>(size.width), static_cast<int>(size.height));
}

void PersonalView::setAttentionBadge(bool shown) {
    if (m_attentionButton->badge() != nullptr) {
        m_attentionButton->badge()->setVisible(shown);
    }
}

void PersonalView::setTabBadge(bool shown) {
    if (m_services.tabBadge) {
        m_services.tabBadge(shown);
    }
}

// Worked out from the view's own visibility: 2 is the third tab counted from 0, and -1 says that
// this tab is not the one showing.
std::int32_t PersonalView::hallSelectedTab() const {
    return isVisible() ? 2 : -1;
}

void PersonalView::pullLoadingFinished() {
    m_pull->hide();
}

int PersonalView::numberOfRows(kit::TableView&, int) {
    return static_cast<int>(controller().personal->myRoomController().rooms().size());
}

int PersonalView::heightForRow(kit::TableView&, kit::IndexPath) {
    return kRowHeight;
}

// The cast gives null both when there is no cell to reuse and when the cell is of another type, so
// one test covers the two cases.
kit::TableCell* PersonalView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    kit::TableCell* cell = table.dequeueReusableCell("MyRoomCell");
    auto* room = dynamic_cast<MyRoomCell*>(cell);
    if (room == nullptr) {
        room = new MyRoomCell(nullptr);
    }
    // The shared interest goes along with the request, so a head that arrives later ends in the
    // constructor's callback, which reloads the table.
    if (auto row = controller().personal->myRoomController().row(static_cast<std::size_t>(path.row),
                                                                 m_roomHeadInterest)) {
        room->setRow(*row);
    }
    return room;
}

void PersonalView::didSelectRow(kit::TableView&, kit::IndexPath path) {
    controller().personal->myRoomController().select(static_cast<std::size_t>(path.row));
}

// Places the outer parts only; the content inside the scroll area keeps the size it was given.
void PersonalView::resizeEvent(QResizeEvent* /*event*/) {
    m_pull->setGeometry(0, 0, width(), 30);
    m_scroll->setGeometry(0, 0, width(), height());
    layoutHud();
}

// A spontaneous hide comes from the window system, for instance when the window is minimised. The
// screen is still the chosen one then, so the controller is not told.
void PersonalView::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        controller().personal->viewDidDisappear();
    }
}

// Serves two widgets: the head, where a release counts as a tap, and the scroll viewport, where
// pulls are recognised.
bool PersonalView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_head) {
        // Without an upload controller the head does not answer and the event goes on its way. A
        // handled tap returns true, which ends the event here.
        if (event->type() == QEvent::MouseButtonRelease && hasController() && controller().upload) {
            controller().personal->clickUserhead(*controller().upload);
            return true;
        }
        return false;
    }
    // A pull counts only at the very top; further down the same movements are plain scrolling.
    if (watched != m_scroll->viewport() || m_scroll->verticalScrollBar()->value() != 0) {
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        // Qt reports 120 for one notch of a common wheel, so half a notch is 60. A touchpad sends
        // smaller steps, which add up: three of 20 also reach the limit.
        m_wheelPull += static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (m_wheelPull >= kPullDistance) {
            m_wheelPull = 0;
            pull();
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        m_pressY = static_cast<QMouseEvent*>(event)->position().y();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A drag is judged on release by its vertical distance: pressed at 100, a release at 160
        // pulls and one at 159 does not.
        if (static_cast<QMouseEvent*>(event)->position().y() - m_pressY >= kPullDistance) {
            pull();
        }
    }
    // The viewport's events are watched and not consumed, so the scroll area still handles them.
    return false;
}

// Does nothing while a reload is running, so repeated pulls do not start a second one.
void PersonalView::pull() {
    if (controller().personal->reloading()) {
        return;
    }
    m_pull->setText(QStringLiteral("正在刷新…"));
    // Shown before the reload starts, so that a pullLoadingFinished() that comes during that call
    // still hides it.
    m_pull->show();
    // The strip was created before the scroll area and would otherwise lie beneath it.
    m_pull->raise();
    controller().personal->reloadTableViewDataSource();
}

// Cuts the picture to a circle 64 points wide. It is stretched to the square without regard to its
// proportions.
void PersonalView::showHead(const QImage& picture) {
    QPixmap round(64, 64);
    // A new pixmap has undefined contents, so the corners outside the circle have to be cleared
    // first.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, 64, 64));
    painter.setClipPath(clip);
    painter.drawImage(QRect(0, 0, 64, 64), picture);
    // Painting has to end before the pixmap is handed to the label.
    painter.end();
    m_head->setPixmap(round);
}

// Both ways for the own head to arrive end here, told apart by the flag. The pointer form of
// any_cast gives null for a tag of another type instead of throwing.
void PersonalView::ownHeadArrived(const kit::PictureHandle& picture, const std::any& tag, bool downloaded) {
    const auto* loaded = kit::asQtPicture(picture.get());
    const auto* ask = std::any_cast<kit::UserHeadAsk>(&tag);
    if (loaded == nullptr || ask == nullptr) {
        // A file that holds no picture is fetched again next time: its stamp is not recorded.
        return;
    }
    // The stamp is recorded only for a downloaded picture that could be read, as text under the
    // head's key: 1500 is kept as "1500".
    if (downloaded && m_services.heads != nullptr) {
        m_services.heads->addValue(std::to_string(ask->stamp), ask->key);
    }
    showStored(loaded->image(), ask->stamp);
}

void PersonalView::showStored(const QImage& picture, std::uint32_t stamp) {
    showHead(picture);
    m_head->setProperty("headShown", QStringLiteral("stored %1").arg(stamp));
}

// Everything sits at fixed points for a content 320 wide. The section buttons span 10 to 158 and
// 162 to 310, which leaves 10 points at either edge and 4 between them.
void PersonalView::buildHeader() {
    auto* panel = new QWidget(m_content);
    panel->setObjectName(QStringLiteral("headerPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#headerPanel{background:%1}").arg(kit::Palette::css(kit::Palette::Role::Primary)));
    panel->setGeometry(0, 0, 320, 160);
    m_head = new QLabel(panel);
    m_head->setObjectName(QStringLiteral("headImage"));
    m_head->setGeometry(15, 20, 64, 64);
    // A label has no click signal, so its taps are caught in eventFilter(); setControl() presents
    // it as a button to assistive tools.
    m_head->installEventFilter(this);
    kit::setControl(*m_head, QAccessible::Button, QStringLiteral("头像"));
    // The first and third callbacks differ only in the flag they pass, true for a download and
    // false otherwise; the second is left empty.
    m_headInterest =
        kit::ImageInterest::make([this](const kit::PictureHandle& picture,
                                        const std::any& tag) { ownHeadArrived(picture, tag, true); },
                                 {},
                                 [this](const kit::PictureHandle& picture, const std::any& tag) {
                                     ownHeadArrived(picture, tag, false);
                                 });
    m_name = new QPushButton(panel);
    m_name->setObjectName(QStringLiteral("userNameButton"));
    m_name->setFlat(true);
    m_name->setFont(kit::UIUtil::defaultFontWithSize(18));
    m_name->setStyleSheet(QStringLiteral("text-align:left;border:none;color:") +
                          kit::Palette::css(kit::Palette::Role::OnColour));
    m_name->setGeometry(92, 20, 210, 30);
    m_signature = new QPushButton(panel);
    m_signature->setObjectName(QStringLiteral("signatureButton"));
    m_signature->setFlat(true);
    m_signature->setFont(kit::UIUtil::defaultFontWithSize(13));
    m_signature->setStyleSheet(QStringLiteral("text-align:left;border:none;color:") +
                               kit::Palette::css(kit::Palette::Role::OnColour));
    m_signature->setGeometry(92, 54, 210, 26);
    m_score = styledLabel(panel, "scoreLabel", 13, kit::Palette::Role::OnColour);
    m_score->setGeometry(15, 100, 95, 24);
    m_level = styledLabel(panel, "levelLabel", 13, kit::Palette::Role::OnColour);
    m_level->setGeometry(112, 100, 95, 24);
    m_coupon = styledLabel(panel, "couponLabel", 13, kit::Palette::Role::OnColour);
    m_coupon->setGeometry(209, 100, 95, 24);
    auto* announce = new QPushButton(QStringLiteral("官方公告"), panel);
    announce->setObjectName(QStringLiteral("announceButton"));
    announce->setFlat(true);
    announce->setFont(kit::UIUtil::defaultFontWithSize(12));
    announce->setStyleSheet(QStringLiteral("text-align:left;border:none;color:") +
                            kit::Palette::css(kit::Palette::Role::OnColour));
    announce->setGeometry(15, 128, 120, 24);
    m_myRoomButton = sectionButton(new QPushButton(m_content), "myRoomButton", QStringLiteral("我的房间"));
    m_myRoomButton->setGeometry(10, 176, 148, 40);
    m_attentionButton = new kit::BadgeButton(m_services.data.isHaveNew(), m_content);
    sectionButton(m_attentionButton, "attentionButton", QStringLiteral("订阅艺人"));
    m_attentionButton->setGeometry(162, 176, 148, 40);
    // The controller is looked up at the click, because there is none to capture while the header
    // is built. Naming the view as context ends the connections when it goes.
    QObject::connect(m_name, &QPushButton::clicked, this, [this] { controller().personal->clickUserName(); });
    QObject::connect(m_signature, &QPushButton::clicked, this,
                     [this] { controller().personal->clickModifySig(); });
    QObject::connect(announce, &QPushButton::clicked, this,
                     [this] { controller().personal->clickAnnounce(); });
    QObject::connect(m_myRoomButton, &QPushButton::clicked, this,
                     [this] { controller().personal->clickMyRoom(); });
    QObject::connect(m_attentionButton, &QPushButton::clicked, this,
                     [this] { controller().personal->clickAttention(); });
}

// The observation is kept in a member so that it lasts as long as the screen.
void PersonalView::observe(platform::NotificationCenter& center) {
    m_observations.push_back(
        center.observe(core::kRVPushStatusChangedNotification, [this](const platform::Notification& n) {
            // A payload that is not a bool counts as nothing new.
            const bool* haveNew = std::any_cast<bool>(&n.payload);
            controller().personal->onPushMessage(haveNew != nullptr && *haveNew);
        }));
}

// Centres the box of 140 by 100: in a window 320 wide its left edge is at 90. Resizing calls this
// whether or not a box is up, hence the test.
void PersonalView::layoutHud() {
    if (m_hud != nullptr) {
        m_hud->setGeometry((width() - 140) / 2, (height() - 100) / 2, 140, 100);
    }
}

}  // namespace hall
