#pragma once
// The hall: the three tabs over the badge tab bar, with the update prompt above the whole window,
// run by its controller. GUI thread only.

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hall/hall/HallController.h"
#include "kit/widgets/Shell.h"

namespace kit {
class BadgeUITabBar;
}  // namespace kit

namespace hall {

class UpdatePromptView;

// A tab's screen, and what the hall tells it when the user leaves it (none: nothing).
struct HallTab {
    kit::ScreenWidget* screen = nullptr;
    TabSwitch* tabSwitch = nullptr;
};

// The list screen of a tab, made at the hall's place; none: the tab shows a placeholder.
using HallTabMaker = std::function<HallTab(int tab, const kit::ScreenPlace& place)>;

class HallView final : public kit::Controlled<HallController>, public HallDisplay {
public:
    // The tabs are made at the hall's own place, the container it is the root of.
    HallView(kit::Shell& shell, const HallTabMaker& makeTab, const kit::ScreenPlace& place);
    HallView(const HallView&) = delete;
    HallView& operator=(const HallView&) = delete;

    void viewWillAppear() override;
    [[nodiscard]] kit::BadgeUITabBar& bar() { return *m_bar; }
    // The chosen tab's own bar item (the personal centre's settings); the bar asks again when the
    // title changes with the tab.
    [[nodiscard]] std::optional<std::string> rightBarImage() const override;
    void onRightBarItem() override;

    void selectTab(int index) override;
    [[nodiscard]] int selectedTab() const override { return m_selected; }
    void setBadge(bool shown) override;
    [[nodiscard]] TabSwitch* tabScreen(int index) override;
    void showUpdatePrompt(std::shared_ptr<UpdateController> prompt) override;
    void removeUpdatePrompt() override;
    void leaveToLogin() override;

protected:
    // Loaded before it first appears, as the controller expects.
    void attached() override { controller().viewDidLoad(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTab(int index);

    kit::Shell& m_shell;
    kit::BadgeUITabBar* m_bar = nullptr;
    std::array<HallTab, kHallTabCount> m_tabs{};
    int m_selected = 0;
    QPointer<UpdatePromptView> m_prompt;
};

}  // namespace hall
