/*
 * Copies the anchor service's two lists, works out where headings and cells go, and carries out
 * the taps and deletions a widget reports by grid and index. reloadData refreshes lists and layout
 * together before it calls the change callback, so a reader finds the two in step. A deletion
 * takes two steps: requestDelete stores the grid and index and opens a dialog, and onConfirm looks
 * them up in the current lists and reloads. Edit mode is one flag for both grids.
 */
#include "hall/personal/SectionGridController.h"

#include "hall/HallRoutes.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

namespace {

constexpr double kCellWidth = 88;
constexpr double kCellHeight = 93;
constexpr double kItemSpacing = 11;
// Top and bottom insets and the heading's share.
constexpr double kGridExtra = 10 + 10 + 15;
constexpr double kNoAnchorsHeight = 50;
constexpr double kGridWidth = 300;
constexpr std::int32_t kAnchorJoinCounter = 3;

// Rounds up, so a part-filled row counts as a row: 4 anchors give (4 + 2) / 3 = 2, and 0 give 0.
std::size_t rowsOf(std::size_t count) {
    return (count + kGridColumns - 1) / kGridColumns;
}

}  // namespace

// Every row brings its cell and one gap, the last row too: one row is 104 + 35 = 139, two are 243.
double gridViewSize(std::size_t rows) {
    return static_cast<double>(rows) * (kCellHeight + kItemSpacing) + kGridExtra;
}

kit::Size gridCellSize() {
    return {kCellWidth, kCellHeight};
}

// Pads only up to the first row: 0, 1 or 2 anchors give 3 cells, but 4 give 4, not 6. Since an
// empty list still gives 3, whoever draws must go by the layout's shown flags.
std::size_t gridItemCount(std::size_t listSize) {
    return listSize >= kGridColumns ? listSize : kGridColumns;
}

SectionGridLayout calculateOffset(std::size_t live, std::size_t offline) {
    SectionGridLayout layout;
    if (live == 0 && offline == 0) {
        layout.emptyShown = true;
        layout.totalHeight = kNoAnchorsHeight;
        return layout;
    }
    const kit::Rect firstLabel{12, 5, 200, 30};
    const double h1 = gridViewSize(rowsOf(live));
    const double h2 = gridViewSize(rowsOf(offline));
    if (offline == 0) {
        layout.liveShown = true;
        layout.label1 = firstLabel;
        layout.grid1 = {0, 10, kGridWidth, h1};
        layout.totalHeight = h1 + 10;
    } else if (live == 0) {
        layout.offlineShown = true;
        layout.label2 = firstLabel;
        layout.grid2 = {0, 10, kGridWidth, h2};
        layout.totalHeight = h2 + 10;
    } else {
        // The second grid starts where the first ends: with 4 live and 2 offline, h1 is 243 and h2
        // is 139, so grid2 starts at 253, its label at 248, and the total is 392.
        layout.liveShown = true;
        layout.offlineShown = true;
        layout.label1 = firstLabel;
        layout.grid1 = {0, 10, kGridWidth, h1};
        layout.label2 = {12, h1 + 5, 200, 30};
        layout.grid2 = {0, h1 + 10, kGridWidth, h2};
        layout.totalHeight = h1 + 10 + h2;
    }
    return layout;
}

class SectionGridController::Confirmation final : public kit::DialogInterfaceDelegate {
public:
    explicit Confirmation(SectionGridController& owner) : m_owner(owner) {}
    void onClick(kit::DialogController&, std::int32_t button) override { m_owner.onConfirm(button); }

private:
    SectionGridController& m_owner;
};

SectionGridController::SectionGridController(Services services, std::uint32_t ownUin,
                                             std::function<void()> changed)
    : m_services(services),
      m_ownUin(ownUin),
      m_changed(std::move(changed)),
      m_confirmation(std::make_shared<Confirmation>(*this)) {}

SectionGridController::~SectionGridController() = default;

const std::vector<core::UserInfo>& SectionGridController::list(Grid grid) const {
    return grid == Grid::Live ? m_online : m_offline;
}

void SectionGridController::reloadData() {
    m_online = m_services.anchors.onlineAnchors();
    m_offline = m_services.anchors.offlineAnchors();
    m_layout = calculateOffset(m_online.size(), m_offline.size());
    // A grid whose list is empty leaves edit mode, and the other grid follows it.
    if (m_online.empty() || m_offline.empty()) {
        m_editing = false;
    }
    if (m_changed) {
        m_changed();
    }
}

void SectionGridController::tap(Grid grid, std::size_t index) {
    // The index may belong to a padding cell with no anchor behind it; such cells and offline
    // anchors are ignored here, so the widget need not filter.
    if (grid != Grid::Live || index >= m_online.size()) {
        return;
    }
    const core::UserInfo& anchor = m_online[index];
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinSubRoom;
    bundle.value = static_cast<std::int32_t>(anchor.roomId);
    bundle.value_ex = static_cast<std::int32_t>(anchor.subRoomId);
    m_services.navigator.push(RoomRoute{bundle});
    m_services.stats.event("进房方式", {{"enter_type", "订阅艺人"}, {"uid", stats::eventUid(m_ownUin)}});
    m_services.stats.event("点击直播主播", {});
    m_services.stats.joinCounter(kAnchorJoinCounter);
}

void SectionGridController::requestDelete(Grid grid, std::size_t index) {
    m_services.stats.event("删除关注主播", {});
    kit::ConfirmDialogRequest request;
    request.message = "确定删除关注的艺人？你将收不到该艺人直播的消息";
    request.iconName = "dialog_icon_warning";
    request.cancelTitle = "取消";
    request.confirmTitle = "删除";
    // There is one pending slot, filled before the dialog opens; a second request replaces the
    // first.
    m_pendingGrid = grid;
    m_pendingIndex = index;
    m_pending = true;
    m_services.dialogs.showModel(std::move(request), m_confirmation);
}

void SectionGridController::onConfirm(std::int32_t button) {
    // Cleared before the button is looked at, so cancelling also uses up the request and a
    // repeated answer does nothing.
    const bool pending = m_pending;
    m_pending = false;
    if (!pending || button != 0) {
        return;
    }
    // The lists may have shrunk while the dialog was up.
    const auto& anchors = list(m_pendingGrid);
    if (m_pendingIndex >= anchors.size()) {
        return;
    }
    const std::uint32_t uin = anchors[m_pendingIndex].uin;
    m_services.anchors.unSubscribeAnchor(uin);
    m_services.anchors.removeSubscribeAnchor(uin);
    reloadData();
}

void SectionGridController::tapEmptyCell() {
    m_editing = false;
}

void SectionGridController::setHidden(bool hidden) {
    m_hidden = hidden;
    // Hiding ends edit mode, and showing again does not bring it back.
    if (hidden) {
        m_editing = false;
    }
}

}  // namespace hall
