/*
 * Keeps the rows of recent and pinned rooms and tells the view when to reload. Rows are rebuilt
 * from the session's room list by fillRows, at appearing and again when the list is answered,
 * while online counts come separately through refreshOnlineNum and onBatchQueryOnlines. Pictures
 * come last, asked for by cellLogo and delivered to onImageLoaded. Listening and the count timer
 * run between viewWillAppear and viewWillDisappear, which have to be called in pairs.
 */
#include "hall/lists/UserRoomController.h"

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"
#include "hall/lists/QuickGotoController.h"
#include "stats/RVDva.h"

namespace hall {

using namespace listcontrol;

std::string recentNumberText(const core::RoomInfo& room) {
    if (room.shortId && !room.shortId->empty()) {
        const auto number = parseRoomNumber(*room.shortId);
        if (number && *number != 0) {
            // The stored text is returned, not the parsed number, so its spelling stays as it was
            // given.
            return *room.shortId;
        }
    }
    // Reached with no short id, one that does not parse, or 0: a room with id 5001 and short id
    // "0" shows 5001.
    return signedText(room.roomId);
}

// The period is 300000 ms, so the counts are asked for again every five minutes while the timer
// runs.
UserRoomController::UserRoomController(ListServices services)
    : ListController(services),
      m_countTimer(services.loop, kRecentCountPeriod, [this] { refreshOnlineNum(); }) {}

std::shared_ptr<UserRoomController> UserRoomController::make(ListServices services) {
    // The constructor is private, so make_shared cannot reach it. A shared owner is needed all the
    // same, because listen() calls shared_from_this().
    return std::shared_ptr<UserRoomController>(new UserRoomController(services));
}

UserRoomController::~UserRoomController() {
    // Unregisters by plain pointer: shared_from_this() throws once the last owner is gone.
    m_services.session.unlisten(this);
}

void UserRoomController::listen() {
    m_services.session.listen(shared_from_this());
}

// Rebuilds every row from the room list, and leaves none when there is no list. What the list does
// not carry, the loaded heads and the counts heard, is merged back in by room id.
void UserRoomController::fillRows() {
    std::vector<RecentRow> rows;
    core::IRoomList* list = roomList();
    for (auto& room : list != nullptr ? list->getAllRecentAndFavorRooms() : std::vector<core::RoomInfo>{}) {
        // A head loaded earlier stays with its room while the logo stamp is the same.
        kit::PictureHandle logo;
        for (const auto& before : m_rows) {
            if (before.info.roomId == room.roomId && before.info.roomLogo == room.roomLogo) {
                logo = before.logo;
            }
        }
        // A count heard earlier replaces the list's number; a room not heard of yet keeps the
        // number it came with.
        if (const auto heard = m_counts.find(room.roomId); heard != m_counts.end()) {
            room.roomNum = heard->second;
        }
        rows.push_back(RecentRow{std::move(room), std::move(logo)});
    }
    // Replaced only after the loop, which still searches the old rows for their heads.
    m_rows = std::move(rows);
}

void UserRoomController::viewWillAppear() {
    stateWillAppear();
    m_services.dva.trackCustomKeyValueEventBegin("最近访问", std::nullopt);
    holdKickOut();
    if (m_view != nullptr) {
        m_view->setTitle("最近访问");
    }
    // Comes before the requests below, so that their answers find this screen registered.
    listen();
    fillRows();
    // No rows here means only that the list may not have been answered yet, hence Loading. Empty
    // is set by onGetUserRooms alone.
    m_state = m_rows.empty() ? RecentState::Loading : RecentState::List;
    reload();
    refreshOnlineNum();
    m_countTimer.start();
    if (core::IRoomList* list = roomList()) {
        (void)list->getMineRoom();
    }
}

void UserRoomController::viewWillDisappear() {
    m_services.dva.trackCustomKeyValueEventEnd("最近访问", std::nullopt);
    m_services.session.unlisten(this);
    m_countTimer.stop();
    m_services.loop.cancelTimers(this);
}

// Asks for the counts of all rows in one request. Without rows, a room list or a profile it does
// nothing, and the timer's next turn tries again.
void UserRoomController::refreshOnlineNum() {
    core::IRoomList* list = roomList();
    if (m_rows.empty() || list == nullptr || list->getProfile() == nullptr) {
        return;
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        ids.push_back(row.info.roomId);
    }
    (void)list->getProfile()->batchQueryRoomOnlineCount(ids);
}

void UserRoomController::onGetUserRooms() {
    fillRows();
    m_state = m_rows.empty() ? RecentState::Empty : RecentState::List;
    reload();
}

void UserRoomController::onBatchQueryOnlines(const std::vector<core::TransferData>& counts) {
    if (counts.empty()) {
        return;
    }
    for (const auto& count : counts) {
        const std::uint32_t id = count.uintValueForKey("RoomId");
        // Kept even when no row has this room. If room 7 is heard with 120 people, a later
        // fillRows that brings room 7 in shows 120 at once.
        m_counts[id] = count.uintValueForKey("UserCount");
        for (auto& row : m_rows) {
            if (row.info.roomId == id) {
                row.info.roomNum = count.uintValueForKey("UserCount");
            }
        }
    }
    reload();
}

void UserRoomController::deleteRow(std::size_t row) {
    if (row >= m_rows.size()) {
        return;
    }
    // Copied out before the erase, which destroys the row that holds it.
    const std::uint32_t roomId = m_rows[row].info.roomId;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    if (core::IRoomList* list = roomList()) {
        (void)list->deleteMineRoom(roomId);
    }
    // Only the row goes: the empty note is the answer's, when the server's list has no rooms.
    reload();
}

void UserRoomController::didSelectRow(std::size_t row) {
    if (row >= m_rows.size()) {
        return;
    }
    const auto& room = m_rows[row].info;
    // The reference points into m_rows, so everything needed from the room is read before the
    // push. Were the rows refilled during it, a later read would dangle.
    const bool pinned = room.favor;
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    // Ids above 2147483647 travel as negative numbers with the same bits, 4294967295 as -1, so
    // whoever needs the id has to cast back.
    bundle.value = static_cast<std::int32_t>(room.roomId);
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    track(kEnterEvent, stats::IDva::Properties{{"enter_type", "最近访问"},
                                               {"uid", stats::eventUid(m_services.session.uin())}});
    track("最近访问点击习惯", stats::IDva::Properties{{"index", std::to_string(row)}});
    track("最近列表是否点击置顶", stats::IDva::Properties{{"is_up", pinned ? "置顶" : "非置顶"}});
    m_services.counters.reportEvent(kJoinCounterRecent);
}

// Loads a head on first demand, when a cell asks for it. A room whose logo stamp is 0 has nothing
// to load and gives a null handle. The room id passed last is the tag that comes back to
// onImageLoaded.
kit::PictureHandle UserRoomController::cellLogo(std::size_t row,
                                                std::weak_ptr<kit::AsyncImageCallback> interest) {
    if (row >= m_rows.size()) {
        return nullptr;
    }
    RecentRow& entry = m_rows[row];
    if (!entry.logo && entry.info.roomLogo != 0) {
        entry.logo = m_services.logos.loadRoomHead(entry.info.roomId, kListHeadSize, entry.info.roomLogo,
                                                   std::move(interest), entry.info.roomId);
    }
    return entry.logo;
}

void UserRoomController::onImageLoaded(const kit::PictureHandle& image, const std::any& tag) {
    // any_cast matches the exact type, so the tag has to be a std::uint32_t; any other tag is
    // ignored.
    const auto* id = std::any_cast<std::uint32_t>(&tag);
    if (id == nullptr) {
        return;
    }
    // Matched by room id and not by index, since rows can be deleted or reordered while the
    // picture loads.
    for (auto& row : m_rows) {
        if (row.info.roomId == *id) {
            row.logo = image;
        }
    }
    reload();
}

}  // namespace hall
