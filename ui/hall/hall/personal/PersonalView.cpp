#include "hall/personal/PersonalView.h"

#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <any>
#include <memory>
#include <vector>

#include "core/PushManager.h"
#include "hall/HallRoutes.h"
#include "hall/login/QtAlerts.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

using kit::qs;
namespace personalscreen {

constexpr const char* kLongPressTimer = "long-press";
constexpr double kHeaderHeight = 229;
constexpr int kRowHeight = 72;
constexpr int kCellTop = 25;
constexpr int kCellLeft = 6;
constexpr int kCellStep = 99;
constexpr int kRowStep = 104;
constexpr int kBadgeSize = 22;
// Half a notch of a mouse wheel past the top, or a drag of this many points, is a pull.
constexpr int kPullDistance = 60;

QLabel* styledLabel(QWidget* parent, const char* name, double size, kit::Palette::Role colour) {
    auto* out = new QLabel(parent);
    out->setObjectName(QString::fromLatin1(name));
    out->setFont(kit::UIUtil::defaultFontWithSize(size));
    out->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(colour));
    return out;
}

QPushButton* sectionButton(QPushButton* button, const char* name, const QString& text) {
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setFont(kit::UIUtil::defaultFontWithSize(15));
    button->setCheckable(true);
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

// A round head in the user's colour with the first letter of the name.
void paintHead(QPainter& painter, const QRect& rect, std::uint32_t uin, const QString& name) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Palette::seedColour(uin));
    painter.drawEllipse(rect);
    painter.setPen(kit::Palette::colour(kit::Palette::Role::OnColour));
    painter.setFont(kit::UIUtil::defaultFontWithSize(rect.height() / 2.5));
    painter.drawText(rect, Qt::AlignCenter, name.isEmpty() ? QString::number(uin % 100) : name.left(1));
}

}  // namespace personalscreen
}  // namespace

using namespace personalscreen;

// --- MyRoomCell

MyRoomCell::MyRoomCell(QWidget* parent) : kit::TableCell("MyRoomCell", parent) {
    setObjectName(QStringLiteral("MyRoomCell"));
}

void MyRoomCell::setRow(const MyRoomRow& row) {
    m_row = row;
    setProperty("roomName", qs(row.name));
    setProperty("online", qs(row.online));
    setProperty("vest", row.vest ? qs(*row.vest) : QString());
    update();
}

void MyRoomCell::setHighlighted(bool highlighted) {
    kit::TableCell::setHighlighted(highlighted);
    update();
}

void MyRoomCell::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect box = rect().adjusted(0, 0, 0, -1);
    const QColor fill = kit::Palette::colour(kit::Palette::Role::Surface);
    QPainterPath path;
    // The first row rounds its top, the last its bottom, a single row both.
    const bool top =
        m_row.background == "personal_myroom_top" || m_row.background == "personal_myroom_single";
    const bool bottom =
        m_row.background == "personal_myroom_bottom" || m_row.background == "personal_myroom_single";
    const double r = kit::Palette::kCornerRadius;
    path.addRoundedRect(box, r, r);
    if (!top) {
        path.addRect(QRectF(box.left(), box.top(), box.width(), r));
    }
    if (!bottom) {
        path.addRect(QRectF(box.left(), box.bottom() - r, box.width(), r + 1));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHighlighted() ? kit::Palette::pressed(fill) : fill);
    painter.drawPath(path.simplified());
    painter.setPen(kit::Palette::colour(kit::Palette::Role::Divider));
    if (!bottom) {
        painter.drawLine(box.left() + 12, box.bottom(), box.right() - 12, box.bottom());
    }
    const QRect head(12, (height() - 48) / 2, 48, 48);
    if (const auto* logo = kit::asQtPicture(m_row.logo.get())) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(head), 6, 6);
        painter.save();
        painter.setClipPath(corners);
        painter.drawImage(head, logo->image());
        painter.restore();
    } else {
        painter.drawPixmap(
            head, kit::QtImageStore::shared().named(m_row.head.value_or("roomlist_default_roomhead")));
    }
    painter.setPen(kit::Palette::colour(kit::Palette::Role::Text));
    painter.setFont(kit::UIUtil::defaultFontWithSize(15));
    painter.drawText(QRect(72, 12, width() - 140, 22), Qt::AlignLeft | Qt::AlignVCenter, qs(m_row.name));
    painter.setPen(kit::Palette::colour(kit::Palette::Role::TextMuted));
    painter.setFont(kit::UIUtil::defaultFontWithSize(12));
    painter.drawText(QRect(72, 38, width() - 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("房间号 %1").arg(qs(m_row.number)));
    painter.drawText(QRect(width() - 80, 38, 68, 18), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 人在线").arg(qs(m_row.online)));
    if (m_row.vest) {
        painter.drawPixmap(QRect(width() - 28, 14, 16, 16), kit::QtImageStore::shared().named(*m_row.vest));
    }
}

// --- SectionGridView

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
    m_headInterest = kit::ImageInterest::make([this](const kit::PictureHandle& picture, const std::any& tag) {
        const auto* loaded = kit::asQtPicture(picture.get());
        const auto* uin = std::any_cast<std::uint32_t>(&tag);
        if (loaded != nullptr && uin != nullptr) {
            m_headImages[*uin] = loaded->image();
            setProperty("headsLoaded", static_cast<int>(m_headImages.size()));
            update();
        }
    });
}

void SectionGridView::loadHeads() {
    if (m_heads == nullptr) {
        return;
    }
    for (const Grid grid : {Grid::Live, Grid::Offline}) {
        for (const core::UserInfo& anchor : m_controller.list(grid)) {
            if (!anchor.headlogo || anchor.headlogo->empty()) {
                continue;
            }
            // Each head is asked for once per stamp; a newer stamp asks again.
            const auto asked = m_headStamps.find(anchor.uin);
            if (asked != m_headStamps.end() && asked->second >= anchor.headtimestamp) {
                continue;
            }
            m_headStamps[anchor.uin] = anchor.headtimestamp;
            m_heads->loadImage(*anchor.headlogo, anchor.headtimestamp, true, m_headInterest, anchor.uin);
        }
    }
}

SectionGridView::~SectionGridView() {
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
    resize(300, static_cast<int>(m_controller.gridViewSizeEx()));
    update();
}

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
        if ((grid == Grid::Live && !layout.liveShown) || (grid == Grid::Offline && !layout.offlineShown)) {
            continue;
        }
        for (std::size_t i = 0; i < m_controller.itemCount(grid); ++i) {
            const QRect cell = cellRect(grid, i);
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
        if (i >= anchors.size()) {
            continue;
        }
        const core::UserInfo& anchor = anchors[i];
        const QString name = qs(anchor.nickname.value_or(std::to_string(anchor.uin)));
        const QRect head(cell.left() + 14, cell.top() + 8, 60, 60);
        if (const auto found = m_headImages.find(anchor.uin); found != m_headImages.end()) {
            QPainterPath round;
            round.addEllipse(QRectF(head));
            painter.save();
            painter.setClipPath(round);
            painter.drawImage(head, found->second);
            painter.restore();
        } else {
            paintHead(painter, head, anchor.uin, name);
        }
        if (grid == Grid::Offline) {
            QColor grey = kit::Palette::colour(kit::Palette::Role::Grey);
            grey.setAlpha(150);
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey);
            painter.drawEllipse(head);
        }
        painter.setPen(kit::Palette::colour(grid == Grid::Live ? kit::Palette::Role::Text
                                                               : kit::Palette::Role::TextMuted));
        painter.setFont(kit::UIUtil::defaultFontWithSize(12));
        painter.drawText(QRect(cell.left() + 2, cell.top() + 70, cell.width() - 4, 20), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, cell.width() - 4));
        if (m_controller.editing()) {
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
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->position().toPoint()) : std::nullopt;
    m_longPressed = false;
    m_loop.cancelTimers(this, kLongPressTimer);
    if (m_pressed && !m_pressed->badge && m_controller.canDelete(m_pressed->grid, m_pressed->index)) {
        // Both grids follow the one the mouse is held on.
        m_loop.startTimer(kLongPress,
                          [this] {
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
    if (std::exchange(m_longPressed, false) || !pressed || !hit || hit->grid != pressed->grid ||
        hit->index != pressed->index) {
        return;
    }
    if (!m_controller.editing()) {
        m_controller.tap(hit->grid, hit->index);
        return;
    }
    if (hit->badge) {
        m_controller.requestDelete(hit->grid, hit->index);
    } else if (!m_controller.canDelete(hit->grid, hit->index)) {
        m_controller.tapEmptyCell();
        update();
    }
}

namespace {
namespace personalscreen {

// The screen: a scroll view over the header, the sections and the anchors, with its own loading
// box and pull header.
class PersonalView final : public kit::ScreenWidget,
                           public PersonalDisplay,
                           public kit::TableDataSource,
                           public HeadDisplay {
public:
    PersonalView(PersonalScreenServices& services, kit::Shell& shell, kit::Navigator& navigator)
        : m_services(services), m_alerts(shell) {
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
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("scrollContent"));
        m_content->setAutoFillBackground(true);
        m_content->setPalette(palette);
        m_scroll->setWidget(m_content);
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

        PersonalController::Services controllerServices{services.data,   services.stats,    navigator,
                                                        shell.dialogs(), m_alerts,          services.defaults,
                                                        services.loop,   services.roomHeads};
        // One interest for the whole table: a reload does not drop a head still on its way.
        m_roomHeadInterest =
            kit::ImageInterest::make([this](const kit::PictureHandle& picture, const std::any& tag) {
                m_controller->myRoomController().onImageLoaded(picture, tag);
                m_table->reloadData();
            });
        m_grid = std::make_unique<SectionGridController>(
            SectionGridController::Services{services.anchors, navigator, shell.dialogs(), services.stats},
            services.data.ownUser().uin, [this] {
                if (m_gridView != nullptr) {
                    m_gridView->reload();
                }
                // A delete in the grid changes its height without the personal centre asking:
                // the scroll content has to follow it.
                if (!m_reloadingGrid && m_controller) {
                    m_controller->onGridChanged();
                }
            });
        m_gridView = new SectionGridView(services.loop, *m_grid, services.heads, m_content);
        m_gridView->hide();
        m_controller = std::make_unique<PersonalController>(controllerServices, *this, services.announceUrl);
        if (services.headUpload != nullptr) {
            const PersonalHeadUpload& upload = *services.headUpload;
            m_upload = std::make_unique<HeadUploadController>(
                HeadUploadController::Services{upload.account, shell.dialogs(), m_alerts, upload.picker,
                                               upload.transport, *this, upload.cache, upload.settings});
        }
        const core::UserInfo& own = services.data.ownUser();
        showStoredHead(own.headlogo.value_or(""), own.headtimestamp);
        if (services.bind) {
            services.bind({m_controller.get(), m_grid.get()});
        }
        observe(services.notifications);
        m_controller->viewDidLoad();
    }

    ~PersonalView() override {
        if (m_services.bind) {
            m_services.bind({});
        }
    }

    [[nodiscard]] PersonalController& controller() { return *m_controller; }

    // HeadDisplay
    void showHeadPicture(const std::vector<std::uint8_t>& png) override {
        QImage picture;
        if (picture.loadFromData(png.data(), static_cast<int>(png.size()))) {
            showHead(picture);
            m_head->setProperty("headShown", QStringLiteral("picked"));
        }
    }
    void showStoredHead(const std::string& key, std::uint32_t stamp) override {
        m_head->setPixmap(kit::QtImageStore::shared()
                              .named(defaultHeadImage(m_services.data.ownUser().sex))
                              .scaled(64, 64));
        m_head->setProperty("headShown", QStringLiteral("default"));
        if (m_services.heads == nullptr || key.empty()) {
            return;
        }
        // The stored head replaces the default once read, on the next turn of the loop.
        m_services.heads->loadImage(key, stamp, true, m_headInterest, stamp);
    }

    void viewWillAppear() override {
        m_controller->viewWillAppear();
        m_controller->viewDidAppear();
    }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override { return m_rightImage; }
    void onRightBarItem() override { m_controller->gotoSetting(); }

    // PersonalDisplay
    void showProgress(const std::string& text) override {
        hideProgress();
        m_hud = new QWidget(this);
        m_hud->setObjectName(QStringLiteral("progressHUD"));
        m_hud->setAttribute(Qt::WA_StyledBackground);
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
        layoutHud();
        m_hud->show();
        m_hud->raise();
    }
    void hideProgress() override {
        if (m_hud != nullptr) {
            m_hud->hide();
            m_hud->deleteLater();
            m_hud = nullptr;
        }
    }
    void setNavigation(const std::string& title, const std::string& rightButtonImage) override {
        setWindowTitle(qs(title));
        m_rightImage = rightButtonImage;
    }
    void setSignature(const std::string& text) override { m_signature->setText(qs(text)); }
    void setUserName(const std::string& text) override { m_name->setText(qs(text)); }
    void setScore(const std::string& text) override { m_score->setText(QStringLiteral("积分 ") + qs(text)); }
    void setLevel(const std::string& text) override { m_level->setText(QStringLiteral("等级 ") + qs(text)); }
    void setCoupon(const std::string& text) override {
        m_coupon->setText(QStringLiteral("票券 ") + qs(text));
    }
    void selectSection(bool myRooms) override {
        m_myRoomButton->setChecked(myRooms);
        m_attentionButton->setChecked(!myRooms);
    }
    void showRoomTable(bool shown) override { m_table->setVisible(shown); }
    void showEmpty(const std::optional<std::string>& text) override {
        m_empty->setText(qs(text.value_or("")));
        m_empty->setVisible(text.has_value());
    }
    void showGrid(bool shown) override {
        m_grid->setHidden(!shown);
        m_gridView->setVisible(shown);
    }
    void reloadGrid() override {
        m_reloadingGrid = true;
        m_grid->reloadData();
        m_reloadingGrid = false;
    }
    void reloadRooms() override { m_table->reloadData(); }
    [[nodiscard]] double gridHeight() const override { return m_grid->gridViewSizeEx(); }
    [[nodiscard]] kit::Point tableOrigin() const override { return {10, kHeaderHeight}; }
    [[nodiscard]] kit::Point gridOrigin() const override { return {10, kHeaderHeight}; }
    void setTableFrame(kit::Rect frame) override {
        m_table->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y),
                             static_cast<int>(frame.width), static_cast<int>(frame.height));
        m_empty->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y),
                             static_cast<int>(frame.width), 50);
    }
    void setGridFrame(kit::Rect frame) override {
        m_gridView->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y),
                                static_cast<int>(frame.width), static_cast<int>(frame.height));
    }
    void setScrollContent(kit::Size size) override {
        m_content->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    }
    void setAttentionBadge(bool shown) override {
        if (m_attentionButton->badge() != nullptr) {
            m_attentionButton->badge()->setVisible(shown);
        }
    }
    void setTabBadge(bool shown) override {
        if (m_services.tabBadge) {
            m_services.tabBadge(shown);
        }
    }
    [[nodiscard]] std::int32_t hallSelectedTab() const override { return isVisible() ? 2 : -1; }
    void pullLoadingFinished() override { m_pull->hide(); }

    // TableDataSource
    int numberOfRows(kit::TableView&, int) override {
        return static_cast<int>(m_controller->myRoomController().rooms().size());
    }
    int heightForRow(kit::TableView&, kit::IndexPath) override { return kRowHeight; }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        kit::TableCell* cell = table.dequeueReusableCell("MyRoomCell");
        auto* room = dynamic_cast<MyRoomCell*>(cell);
        if (room == nullptr) {
            room = new MyRoomCell(nullptr);
        }
        if (auto row = m_controller->myRoomController().row(static_cast<std::size_t>(path.row),
                                                            m_roomHeadInterest)) {
            room->setRow(*row);
        }
        return room;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        m_controller->myRoomController().select(static_cast<std::size_t>(path.row));
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_pull->setGeometry(0, 0, width(), 30);
        m_scroll->setGeometry(0, 0, width(), height());
        layoutHud();
    }
    void hideEvent(QHideEvent* event) override {
        if (!event->spontaneous()) {
            m_controller->viewDidDisappear();
        }
    }
    // A pull at the top of the scroll view: a wheel turned up or the content dragged down.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_head) {
            if (event->type() == QEvent::MouseButtonRelease && m_upload) {
                m_controller->clickUserhead(*m_upload);
                return true;
            }
            return false;
        }
        if (watched != m_scroll->viewport() || m_scroll->verticalScrollBar()->value() != 0) {
            return false;
        }
        if (event->type() == QEvent::Wheel) {
            m_wheelPull += static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (m_wheelPull >= kPullDistance) {
                m_wheelPull = 0;
                pull();
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_pressY = static_cast<QMouseEvent*>(event)->position().y();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->position().y() - m_pressY >= kPullDistance) {
                pull();
            }
        }
        return false;
    }

private:
    void pull() {
        if (m_controller->reloading()) {
            return;
        }
        m_pull->setText(QStringLiteral("正在刷新…"));
        m_pull->show();
        m_pull->raise();
        m_controller->reloadTableViewDataSource();
    }

    void showHead(const QImage& picture) {
        QPixmap round(64, 64);
        round.fill(Qt::transparent);
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, 64, 64));
        painter.setClipPath(clip);
        painter.drawImage(QRect(0, 0, 64, 64), picture);
        painter.end();
        m_head->setPixmap(round);
    }
    void showStored(const QImage& picture, std::uint32_t stamp) {
        showHead(picture);
        m_head->setProperty("headShown", QStringLiteral("stored %1").arg(stamp));
    }

    void buildHeader() {
        auto* panel = new QWidget(m_content);
        panel->setObjectName(QStringLiteral("headerPanel"));
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(QStringLiteral("#headerPanel{background:%1}")
                                 .arg(kit::Palette::css(kit::Palette::Role::Primary)));
        panel->setGeometry(0, 0, 320, 160);
        m_head = new QLabel(panel);
        m_head->setObjectName(QStringLiteral("headImage"));
        m_head->setGeometry(15, 20, 64, 64);
        m_head->installEventFilter(this);
        kit::setControl(*m_head, QAccessible::Button, QStringLiteral("头像"));
        m_headInterest =
            kit::ImageInterest::make([this](const kit::PictureHandle& picture, const std::any& tag) {
                const auto* loaded = kit::asQtPicture(picture.get());
                const auto* stamp = std::any_cast<std::uint32_t>(&tag);
                if (loaded != nullptr && stamp != nullptr) {
                    showStored(loaded->image(), *stamp);
                }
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
        m_myRoomButton =
            sectionButton(new QPushButton(m_content), "myRoomButton", QStringLiteral("我的房间"));
        m_myRoomButton->setGeometry(10, 176, 148, 40);
        m_attentionButton = new kit::BadgeButton(m_services.data.isHaveNew(), m_content);
        sectionButton(m_attentionButton, "attentionButton", QStringLiteral("订阅艺人"));
        m_attentionButton->setGeometry(162, 176, 148, 40);
        QObject::connect(m_name, &QPushButton::clicked, this, [this] { m_controller->clickUserName(); });
        QObject::connect(m_signature, &QPushButton::clicked, this,
                         [this] { m_controller->clickModifySig(); });
        QObject::connect(announce, &QPushButton::clicked, this, [this] { m_controller->clickAnnounce(); });
        QObject::connect(m_myRoomButton, &QPushButton::clicked, this,
                         [this] { m_controller->clickMyRoom(); });
        QObject::connect(m_attentionButton, &QPushButton::clicked, this,
                         [this] { m_controller->clickAttention(); });
    }

    void observe(platform::NotificationCenter& center) {
        m_observations.push_back(
            center.observe(core::kRVPushStatusChangedNotification, [this](const platform::Notification& n) {
                const bool* haveNew = std::any_cast<bool>(&n.payload);
                m_controller->onPushMessage(haveNew != nullptr && *haveNew);
            }));
        m_observations.push_back(
            center.observe(kVideoAddSubscribeNotification, [this](const platform::Notification& n) {
                if (const auto* anchor = std::any_cast<core::UserInfo>(&n.payload)) {
                    m_controller->onAddSubscribe(*anchor);
                }
            }));
        m_observations.push_back(
            center.observe(kVideoDelSubscribeNotification,
                           [this](const platform::Notification&) { m_controller->onDelSubscribe(); }));
    }

    void layoutHud() {
        if (m_hud != nullptr) {
            m_hud->setGeometry((width() - 140) / 2, (height() - 100) / 2, 140, 100);
        }
    }

    PersonalScreenServices& m_services;
    QtAlerts m_alerts;
    QLabel* m_pull = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_head = nullptr;
    QPushButton* m_name = nullptr;
    QPushButton* m_signature = nullptr;
    QLabel* m_score = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_coupon = nullptr;
    QPushButton* m_myRoomButton = nullptr;
    kit::BadgeButton* m_attentionButton = nullptr;
    kit::TableView* m_table = nullptr;
    QLabel* m_empty = nullptr;
    SectionGridView* m_gridView = nullptr;
    QWidget* m_hud = nullptr;
    std::optional<std::string> m_rightImage;
    int m_wheelPull = 0;
    // Set while the personal centre reloads the grid itself.
    bool m_reloadingGrid = false;
    double m_pressY = 0;
    std::unique_ptr<SectionGridController> m_grid;
    std::unique_ptr<PersonalController> m_controller;
    std::unique_ptr<HeadUploadController> m_upload;
    std::shared_ptr<kit::ImageInterest> m_headInterest;
    std::shared_ptr<kit::ImageInterest> m_roomHeadInterest;
    // Last: they end before the controllers they call go.
    std::vector<platform::NotificationCenter::Observation> m_observations;
};

}  // namespace personalscreen
}  // namespace

void installPersonal(kit::ScreenRegistry& registry, kit::Shell& shell, PersonalScreenServices& services) {
    registry.add<PersonalRoute>([&services, &shell](const PersonalRoute&, const kit::ScreenPlace& place) {
        return new PersonalView(services, shell, place.navigator);
    });
}

}  // namespace hall
