#include "hall/hall/HallView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <utility>

#include "hall/HallRoutes.h"
#include "hall/login/QtAlerts.h"
#include "hall/update/UpdateController.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

using kit::qs;

constexpr int kTabBarHeight = 49;
constexpr std::array<const char*, kHallTabCount> kTabTitles = {"推荐", "最近", "个人"};
constexpr std::array<std::array<const char*, 2>, kHallTabCount> kTabImages = {{
    {"recommend_normal", "recommend_highlight"},
    {"recent_normal", "recent_highlight"},
    {"personal_normal", "personal_highlight"},
}};
constexpr const char* kUpdateFirstLine = "发现新版本，是否立即更新？";
constexpr int kUpdateTextLeft = 16;
constexpr int kUpdateTextWidth = 228;

// Events without properties into the statistics library, when there is one.
std::function<void(const std::string&)> trackEvents(stats::IDva* dva) {
    if (dva == nullptr) {
        return {};
    }
    return [dva](const std::string& event) { dva->trackCustomKeyValueEvent(event, std::nullopt); };
}

// A tab whose list screen is not there yet.
class PlaceholderTab final : public kit::ScreenWidget {
public:
    explicit PlaceholderTab(int index) {
        setObjectName(QStringLiteral("tabPlaceholder%1").arg(index));
        setWindowTitle(qs(kTabTitles[static_cast<std::size_t>(index)]));
        auto* label = new QLabel(qs(kTabTitles[static_cast<std::size_t>(index)]), this);
        label->setObjectName(QStringLiteral("placeholderTitle"));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(kit::UIUtil::defaultFontWithSize(16));
        label->setStyleSheet(
            QStringLiteral("color:%1").arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
        m_label = label;
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_label->setGeometry(rect()); }

private:
    QLabel* m_label;
};

// The hall: the tab screens over the badge tab bar, run by its controller.
class HallView final : public kit::ScreenWidget, public HallDisplay {
public:
    HallView(HallScreenServices& services, kit::Shell& shell, kit::NavigationContainer& container)
        : m_shell(shell) {
        setObjectName(QStringLiteral("HallView"));
        std::vector<QString> titles;
        for (const char* title : kTabTitles) {
            titles.push_back(qs(title));
        }
        m_bar = new kit::BadgeUITabBar(std::move(titles), true, this);
        for (std::size_t i = 0; i < kTabImages.size(); ++i) {
            m_bar->setItemImages(i, kTabImages[i][0], kTabImages[i][1]);
        }
        for (int i = 0; i < kHallTabCount; ++i) {
            HallTab tab =
                services.makeTab ? services.makeTab(i, {container, container.navigation()}) : HallTab{};
            if (tab.screen == nullptr) {
                tab = {new PlaceholderTab(i), nullptr};
            }
            tab.screen->setParent(this);
            tab.screen->hide();
            // Each tab names the bar while it is chosen.
            tab.screen->installEventFilter(this);
            m_tabs[static_cast<std::size_t>(i)] = tab;
        }
        setWindowTitle(m_tabs[0].screen->title());
        m_controller = HallController::create({services.loop, services.session, *this, shell.modalDialogs(),
                                               m_alerts, services.defaults, services.notifications,
                                               HostReach{services.reachability, services.lastResortHost},
                                               services.wwanAnswer, services.app, services.updates});
        m_bar->shouldSelect = [this](std::size_t index) {
            return m_controller->shouldSelectTab(static_cast<int>(index));
        };
        m_bar->onSelect = [this](std::size_t index) {
            showTab(static_cast<int>(index));
            m_controller->didSelectTab(static_cast<int>(index));
        };
    }
    ~HallView() override {
        // Released before the tabs it tells and the view it calls.
        m_controller.reset();
    }
    HallView(const HallView&) = delete;
    HallView& operator=(const HallView&) = delete;

    void load() { m_controller->viewDidLoad(); }
    void viewWillAppear() override {
        m_tabs[static_cast<std::size_t>(m_selected)].screen->viewWillAppear();
        m_controller->viewWillAppear();
    }
    [[nodiscard]] kit::BadgeUITabBar& bar() { return *m_bar; }
    // The chosen tab's own bar item (the personal centre's settings); the bar asks again when the
    // title changes with the tab.
    [[nodiscard]] std::optional<std::string> rightBarImage() const override {
        return m_tabs[static_cast<std::size_t>(m_selected)].screen->rightBarImage();
    }
    void onRightBarItem() override { m_tabs[static_cast<std::size_t>(m_selected)].screen->onRightBarItem(); }

    void selectTab(int index) override {
        showTab(index);
        m_bar->setSelectedIndex(static_cast<std::size_t>(index));
    }
    [[nodiscard]] int selectedTab() const override { return m_selected; }
    void setBadge(bool shown) override { m_bar->setIsBadge(kTabPersonal, shown); }
    [[nodiscard]] TabSwitch* tabScreen(int index) override {
        return index >= 0 && index < kHallTabCount ? m_tabs[static_cast<std::size_t>(index)].tabSwitch
                                                   : nullptr;
    }
    void showUpdatePrompt(std::shared_ptr<UpdateController> prompt) override {
        removeUpdatePrompt();
        m_prompt = new UpdatePromptView(std::move(prompt), nullptr);
        m_shell.addLayer(m_prompt, std::string(kit::kScreenUpdateDialog));
    }
    void removeUpdatePrompt() override {
        if (m_prompt) {
            m_shell.removeLayer(m_prompt);
        }
        m_prompt = nullptr;
    }
    void leaveToLogin() override {
        // Every layer goes, the hall's own container with this screen among them (released once
        // the loop turns); the start screen beneath stays.
        kit::Shell& shell = m_shell;
        while (QWidget* top = shell.topLayer()) {
            shell.removeLayer(top);
        }
        shell.present<LoginRoute>();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange &&
            watched == m_tabs[static_cast<std::size_t>(m_selected)].screen) {
            setWindowTitle(m_tabs[static_cast<std::size_t>(m_selected)].screen->title());
        }
        return false;
    }
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_bar->setGeometry(0, height() - kTabBarHeight, width(), kTabBarHeight);
        for (auto& tab : m_tabs) {
            tab.screen->setGeometry(0, 0, width(), height() - kTabBarHeight);
        }
    }

private:
    void showTab(int index) {
        const bool changed = index != m_selected;
        m_selected = index;
        for (int i = 0; i < kHallTabCount; ++i) {
            m_tabs[static_cast<std::size_t>(i)].screen->setVisible(i == index);
        }
        // A tab chosen while the hall is on screen appears as a pushed screen does, so that its list
        // loads; the tab the hall opens on is told by the hall's own appearance.
        if (changed && isVisible()) {
            m_tabs[static_cast<std::size_t>(index)].screen->viewWillAppear();
        }
        setWindowTitle(m_tabs[static_cast<std::size_t>(index)].screen->title());
    }

    kit::Shell& m_shell;
    QtAlerts m_alerts{m_shell};
    kit::BadgeUITabBar* m_bar = nullptr;
    std::array<HallTab, kHallTabCount> m_tabs{};
    int m_selected = 0;
    QPointer<UpdatePromptView> m_prompt;
    std::shared_ptr<HallController> m_controller;
};

// "RVXView": the navigation container with the hall at its root; the hall's screens push inside.
kit::ScreenWidget* makeRVXView(HallScreenServices& services, kit::Shell& shell) {
    auto* container = new kit::NavigationContainer(shell);
    auto* hall = new HallView(services, shell, *container);
    // Loaded before it first appears, as the controller expects.
    hall->load();
    container->setRoot(hall);
    return container;
}

// The feedback screen: the input over its background, the counter, and the send item of the bar.
class FeedbackView final : public kit::ScreenWidget, public FeedbackDisplay {
public:
    FeedbackView(HallScreenServices& services, kit::Shell& shell, kit::Navigator& navigator) {
        setObjectName(qs(FeedbackRoute::kName));
        setWindowTitle(qs(kFeedbackTitle));
        m_background = new QLabel(this);
        m_background->setObjectName(QStringLiteral("input_background"));
        m_background->setScaledContents(true);
        kit::UIUtil::showImage(*m_background, "personal_modifysig_input");
        m_input = new QPlainTextEdit(this);
        m_input->setObjectName(QStringLiteral("input_text"));
        m_input->setFont(kit::UIUtil::defaultFontWithSize(14));
        m_input->setFrameShape(QFrame::NoFrame);
        m_input->setStyleSheet(QStringLiteral("background:transparent;color:%1")
                                   .arg(kit::Palette::css(kit::Palette::Role::Text)));
        m_left = new QLabel(this);
        m_left->setObjectName(QStringLiteral("left_count_label"));
        m_left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_left->setFont(kit::UIUtil::defaultFontWithSize(12));
        m_left->setStyleSheet(
            QStringLiteral("color:%1").arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
        m_controller = FeedbackController::create(
            {services.loop, navigator, shell.dialogs(), *services.http, services.reachability,
             services.random, FeedbackSequence::shared(), services.uin, services.subRoomId,
             trackEvents(services.dva), services.feedback},
            *this);
        QObject::connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingText) {
                m_controller->textDidChange();
            }
        });
        m_input->installEventFilter(this);
        m_controller->viewDidLoad();
    }
    ~FeedbackView() override { m_controller.reset(); }
    FeedbackView(const FeedbackView&) = delete;
    FeedbackView& operator=(const FeedbackView&) = delete;

    [[nodiscard]] std::optional<std::string> rightBarImage() const override { return "nav_done"; }
    void onRightBarItem() override { m_controller->doSend(); }

    [[nodiscard]] std::string text() const override { return m_input->toPlainText().toStdString(); }
    void setText(const std::string& value) override {
        m_settingText = true;
        m_input->setPlainText(QString::fromStdString(value));
        m_input->moveCursor(QTextCursor::End);
        m_settingText = false;
    }
    void setLeftCount(const std::string& value) override { m_left->setText(QString::fromStdString(value)); }
    void hideKeyboard() override { m_input->clearFocus(); }
    [[nodiscard]] FeedbackController& controller() { return *m_controller; }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        m_background->setGeometry(10, 10, width() - 20, 170);
        m_input->setGeometry(20, 18, width() - 40, 134);
        m_left->setGeometry(width() - 90, 154, 70, 20);
    }
    // The text edit asks nobody before it changes: typed keys are put to the controller here, and
    // what comes in otherwise (a paste) is cut after the change.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_input || event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            (void)m_controller->shouldChangeText(0, "\n");
            return true;
        }
        if (key->text().isEmpty() || !key->text().at(0).isPrint()) {
            return false;
        }
        const std::string selected = m_input->textCursor().selectedText().toStdString();
        return !m_controller->shouldChangeText(characterCount(selected), key->text().toStdString());
    }

private:
    QLabel* m_background = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QLabel* m_left = nullptr;
    bool m_settingText = false;
    std::shared_ptr<FeedbackController> m_controller;
};

}  // namespace

UpdatePromptView::UpdatePromptView(std::shared_ptr<UpdateController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)) {
    setObjectName(qs(kit::kScreenUpdateDialog));
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("updateBox"));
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
    QObject::connect(
        ok, &QPushButton::clicked, this, [this] { m_controller->click_ok(); }, Qt::QueuedConnection);
}

void UpdatePromptView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::dim());
}

void installHall(kit::ScreenRegistry& registry, kit::Shell& shell, HallScreenServices& services) {
    registry.add<RvxRoute>([&services, &shell](const RvxRoute&, const kit::ScreenPlace&) {
        return makeRVXView(services, shell);
    });
    registry.add<FeedbackRoute>(
        [&services, &shell](const FeedbackRoute&, const kit::ScreenPlace& place) -> kit::ScreenWidget* {
            // Without a client there is no feedback screen.
            if (services.http == nullptr) {
                return nullptr;
            }
            return new FeedbackView(services, shell, place.navigator);
        });
}

}  // namespace hall
