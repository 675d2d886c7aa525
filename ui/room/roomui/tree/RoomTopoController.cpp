/*
 * Builds a two-level room tree from paged directory replies and moves the user into a chosen room.
 * Pages gather in m_waitingAddRooms, and after the last one addTopoInfos turns them into m_rows,
 * the flat list of visible rows; children of a closed row live only in their parent node. Rights
 * and online counts arrive later and are written into the same shared nodes. A tap runs from
 * select through gotoRoom and perhaps the password dialog to joinSubRoom, and ends in
 * finishJoining. Replies come through the listeners, so those are registered before the first
 * query.
 */
#include "roomui/tree/RoomTopoController.h"

#include <algorithm>
#include <utility>

namespace roomui {

namespace {

constexpr std::int32_t kFirstRank = 2;
constexpr std::int32_t kSecondRank = 3;
// A mask, not a bit index: flags 2, 3 and 6 match it, 1 and 4 do not.
constexpr std::uint32_t kTouristBanBit = 2;
constexpr std::int32_t kTourist = 0;
// Types above this one enter any sub-room without being asked.
constexpr std::int32_t kFreeEntryAbove = 2;
// A main-room type above this one counts in every sub-room whose own type is not known.
constexpr std::int32_t kMainRoomRightsAbove = 7;

// Depth comes first because addTopoInfos can attach a child only when its parent already has a
// row. Order and then parent id settle the rest.
bool sortsBefore(const RoomTopoController::Node& a, const RoomTopoController::Node& b) {
    if (a->depth != b->depth) {
        return a->depth < b->depth;
    }
    if (a->order != b->order) {
        return a->order < b->order;
    }
    return a->parentRoomId < b->parentRoomId;
}

// Returns a reference, so a node without children needs the static empty list, which outlives the
// call.
const std::vector<RoomTopoController::Node>& childrenOf(const RoomTopoController::Node& node) {
    static const std::vector<RoomTopoController::Node> none;
    return node->rooms() ? *node->rooms() : none;
}

}  // namespace

// The join is made in a second step because it needs the finished screen's shared pointer, which
// does not exist inside the constructor.
std::shared_ptr<RoomTopoController> RoomTopoController::create(Environment environment,
                                                               RoomTopoArgument argument) {
    auto screen =
        std::shared_ptr<RoomTopoController>(new RoomTopoController(environment, std::move(argument)));
    screen->m_join = makeSubRoomJoin(environment, screen);
    return screen;
}

RoomTopoController::RoomTopoController(Environment environment, RoomTopoArgument argument)
    : m_env(environment), m_argument(std::move(argument)) {
    m_rows.reserve(100);
}

// Covers a screen that goes away while still registered, without back() or the drag gesture.
RoomTopoController::~RoomTopoController() {
    m_env.loop.cancelTimers(this);
    if (m_registered) {
        if (auto* roomList = m_env.services.roomList()) {
            roomList->removeListener(this);
        }
        m_env.subRooms.removeRoomEventListener(this);
    }
}

void RoomTopoController::viewWillAppear() {
    if (m_display != nullptr) {
        m_display->setTitle(std::string(kTopoTitle));
    }
    registerDelegates();
    const auto* room = m_env.services.room();
    const std::int32_t mode = room != nullptr ? room->mode() : 0;
    // Decided before the query is sent, because addTopoInfos reads it when the last page arrives.
    m_autoOpen = mode == 1 || mode == 8;
    // m_loaded starts true and means the first load is still due. Later appearances register again
    // but keep the existing rows.
    if (m_loaded) {
        updateTopos(false);
        m_loaded = false;
    }
}

void RoomTopoController::registerDelegates() {
    if (m_registered) {
        return;
    }
    // The flag makes repeated calls harmless, so each appearance may register and each way out may
    // unregister. Registering uses shared_from_this, so it cannot move into the constructor.
    m_registered = true;
    if (auto* roomList = m_env.services.roomList()) {
        roomList->addListener(shared_from_this());
    }
    m_env.subRooms.addRoomEventListener(shared_from_this());
}

void RoomTopoController::unregisterDelegates() {
    if (!m_registered) {
        return;
    }
    m_registered = false;
    if (auto* roomList = m_env.services.roomList()) {
        roomList->removeListener(this);
    }
    m_env.subRooms.removeRoomEventListener(this);
}

void RoomTopoController::back() {
    // Unregistering comes first, and nothing of this object is used after the pop.
    unregisterDelegates();
    m_env.navigator.pop(true);
}

void RoomTopoController::OnPrePopFromNav() {
    unregisterDelegates();
}

// A first page is asked for by timestamp with an empty cursor; a following page sends timestamp 0
// and the cursor, m_nextRoomId and m_seq, from the previous reply.
void RoomTopoController::updateTopos(bool nextPage) {
    const std::uint32_t mainId = m_argument.mainRoom.roomId;
    if (nextPage) {
        m_env.subRooms.queryTopoInfo(mainId, 0, m_nextRoomId, m_seq);
    } else {
        m_env.subRooms.queryTopoInfo(mainId, m_timestamp, 0, 0);
    }
}

void RoomTopoController::onQueryTopos(const core::TransferData& topos) {
    const std::uint32_t roomId = topos.uintValueForKey("roomid");
    if (roomId == 0 || roomId != m_argument.mainRoom.roomId) {
        return;
    }
    m_timestamp = topos.uintValueForKey("timestamp");
    m_nextRoomId = topos.uintValueForKey("next");
    m_seq = topos.uintValueForKey("seq");
    const auto* entries = topos.valueForKeyAs<std::vector<core::TransferData>>("rooms");
    if (entries == nullptr) {
        return;
    }
    // The list outlives a single reply so that the pages add up; it is emptied only after the last
    // one.
    if (!m_waitingAddRooms) {
        m_waitingAddRooms.emplace();
    }
    for (const auto& entry : *entries) {
        const std::uint32_t parent = entry.uintValueForKey("parent");
        if (parent == 0) {
            continue;
        }
        auto node = std::make_shared<room::RoomTopoInfo>();
        node->roomId = entry.uintValueForKey("roomid");
        node->parentRoomId = parent;
        // A room directly under the main room gets depth 2; a room with another parent gets 3, so
        // the tree has no deeper level.
        node->depth = parent == roomId ? kFirstRank : kSecondRank;
        if (const auto* name = entry.valueForKeyAs<std::string>("name")) {
            node->name = *name;
        }
        node->setFlag(entry.uintValueForKey("flag"));
        node->order = entry.uintValueForKey("order");
        m_waitingAddRooms->push_back(std::move(node));
    }
    // The whole list is sorted again for each page, since a later page may hold rooms that belong
    // before earlier ones. Rooms that compare equal keep their arrival order.
    std::stable_sort(m_waitingAddRooms->begin(), m_waitingAddRooms->end(), sortsBefore);
    if (m_nextRoomId != 0) {
        updateTopos(true);
        return;
    }
    const std::vector<Node> sorted = std::move(*m_waitingAddRooms);
    m_waitingAddRooms.reset();
    addTopoInfos(sorted);
    std::weak_ptr<RoomTopoController> weak = weak_from_this();
    // Rights are asked for in a later turn of the loop, when the rows exist for the types to land
    // on. The weak pointer keeps the queued task from extending the screen's life.
    m_env.loop.post([weak] {
        if (auto self = weak.lock()) {
            self->loadUserType();
        }
    });
}

// Expects the list in sortsBefore order. With room 10 under the main room, 11 under 10 and 12
// under an unlisted 99, the rows are 10 and 12, and 11 becomes a child of 10. Auto-open then gives
// 10, 11, 12.
void RoomTopoController::addTopoInfos(const std::vector<Node>& sorted) {
    for (const auto& node : sorted) {
        Node parent = node->depth != kFirstRank ? findParentById(node->parentRoomId) : nullptr;
        if (parent) {
            parent->addChild(node);
        } else {
            m_rows.push_back(node);
        }
    }
    if (m_autoOpen) {
        // The loop walks a copy because inserting into m_rows invalidates its iterators, and each
        // insertion shifts later rows, so the position is looked up anew.
        const std::vector<Node> copy = m_rows;
        for (const auto& row : copy) {
            if (!row->rooms()) {
                continue;
            }
            row->opened = true;
            auto at = std::find(m_rows.begin(), m_rows.end(), row);
            m_rows.insert(at + 1, row->rooms()->begin(), row->rooms()->end());
        }
    }
    reload();
    refreshOnlines();
}

void RoomTopoController::toggle(std::size_t row) {
    if (row >= m_rows.size()) {
        return;
    }
    // Held by value: the children reference below points into this node, and m_rows is changed
    // while it is in use.
    Node node = m_rows[row];
    node->opened = !node->opened;
    const auto& children = childrenOf(node);
    if (!node->opened) {
        if (!children.empty()) {
            // Closing removes the children by identity, so it does not depend on them standing
            // directly below the parent.
            std::erase_if(m_rows, [&](const Node& shown) {
                return std::find(children.begin(), children.end(), shown) != children.end();
            });
            reload();
        }
        return;
    }
    if (!children.empty()) {
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(row) + 1, children.begin(),
                      children.end());
        reload();
    }
    refreshOnlines();
}

void RoomTopoController::loadUserType() {
    if (m_env.services.roomList() != nullptr) {
        m_env.subRooms.queryAdminRightsInRoom(m_argument.mainRoom.roomId);
    }
}

void RoomTopoController::onQueryAdminRights(const core::TransferData& rights) {
    // Result 1, another main room or an empty count leaves the known types as they are.
    if (rights.intValueForKey("result") == 1 ||
        rights.uintValueForKey("MainRoomId") != m_argument.mainRoom.roomId ||
        rights.intValueForKey("count") <= 0) {
        return;
    }
    const auto* entries = rights.valueForKeyAs<std::vector<core::TransferData>>("rights");
    if (entries == nullptr) {
        return;
    }
    for (const auto& entry : *entries) {
        const std::uint32_t roomId = entry.uintValueForKey("RoomId");
        const std::int32_t type = entry.intValueForKey("UserType");
        if (roomId == m_argument.mainRoom.roomId) {
            m_mainRoomUserType = type;
        } else if (Node node = findById(roomId)) {
            node->userType = type;
        }
    }
}

void RoomTopoController::refreshOnlines() {
    if (m_rows.empty()) {
        return;
    }
    // The time is taken from the last successful reply, not from the request, so a failed query
    // does not start the wait. After a reply at second 1000 the next query goes out from 1060 on.
    if (m_env.wallClock.unixSeconds() - m_lastRefreshOnlines < kOnlinesRefreshSeconds) {
        return;
    }
    if (auto* room = m_env.services.room()) {
        room->querySubRoomsOnlineCount();
    }
}

void RoomTopoController::onQuerySubRoomsOnlines(const core::TransferData& counts) {
    if (counts.intValueForKey("result") != 0) {
        return;
    }
    m_lastRefreshOnlines = m_env.wallClock.unixSeconds();
    const std::int32_t count = counts.intValueForKey("count");
    const auto* members = counts.valueForKeyAs<std::vector<core::TransferData>>("members");
    if (count < 1 || members == nullptr) {
        return;
    }
    bool changed = false;
    // The list may be shorter than the announced count, so the smaller of the two bounds the loop.
    const std::size_t used = std::min(members->size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < used; ++i) {
        const std::uint32_t roomId = (*members)[i].uintValueForKey("RoomId");
        const std::uint32_t users = (*members)[i].uintValueForKey("UserCount");
        if (!findById(roomId)) {
            continue;
        }
        // A first report counts as a change even when it is 0; after that only a different number
        // causes a recount and redraw.
        auto [at, added] = m_reportedOnlines.try_emplace(roomId, users);
        if (added || at->second != users) {
            at->second = users;
            changed = true;
        }
    }
    if (changed) {
        recountOnlines();
        reload();
    }
}

void RoomTopoController::recountOnlines() {
    const auto reported = [this](const Node& node) {
        const auto at = m_reportedOnlines.find(node->roomId);
        return at != m_reportedOnlines.end() ? at->second : 0U;
    };
    for (const auto& row : m_rows) {
        // A visible child is skipped here because its parent's turn fills it in. A parent
        // reporting 5 with children at 3 and 2 shows 10, whether it is open or closed.
        if (row->depth != kFirstRank && findParentById(row->parentRoomId)) {
            continue;
        }
        std::uint32_t shown = reported(row);
        for (const auto& child : childrenOf(row)) {
            child->onlines = reported(child);
            shown += child->onlines;
        }
        row->onlines = shown;
    }
}

// No reload is needed, as cell() does not show the type; it takes effect at the next tap.
void RoomTopoController::onMemberInfoChanged(const core::TransferData& info) {
    const std::uint32_t roomId = info.uintValueForKey("RoomId");
    const std::int32_t type = info.intValueForKey("UserType");
    if (roomId == m_argument.mainRoom.roomId) {
        m_mainRoomUserType = type;
    } else if (Node node = findById(roomId)) {
        node->userType = type;
    }
}

void RoomTopoController::onRoomInfoChanged(const core::TransferData& info) {
    if (Node node = findById(info.uintValueForKey("RoomId"))) {
        // An update may carry only some fields, and a missing key keeps the old value.
        if (info.hasValueForKey("Flag")) {
            node->setFlag(info.uintValueForKey("Flag"));
        }
        if (const auto* name = info.valueForKeyAs<std::string>("Name")) {
            node->name = *name;
        }
    }
    reload();
}

// Looks into the children as well, because those of a closed row are not in m_rows but still
// receive types, names and counts.
RoomTopoController::Node RoomTopoController::findById(std::uint32_t roomId) const {
    for (const auto& row : m_rows) {
        if (row->roomId == roomId) {
            return row;
        }
        if (row->depth == kFirstRank) {
            for (const auto& child : childrenOf(row)) {
                if (child->roomId == roomId) {
                    return child;
                }
            }
        }
    }
    return nullptr;
}

RoomTopoController::Node RoomTopoController::findParentById(std::uint32_t roomId) const {
    for (const auto& row : m_rows) {
        if (row->roomId == roomId && row->depth == kFirstRank) {
            return row;
        }
    }
    return nullptr;
}

// The room's own type wins, then a main-room type of 8 or more, then the parent's own type; -1
// means not known. With main type 8 an unknown room yields 8, with main type 5 a second-level room
// yields its parent's type.
std::int32_t RoomTopoController::getUserTypeInRoom(const Node& node) const {
    if (node->userType != -1) {
        return node->userType;
    }
    if (m_mainRoomUserType > kMainRoomRightsAbove) {
        return m_mainRoomUserType;
    }
    if (node->depth == kFirstRank) {
        return -1;
    }
    const Node parent = findParentById(node->parentRoomId);
    return parent ? parent->userType : -1;
}

TopoCellLook RoomTopoController::cell(std::size_t row) const {
    TopoCellLook look;
    if (row >= m_rows.size()) {
        return look;
    }
    const Node& node = m_rows[row];
    look.leaf = node->isLeaf();
    look.name = node->name.value_or("");
    look.online = std::to_string(node->onlines) + "人";
    look.locked = node->locked();
    look.opened = node->opened;
    look.focused = node->roomId == m_argument.currentRoomId;
    // The image is set exactly when the row is not a leaf, and the view relies on that when it
    // reads the optional.
    if (!look.leaf) {
        look.toggleImage = node->opened ? "topo_root_down" : "topo_root_up";
    }
    look.background = look.focused ? "topo_cell_bg_current" : "topo_cell_bg";
    look.roomId = node->roomId;
    look.depth = node->depth;
    return look;
}

void RoomTopoController::select(std::size_t row) {
    if (row < m_rows.size()) {
        gotoRoom(m_rows[row]);
    }
}

// The order of the checks is the entry rule: the current room or a running join ends it, type 3
// and above joins before the ban and lock are looked at, and type 0 is refused where the ban flag
// is set. Only then does a lock lead to the password dialog.
void RoomTopoController::gotoRoom(const Node& node) {
    if (node->roomId == m_argument.currentRoomId || joining()) {
        return;
    }
    const std::int32_t type = getUserTypeInRoom(node);
    if (type > kFreeEntryAbove) {
        m_waitingJoinRoom = node;
        joinSubRoom(node);
        return;
    }
    if ((node->flag() & kTouristBanBit) != 0 && type == kTourist) {
        kit::ConfirmDialogRequest request;
        request.message = std::string(kTouristRefusal);
        request.confirmTitle = "确定";
        m_env.dialogs.showModel(std::move(request), {});
        return;
    }
    // Remembered before the dialog opens, because onAcceptPassword receives only the text and
    // takes the room from here.
    m_waitingJoinRoom = node;
    if (node->locked()) {
        askForPassword();
    } else {
        joinSubRoom(node);
    }
}

void RoomTopoController::askForPassword() {
    presentAskPassword(m_env.navigator, std::static_pointer_cast<AskPasswordDelegate>(shared_from_this()));
}

void RoomTopoController::onAcceptPassword(const std::string& password) {
    if (!m_waitingJoinRoom || joining()) {
        return;
    }
    // The password travels on the node, where joinSubRoom picks it up.
    m_waitingJoinRoom->password = password;
    joinSubRoom(m_waitingJoinRoom);
}

void RoomTopoController::joinSubRoom(const Node& node) {
    // When the join does not start, no waiting sign is shown that finishJoining would have to
    // hide, and no join path is reported.
    if (!m_join->start(node->roomId, m_argument.mainRoom, node->password.value_or(""))) {
        return;
    }
    m_env.dialogs.showWaiting();
    m_env.subRooms.reportJoinPath(kTopoJoinPath);
}

// An outcome can arrive twice for one move. A time-out hides the waiting sign, shows the toast and
// forgets the room; a late success then still completes the move, while a late failure passes
// silently.
void RoomTopoController::finishJoining(const SubRoomJoin::Outcome& outcome) {
    if (!outcome.late) {
        m_env.dialogs.hideWaiting();
    }
    if (outcome.result == 0) {
        m_waitingJoinRoom.reset();
        unregisterDelegates();
        completeSubRoomMove(m_argument.roomController, m_env.navigator);
        return;
    }
    if (outcome.late) {
        return;
    }
    // Must run before the room is forgotten below, or the wrong password would stay on the node
    // for the next join.
    if (outcome.cause == kWrongPasswordCause && m_waitingJoinRoom) {
        m_waitingJoinRoom->password.reset();
    }
    m_env.dialogs.showToast(outcome.cause, kToastSeconds);
    // A time-out keeps the move awaited in the join, which acts on a late success by itself.
    m_waitingJoinRoom.reset();
}

// The display is null before a view attaches and after it is destroyed, while replies may still
// arrive.
void RoomTopoController::reload() {
    if (m_display != nullptr) {
        m_display->reloadData();
    }
}

}  // namespace roomui
