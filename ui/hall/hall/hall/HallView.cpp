/*
 * Shows the three tab screens above a tab bar and passes taps to the controller. A tap first asks
 * shouldSelectTab, then showTab switches the screens, and didSelectTab is told last. The
 * controller's own selectTab calls showTab directly. m_selected names the tab that supplies the
 * title, the right bar item and the appearance calls.
 */
#include "hall/hall/HallView.h"

#include <QEvent>
#include <QLabel>

#include <utility>
#include <vector>

#include "hall/HallRoutes.h"
#include "hall/update/UpdatePromptView.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

using kit::qs;

// resizeEvent takes this off the screens' height: in a view 600 high they get 551, and the bar
// starts at y = 551.
constexpr int kTabBarHeight = 49;
constexpr std::array<const char*, kHallTabCount> kTabTitles = {"推荐", "最近", "个人"};
constexpr std::array<std::array<const char*, 2>, kHallTabCount> kTabImages = {{
    {"recommend_normal", "recommend_highlight"},
    {"recent_normal", "recent_highlight"},
    {"personal_normal", "personal_highlight"},
}};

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
    // The label has no layout, so it is fitted to the tab by hand at each resize.
    void resizeEvent(QResizeEvent* /*event*/) override { m_label->setGeometry(rect()); }

private:
    QLabel* m_label;
};

}  // namespace

HallView::HallView(kit::Shell& shell, const HallTabMaker& makeTab, const kit::ScreenPlace& place)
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
        // The maker may be empty or may return no screen for an index; both cases end in a
        // placeholder.
        HallTab tab = makeTab ? makeTab(i, place) : HallTab{};
        if (tab.screen == nullptr) {
            // The null switch makes tabScreen return null, so the controller has nobody to tell
            // when this tab is left.
            tab = {new PlaceholderTab(i), nullptr};
        }
        tab.screen->setParent(this);
        tab.screen->hide();
        // Each tab names the bar while it is chosen.
        tab.screen->installEventFilter(this);
        m_tabs[static_cast<std::size_t>(i)] = tab;
    }
    setWindowTitle(m_tabs[0].screen->title());
    // The view is built before its controller, so controller() is looked up at the tap and not
    // here.
    m_bar->shouldSelect = [this](std::size_t index) {
        return controller().shouldSelectTab(static_cast<int>(index));
    };
    m_bar->onSelect = [this](std::size_t index) {
        showTab(static_cast<int>(index));
        controller().didSelectTab(static_cast<int>(index));
    };
}

// Only the chosen tab is told; the others hear of their appearance from showTab when they are
// picked.
void HallView::viewWillAppear() {
    m_tabs[static_cast<std::size_t>(m_selected)].screen->viewWillAppear();
    controller().viewWillAppear();
}

std::optional<std::string> HallView::rightBarImage() const {
    return m_tabs[static_cast<std::size_t>(m_selected)].screen->rightBarImage();
}

void HallView::onRightBarItem() {
    m_tabs[static_cast<std::size_t>(m_selected)].screen->onRightBarItem();
}

// The index must be within 0..2, as showTab uses it on the tab array unchecked.
void HallView::selectTab(int index) {
    showTab(index);
    m_bar->setSelectedIndex(static_cast<std::size_t>(index));
}

void HallView::setBadge(bool shown) {
    m_bar->setIsBadge(kTabPersonal, shown);
}

TabSwitch* HallView::tabScreen(int index) {
    return index >= 0 && index < kHallTabCount ? m_tabs[static_cast<std::size_t>(index)].tabSwitch : nullptr;
}

void HallView::showUpdatePrompt(std::shared_ptr<UpdateController> prompt) {
    // Takes away an earlier prompt first, so that two never lie over each other.
    removeUpdatePrompt();
    m_prompt = new UpdatePromptView(std::move(prompt), nullptr);
    m_shell.addLayer(m_prompt, std::string(kit::kScreenUpdateDialog));
}

void HallView::removeUpdatePrompt() {
    if (m_prompt) {
        m_shell.removeLayer(m_prompt);
    }
    m_prompt = nullptr;
}

void HallView::leaveToLogin() {
    // Every layer goes, the hall's own container with this screen among them (released once the
    // loop turns); the start screen beneath stays.
    kit::Shell& shell = m_shell;
    // Removes from the top down until the shell reports no layer. The local reference spares
    // reading a member of a view that is itself being removed.
    while (QWidget* top = shell.topLayer()) {
        shell.removeLayer(top);
    }
    shell.present<LoginRoute>();
}

// Passes on a title change of the chosen tab only; a hidden tab may rename itself without touching
// the bar.
bool HallView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange &&
        watched == m_tabs[static_cast<std::size_t>(m_selected)].screen) {
        setWindowTitle(m_tabs[static_cast<std::size_t>(m_selected)].screen->title());
    }
    // The event is only observed, so it still reaches the tab.
    return false;
}

void HallView::resizeEvent(QResizeEvent* /*event*/) {
    m_bar->setGeometry(0, height() - kTabBarHeight, width(), kTabBarHeight);
    for (auto& tab : m_tabs) {
        tab.screen->setGeometry(0, 0, width(), height() - kTabBarHeight);
    }
}

void HallView::showTab(int index) {
    // Compared before m_selected is overwritten; afterwards the two would be equal every time.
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
    // Set directly, since the event filter reacts only when a title changes, not when another tab
    // is chosen.
    setWindowTitle(m_tabs[static_cast<std::size_t>(index)].screen->title());
}

}  // namespace hall
