#include "hall/lists/ListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <map>
#include <memory>

#include "hall/lists/CategoryController.h"
#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/QuickGotoController.h"
#include "hall/lists/SearchGotoController.h"
#include "hall/lists/UserRoomController.h"
#include "hall/login/QtAlerts.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall {

// Named inside the anonymous namespace: the unity build joins the sources of this library.
namespace {

using kit::qs;
namespace listscreens {

void setText(QWidget& cell, const char* name, const QString& text) {
    if (auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name))) {
        label->setText(text);
    }
}

void setImage(QWidget& cell, const char* name, std::string_view image) {
    if (auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name))) {
        kit::UIUtil::showImage(*label, image);
    }
}

// A downloaded logo, else the default head.
void setLogo(QWidget& cell, const char* name, const kit::PictureHandle& picture) {
    auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name));
    if (label == nullptr) {
        return;
    }
    const auto* loaded = kit::asQtPicture(picture.get());
    if (loaded == nullptr) {
        kit::UIUtil::showImage(*label, "roomlist_default_roomhead");
        return;
    }
    label->setPixmap(QPixmap::fromImage(kit::ImageUtil::roundCornerImage(
        loaded->image().scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 3)));
    label->setProperty("image", QStringLiteral("loaded"));
}

kit::TableCell* reuseOr(kit::TableView& table, const std::string& identifier,
                        const std::function<kit::TableCell*()>& make) {
    kit::TableCell* cell = table.dequeueReusableCell(identifier);
    return cell != nullptr ? cell : make();
}

ListServices listServices(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) {
    kit::Navigator& navigator = services.navigator != nullptr ? *services.navigator : shell;
    return ListServices{services.loop, services.clock, services.session,  navigator,      shell.dialogs(),
                        alerts,        services.dva,   services.counters, services.logos, services.cache};
}

// The table under a screen, with a line for the loading, empty and pulling states.
class ListView : public kit::ScreenWidget, public kit::TableDataSource, public ListDisplay {
public:
    explicit ListView(int top = 0) : m_top(top) {
        m_table = new kit::TableView(this);
        m_table->setObjectName(QStringLiteral("tableView"));
        m_table->setDataSource(this);
        m_note = new QLabel(this);
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setFont(kit::UIUtil::defaultFontWithSize(14));
        m_note->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::TextMuted));
        m_note->hide();
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
        setPalette(palette);
    }

    void reloadData() override { m_table->reloadData(); }
    void setTitle(const std::string& title) override { setWindowTitle(qs(title)); }
    [[nodiscard]] kit::TableView& table() { return *m_table; }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { layoutTable(); }
    // The note sits above the table, which moves down under it.
    void showNote(const QString& text) {
        m_note->setText(text);
        m_note->setVisible(!text.isEmpty());
        layoutTable();
    }
    // A cell's interest in its logo: replacing it drops the old row's download.
    std::weak_ptr<kit::AsyncImageCallback> interestFor(
        kit::TableCell* cell, std::function<void(const kit::PictureHandle&, const std::any&)> loaded) {
        auto interest = kit::ImageInterest::make(std::move(loaded));
        m_interests[cell] = interest;
        return interest;
    }

private:
    void layoutTable() {
        const int noteHeight = m_note->isVisibleTo(this) ? 40 : 0;
        m_note->setGeometry(0, m_top, width(), 40);
        m_table->setGeometry(0, m_top + noteHeight, width(), height() - m_top - noteHeight);
    }

    kit::TableView* m_table = nullptr;
    QLabel* m_note = nullptr;
    int m_top;
    std::map<kit::TableCell*, std::shared_ptr<kit::ImageInterest>> m_interests;
};

void fillCard(kit::TableCell& cell, const RoomCard& card) {
    auto* room = dynamic_cast<kit::RecommendRoomCell*>(&cell);
    if (room != nullptr) {
        room->setBackgroundImage(
            kit::QtImageStore::shared()
                .named(card.info.lines() > 1 ? "rc_room_multiple_bg" : "rc_room_single_bg")
                .toImage());
    }
    setText(cell, "room_name_label", qs(card.info.name.value_or("")));
    if (room != nullptr) {
        room->setBrief(qs(card.info.brief().value_or("")));
    }
    setText(cell, "room_id_label", qs(cardNumberText(card.info)));
    setText(cell, "room_online_count_label",
            QString::number(static_cast<std::uint32_t>(card.info.onlineCount)));
    setImage(cell, "room_type_image", card.info.type == 1 ? "rc_room_type_video" : "rc_room_type_broadcast");
}

class SearchGotoView final : public ListView {
public:
    SearchGotoView(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) : ListView(44) {
        setObjectName(QString::fromLatin1(SearchGotoRoute::kName.data(), SearchGotoRoute::kName.size()));
        m_search = new kit::RVSearchBar(this);
        m_search->setObjectName(QStringLiteral("search_bar"));
        m_search->field()->setPlaceholderText(QStringLiteral("输入房间号"));
        m_search->field()->setFocusPolicy(Qt::NoFocus);
        kit::UIUtil::addTouchEventToView(*m_search,
                                         [this] { (void)m_controller->searchBarShouldBeginEditing(); });
        kit::UIUtil::addTouchEventToView(*m_search->field(),
                                         [this] { (void)m_controller->searchBarShouldBeginEditing(); });
        m_controller = SearchGotoController::make(listServices(services, shell, alerts));
        m_controller->setView(this);
        if (services.currentRoom) {
            m_controller->setCurrentRoom(services.currentRoom(*this));
        }
        table().onRefresh = [this] {
            showNote(QStringLiteral("正在刷新…"));
            m_controller->reloadTableViewDataSource();
        };
        m_controller->viewDidLoad();
    }
    ~SearchGotoView() override { m_controller->setView(nullptr); }

    void viewWillAppear() override {
        m_controller->viewWillAppear();
        m_controller->viewDidAppear();
    }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override {
        return m_button ? std::optional<std::string>("nv_bar_button_normal") : std::nullopt;
    }
    void onRightBarItem() override { m_controller->toggle(); }
    void showStateButton(bool shown) override { m_button = shown; }
    void refreshLastUpdate(std::uint64_t /*seconds*/) override {}
    void doneLoading() override { showNote({}); }

    int numberOfSections(kit::TableView&) override { return 2; }
    int numberOfRows(kit::TableView&, int section) override {
        return section == 0 ? static_cast<int>(m_controller->cards().size()) : 1;
    }
    int heightForRow(kit::TableView&, kit::IndexPath path) override {
        return static_cast<int>(m_controller->rowHeight(static_cast<std::size_t>(path.section),
                                                        static_cast<std::size_t>(path.row)));
    }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        if (path.section == 1) {
            return reuseOr(table, "MoreCell", [&] {
                auto* more = new kit::MoreCell(nullptr);
                if (auto* button = more->findChild<QPushButton*>(QStringLiteral("more_button"))) {
                    button->setText(QStringLiteral("更多"));
                    QObject::connect(button, &QPushButton::clicked, this,
                                     [this] { m_controller->onClickMore(); });
                }
                return more;
            });
        }
        const auto row = static_cast<std::size_t>(path.row);
        const auto& card = m_controller->cards()[row];
        const std::string identifier = card.info.lines() > 1 ? "RC_Multiple_RoomCell" : "RC_Single_RoomCell";
        kit::TableCell* cell = reuseOr(table, identifier, [] { return new kit::RecommendRoomCell(nullptr); });
        fillCard(*cell, card);
        const auto logo = m_controller->cellLogo(
            row, interestFor(cell, [this](const kit::PictureHandle& image, const std::any& tag) {
                m_controller->onImageLoaded(image, tag);
            }));
        setLogo(*cell, "room_logo_image", logo);
        return cell;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        if (path.section == 0) {
            m_controller->didSelectRow(static_cast<std::size_t>(path.row));
        }
    }

    [[nodiscard]] SearchGotoController& controller() { return *m_controller; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ListView::resizeEvent(event);
        m_search->setGeometry(0, 0, width(), 44);
    }
    void viewWillDisappear() override {
        m_controller->viewWillDisappear();
        m_controller->viewDidDisappear();
    }

private:
    kit::RVSearchBar* m_search = nullptr;
    std::shared_ptr<SearchGotoController> m_controller;
    bool m_button = false;
};

class CategoryInventoryView final : public ListView {
public:
    CategoryInventoryView(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) {
        setObjectName(
            QString::fromLatin1(CategoryInventoryRoute::kName.data(), CategoryInventoryRoute::kName.size()));
        m_controller = CategoryInventoryController::make(listServices(services, shell, alerts));
        m_controller->setView(this);
        m_controller->viewDidLoad();
        setWindowTitle(QStringLiteral("更多类别"));
    }
    ~CategoryInventoryView() override { m_controller->setView(nullptr); }
    void viewWillAppear() override {
        m_controller->viewWillAppear();
        reloadData();
    }
    int numberOfRows(kit::TableView&, int) override {
        return static_cast<int>(m_controller->categories().size());
    }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        const auto& category = m_controller->categories()[static_cast<std::size_t>(path.row)];
        kit::TableCell* cell = reuseOr(table, "CategoryCell", [] { return new kit::CategoryCell(nullptr); });
        setText(*cell, "name_label", qs(category.name.value_or("")));
        setImage(*cell, "icon_image", categoryIcon(category.type));
        return cell;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        m_controller->didSelectRow(static_cast<std::size_t>(path.row));
    }

protected:
    void viewWillDisappear() override { m_controller->viewWillDisappear(); }

private:
    std::shared_ptr<CategoryInventoryController> m_controller;
};

class CategoryView final : public ListView {
public:
    CategoryView(ListScreenServices& services, kit::Shell& shell, Alerts& alerts,
                 const CategorySelection& selection) {
        setObjectName(QString::fromLatin1(CategoryRoute::kName.data(), CategoryRoute::kName.size()));
        m_controller = CategoryController::make(listServices(services, shell, alerts));
        m_controller->setView(this);
        m_controller->setCategory(selection.category);
        m_controller->setTimestamp(selection.timestamp);
        m_controller->viewDidLoad();
        setWindowTitle(qs(m_controller->title()));
    }
    ~CategoryView() override { m_controller->setView(nullptr); }
    void viewWillAppear() override {
        m_controller->viewWillAppear();
        reloadData();
    }
    int numberOfRows(kit::TableView&, int) override { return static_cast<int>(m_controller->cards().size()); }
    int heightForRow(kit::TableView&, kit::IndexPath path) override {
        return static_cast<int>(
            cardRowHeight(m_controller->cards()[static_cast<std::size_t>(path.row)].info));
    }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        const auto row = static_cast<std::size_t>(path.row);
        const auto& card = m_controller->cards()[row];
        const std::string identifier = card.info.lines() > 1 ? "RC_Multiple_RoomCell" : "RC_Single_RoomCell";
        kit::TableCell* cell = reuseOr(table, identifier, [] { return new kit::RecommendRoomCell(nullptr); });
        fillCard(*cell, card);
        setLogo(*cell, "room_logo_image",
                m_controller->cellLogo(
                    row, interestFor(cell, [this](const kit::PictureHandle& image, const std::any& tag) {
                        m_controller->onImageLoaded(image, tag);
                    })));
        return cell;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        m_controller->didSelectRow(static_cast<std::size_t>(path.row));
    }

protected:
    void viewWillDisappear() override { m_controller->viewWillDisappear(); }

private:
    std::shared_ptr<CategoryController> m_controller;
};

class UserRoomView final : public ListView {
public:
    UserRoomView(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) {
        setObjectName(QString::fromLatin1(UserRoomRoute::kName.data(), UserRoomRoute::kName.size()));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(219, 222, 225));
        setPalette(palette);
        for (QWidget* surface : {table().viewport(), table().widget()}) {
            if (surface != nullptr) {
                surface->setAutoFillBackground(true);
                surface->setPalette(palette);
            }
        }
        m_controller = UserRoomController::make(listServices(services, shell, alerts));
        m_controller->setView(this);
        if (services.currentRoom) {
            m_controller->setCurrentRoom(services.currentRoom(*this));
        }
    }
    ~UserRoomView() override { m_controller->setView(nullptr); }
    void viewWillAppear() override { m_controller->viewWillAppear(); }
    void reloadData() override {
        ListView::reloadData();
        switch (m_controller->state()) {
            case RecentState::Loading:
                showNote(QStringLiteral("正在加载…"));
                break;
            case RecentState::Empty:
                showNote(QStringLiteral("还没有访问过的房间"));
                break;
            case RecentState::List:
                showNote({});
                break;
        }
    }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override {
        return m_button ? std::optional<std::string>("nv_bar_button_normal") : std::nullopt;
    }
    void onRightBarItem() override { m_controller->toggle(); }
    void showStateButton(bool shown) override { m_button = shown; }

    int numberOfRows(kit::TableView&, int) override { return static_cast<int>(m_controller->rows().size()); }
    int heightForRow(kit::TableView&, kit::IndexPath) override { return 62; }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        const auto row = static_cast<std::size_t>(path.row);
        const auto& room = m_controller->rows()[row].info;
        kit::TableCell* cell = reuseOr(table, "RoomCell", [] { return new kit::RoomCell(nullptr); });
        setText(*cell, "name", qs(room.name.value_or("")));
        setText(*cell, "roomId", qs(recentNumberText(room)));
        setText(*cell, "roomNum", QString::number(room.roomNum));
        if (auto* favor = cell->findChild<QLabel*>(QStringLiteral("favor"))) {
            favor->setVisible(room.favor);
        }
        setLogo(*cell, "roomHead",
                m_controller->cellLogo(
                    row, interestFor(cell, [this](const kit::PictureHandle& image, const std::any& tag) {
                        m_controller->onImageLoaded(image, tag);
                    })));
        return cell;
    }
    bool canDeleteRow(kit::TableView&, kit::IndexPath) override { return true; }
    void commitDelete(kit::TableView&, kit::IndexPath path) override {
        m_controller->deleteRow(static_cast<std::size_t>(path.row));
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        m_controller->didSelectRow(static_cast<std::size_t>(path.row));
    }

protected:
    void viewWillDisappear() override { m_controller->viewWillDisappear(); }

public:
    [[nodiscard]] UserRoomController& controller() { return *m_controller; }

private:
    std::shared_ptr<UserRoomController> m_controller;
    bool m_button = false;
};

class QuickGotoView final : public kit::ScreenWidget, public kit::TableDataSource, public QuickGotoDisplay {
public:
    QuickGotoView(ListScreenServices& services, kit::Shell& shell, Alerts& alerts) {
        setObjectName(QString::fromLatin1(QuickGotoRoute::kName.data(), QuickGotoRoute::kName.size()));
        setWindowTitle(QStringLiteral("输入房间号"));
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
        setPalette(palette);
        m_panel = new QLabel(this);
        m_panel->setObjectName(QStringLiteral("input_panel"));
        m_panel->setPixmap(kit::QtImageStore::shared().stretched("search_bar_background", QSize(320, 44)));
        m_input = new kit::InsetsTextField(this);
        m_input->setObjectName(QStringLiteral("input_text"));
        m_input->setPlaceholderText(QStringLiteral("房间号"));
        m_button = new QPushButton(this);
        m_button->setObjectName(QStringLiteral("goto_button"));
        kit::UIUtil::button(*m_button, QStringLiteral("进入"), "qg_join_room_normal", "qg_join_room_normal");
        m_table = new kit::TableView(this);
        m_table->setObjectName(QStringLiteral("historyTableView"));
        m_table->setDataSource(this);
        m_controller =
            QuickGotoController::make(listServices(services, shell, alerts), services.history(), *this);
        QObject::connect(m_button, &QPushButton::clicked, this, [this] { m_controller->onClick(); });
        QObject::connect(m_input, &QLineEdit::returnPressed, this, [this] {
            (void)m_controller->shouldChangeCharacters(static_cast<std::size_t>(m_input->text().size()), 0,
                                                       "\n");
        });
        // The field's edits pass the controller's rule; a refused one is taken back.
        QObject::connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
            const auto before = static_cast<std::size_t>(m_accepted.size());
            const auto after = static_cast<std::size_t>(text.size());
            const QString added = after > before
                                      ? text.mid(m_input->cursorPosition() - static_cast<int>(after - before),
                                                 static_cast<int>(after - before))
                                      : QString();
            if (after > before && !m_controller->shouldChangeCharacters(before, 0, added.toStdString())) {
                m_input->setText(m_accepted);
                return;
            }
            m_accepted = text;
        });
        m_controller->viewDidLoad();
    }
    void viewWillAppear() override {
        m_table->reloadData();
        m_input->setFocus();
    }
    [[nodiscard]] bool ControllerCanBeDrag(kit::DragBackController&) override {
        return m_controller->controllerCanBeDrag();
    }

    std::string text() const override { return m_input->text().toStdString(); }
    void resignFocus() override { m_input->clearFocus(); }
    void reloadData() override { m_table->reloadData(); }

    int numberOfRows(kit::TableView&, int) override {
        return static_cast<int>(m_controller->records().size());
    }
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override {
        const auto& record = m_controller->records()[static_cast<std::size_t>(path.row)];
        kit::TableCell* cell =
            reuseOr(table, "InputRecordCell", [] { return new kit::InputRecordCell(nullptr); });
        setText(*cell, "id_label", QString::number(static_cast<std::uint32_t>(record.ID)));
        setText(*cell, "name_label", qs(record.name.value_or("")));
        return cell;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath path) override {
        m_controller->didSelectRow(static_cast<std::size_t>(path.row));
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_panel->setGeometry(0, 0, width(), 44);
        m_input->setGeometry(7, 7, width() - 60, 30);
        m_button->setGeometry(width() - 48, 7, 40, 30);
        m_table->setGeometry(0, 44, width(), height() - 44);
    }
    void viewWillDisappear() override { m_input->clearFocus(); }

private:
    QLabel* m_panel = nullptr;
    kit::InsetsTextField* m_input = nullptr;
    QPushButton* m_button = nullptr;
    kit::TableView* m_table = nullptr;
    QString m_accepted;
    std::shared_ptr<QuickGotoController> m_controller;
};

// The tabs as their makers made them, so the hall learns what to tell a tab without asking the
// screen its type. GUI thread only, like the screens.
std::map<const kit::ScreenWidget*, TabSwitch*>& madeTabs() {
    static std::map<const kit::ScreenWidget*, TabSwitch*> tabs;
    return tabs;
}

template <class Screen>
Screen* keepTab(Screen* screen) {
    const kit::ScreenWidget* key = screen;
    madeTabs()[key] = &screen->controller();
    QObject::connect(screen, &QObject::destroyed, [key] { madeTabs().erase(key); });
    return screen;
}

}  // namespace listscreens
}  // namespace

using namespace listscreens;

TabSwitch* listTabSwitch(kit::ScreenWidget* screen) {
    const auto found = madeTabs().find(screen);
    return found == madeTabs().end() ? nullptr : found->second;
}

void installLists(kit::ScreenRegistry& registry, kit::Shell& shell, ListScreenServices& services) {
    auto alerts = std::make_shared<QtAlerts>(shell);
    registry.add<SearchGotoRoute>(
        [&services, &shell, alerts](const SearchGotoRoute&, const kit::ScreenPlace&) {
            return keepTab(new SearchGotoView(services, shell, *alerts));
        });
    registry.add<CategoryInventoryRoute>(
        [&services, &shell, alerts](const CategoryInventoryRoute&, const kit::ScreenPlace&) {
            return new CategoryInventoryView(services, shell, *alerts);
        });
    registry.add<CategoryRoute>(
        [&services, &shell, alerts](const CategoryRoute& route, const kit::ScreenPlace&) {
            return new CategoryView(services, shell, *alerts, route.selection);
        });
    registry.add<UserRoomRoute>([&services, &shell, alerts](const UserRoomRoute&, const kit::ScreenPlace&) {
        return keepTab(new UserRoomView(services, shell, *alerts));
    });
    registry.add<QuickGotoRoute>([&services, &shell, alerts](const QuickGotoRoute&, const kit::ScreenPlace&) {
        return new QuickGotoView(services, shell, *alerts);
    });
}

}  // namespace hall
