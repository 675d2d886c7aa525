#pragma once
// The subscribed-anchors section of the personal centre: live and offline anchors in two grids of
// three columns, taps that join a live anchor's room, edit mode and the confirmed unsubscription.
// The widget shows what this decides. Main loop only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/UserInfo.h"
#include "hall/personal/PersonalController.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"

namespace hall {

inline constexpr const char* kNoAnchors = "您没有订阅任何主播！";
inline constexpr const char* kLiveHeading = "正在直播的艺人";
inline constexpr const char* kOfflineHeading = "当前不在直播的艺人";
inline constexpr std::size_t kGridColumns = 3;

// The height of a grid of that many rows.
[[nodiscard]] double gridViewSize(std::size_t rows);
[[nodiscard]] kit::Size gridCellSize();
// The cells a grid shows for a list: a short row is filled with empty cells.
[[nodiscard]] std::size_t gridItemCount(std::size_t listSize);

struct SectionGridLayout {
    bool emptyShown = false;
    bool liveShown = false;
    bool offlineShown = false;
    kit::Rect label1;
    kit::Rect grid1;
    kit::Rect label2;
    kit::Rect grid2;
    double totalHeight = 0;
};

// Where the headings and grids go for the two list sizes; frames of hidden parts stay zero.
[[nodiscard]] SectionGridLayout calculateOffset(std::size_t live, std::size_t offline);

// What the section asks of the anchor service.
class AnchorGridService {
public:
    virtual ~AnchorGridService() = default;
    [[nodiscard]] virtual std::vector<core::UserInfo> onlineAnchors() const = 0;
    [[nodiscard]] virtual std::vector<core::UserInfo> offlineAnchors() const = 0;
    virtual void unSubscribeAnchor(std::uint32_t uin) = 0;
    virtual void removeSubscribeAnchor(std::uint32_t uin) = 0;
};

enum class Grid { Live, Offline };

class SectionGridController {
public:
    struct Services {
        AnchorGridService& anchors;
        kit::Navigator& navigator;
        kit::Dialogs& dialogs;
        PersonalStats& stats;
    };
    // changed: told after every reload, so that the personal centre sizes its scroll content.
    SectionGridController(Services services, std::uint32_t ownUin, std::function<void()> changed);
    ~SectionGridController();
    SectionGridController(const SectionGridController&) = delete;
    SectionGridController& operator=(const SectionGridController&) = delete;

    void reloadData();
    [[nodiscard]] const SectionGridLayout& layout() const { return m_layout; }
    [[nodiscard]] double gridViewSizeEx() const { return m_layout.totalHeight; }
    [[nodiscard]] const std::vector<core::UserInfo>& list(Grid grid) const;
    [[nodiscard]] std::size_t itemCount(Grid grid) const { return gridItemCount(list(grid).size()); }

    void tap(Grid grid, std::size_t index);
    [[nodiscard]] bool canDelete(Grid grid, std::size_t index) const { return index < list(grid).size(); }
    void requestDelete(Grid grid, std::size_t index);
    // The confirmation's answer: 0 deletes.
    void onConfirm(std::int32_t button);

    // A grid entered or left edit mode (a long press); the other follows.
    void setEditing(bool editing) { m_editing = editing; }
    [[nodiscard]] bool editing() const { return m_editing; }
    void tapEmptyCell();
    void setHidden(bool hidden);
    [[nodiscard]] bool hidden() const { return m_hidden; }

private:
    class Confirmation;

    Services m_services;
    std::uint32_t m_ownUin;
    std::function<void()> m_changed;
    std::vector<core::UserInfo> m_online;
    std::vector<core::UserInfo> m_offline;
    SectionGridLayout m_layout;
    Grid m_pendingGrid = Grid::Live;
    std::size_t m_pendingIndex = 0;
    bool m_pending = false;
    bool m_editing = false;
    bool m_hidden = false;
    // The dialog holds it weakly: an answer after the section is gone reaches nobody.
    std::shared_ptr<Confirmation> m_confirmation;
};

}  // namespace hall
