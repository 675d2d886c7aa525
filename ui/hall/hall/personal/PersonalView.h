#pragma once
// The personal centre's screen (the hall's third tab): the header, the two section buttons, the
// own-room table of MyRoomCells, the anchors' SectionGridView, the loading box and the pull
// header, over PersonalController and SectionGridController. GUI thread only.

#include <QImage>

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hall/login/QtAlerts.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/PersonalInstall.h"
#include "hall/personal/SectionGridController.h"
#include "hall/profile/HeadUploadController.h"
#include "kit/AsyncImageLoader.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "platform/NotificationCenter.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace hall {

class SectionGridView;

// The personal centre's controllers, made over its view: its own, the anchors' grid within it and
// the head upload, with the alerts they show (which outlive them).
struct PersonalScreenControllers {
    explicit PersonalScreenControllers(kit::Shell& shell) : alerts(shell) {}
    QtAlerts alerts;
    std::unique_ptr<SectionGridController> grid;
    std::unique_ptr<PersonalController> personal;
    // None: the head does not answer a tap.
    std::unique_ptr<HeadUploadController> upload;
};

// The screen: a scroll view over the header, the sections and the anchors, with its own loading
// box and pull header.
class PersonalView final : public kit::Controlled<PersonalScreenControllers>,
                           public PersonalDisplay,
                           public kit::TableDataSource,
                           public HeadDisplay {
public:
    explicit PersonalView(PersonalScreenServices& services);
    ~PersonalView() override;

    // The grid changed of its own accord or when asked.
    void gridChanged();

    // HeadDisplay
    void showHeadPicture(const std::vector<std::uint8_t>& png) override;
    void showStoredHead(const std::string& key, std::uint32_t stamp) override;

    void viewWillAppear() override;
    [[nodiscard]] std::optional<std::string> rightBarImage() const override;
    void onRightBarItem() override;

    // PersonalDisplay
    void showProgress(const std::string& text) override;
    void hideProgress() override;
    void setNavigation(const std::string& title, const std::string& rightButtonImage) override;
    void setSignature(const std::string& text) override;
    void setUserName(const std::string& text) override;
    void setScore(const std::string& text) override;
    void setLevel(const std::string& text) override;
    void setCoupon(const std::string& text) override;
    void selectSection(bool myRooms) override;
    void showRoomTable(bool shown) override;
    void showEmpty(const std::optional<std::string>& text) override;
    void showGrid(bool shown) override;
    void reloadGrid() override;
    void reloadRooms() override;
    [[nodiscard]] double gridHeight() const override;
    [[nodiscard]] kit::Point tableOrigin() const override;
    [[nodiscard]] kit::Point gridOrigin() const override;
    void setTableFrame(kit::Rect frame) override;
    void setGridFrame(kit::Rect frame) override;
    void setScrollContent(kit::Size size) override;
    void setAttentionBadge(bool shown) override;
    void setTabBadge(bool shown) override;
    [[nodiscard]] std::int32_t hallSelectedTab() const override;
    void pullLoadingFinished() override;

    // TableDataSource
    int numberOfRows(kit::TableView&, int) override;
    int heightForRow(kit::TableView&, kit::IndexPath) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView&, kit::IndexPath path) override;

protected:
    // The grid of anchors over its controller, the stored head, and the first load.
    void attached() override;
    void resizeEvent(QResizeEvent* /*event*/) override;
    void hideEvent(QHideEvent* event) override;
    // A pull at the top of the scroll view: a wheel turned up or the content dragged down.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pull();
    void showHead(const QImage& picture);
    void showStored(const QImage& picture, std::uint32_t stamp);
    // The own head from the cache: a downloaded one has its stamp recorded.
    void ownHeadArrived(const kit::PictureHandle& picture, const std::any& tag, bool downloaded);
    void buildHeader();
    void observe(platform::NotificationCenter& center);
    void layoutHud();

    // What the view draws with: the loop, the heads, the own record, the tab badge.
    PersonalScreenServices& m_services;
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
    // The centre loads when it first comes into sight, not when the hall makes its tabs: its
    // loading opens the anchors section, which marks a push read.
    bool m_loaded = false;
    double m_pressY = 0;
    std::shared_ptr<kit::ImageInterest> m_headInterest;
    std::shared_ptr<kit::ImageInterest> m_roomHeadInterest;
    // Last: they end before the controllers they call go (which the base holds).
    std::vector<platform::NotificationCenter::Observation> m_observations;
};

}  // namespace hall
