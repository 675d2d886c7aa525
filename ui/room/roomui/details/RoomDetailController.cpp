/*
 * Runs the room details without drawing them: it loads the recent sub-rooms, the pin state and the
 * room's head, answers the view's layout questions and carries out its taps. A tap on a recent row
 * goes through gotoSubRoom and joinSubRoom to the shared join object, whose outcome comes back to
 * finishJoining. m_joining bars a second join while one runs, and m_waitingJoin remembers the row
 * so that a wrong password can be asked for and tried again. The display is optional and is
 * checked before each use.
 */
#include "roomui/details/RoomDetailController.h"

#include <utility>

#include "roomui/members/RoomMemberController.h"
#include "roomui/tree/RoomTopoController.h"

namespace roomui {

namespace {
constexpr double kRecentRowTop = 68;
constexpr double kRecentRowHeight = 34;
constexpr double kRecentRowStride = 36;
}  // namespace

// With five rows the codes run 0, 1, 1, 1, 2. A single row is tested first, since it is both first
// and last.
std::int32_t getListCodec(std::size_t row, std::size_t count) {
    if (row == 0) {
        return count == 1 ? 3 : 0;
    }
    return row + 1 == count ? 2 : 1;
}

void showFavorLimit(kit::Dialogs& dialogs) {
    dialogs.showDialog("置顶房间已达上限", "置顶失败", "确定");
}

std::shared_ptr<RoomDetailController> RoomDetailController::create(Environment environment,
                                                                   RoomDetailArgument argument,
                                                                   RoomHeadLoader roomHeads) {
    // The constructor is private, which rules out make_shared. The join is made afterwards because
    // it needs the finished shared_ptr to the screen.
    auto screen = std::shared_ptr<RoomDetailController>(
        new RoomDetailController(environment, std::move(argument), std::move(roomHeads)));
    screen->m_join = makeSubRoomJoin(environment, screen);
    return screen;
}

RoomDetailController::RoomDetailController(Environment environment, RoomDetailArgument argument,
                                           RoomHeadLoader roomHeads)
    : m_env(environment), m_argument(std::move(argument)), m_roomHeads(std::move(roomHeads)) {}

void RoomDetailController::viewDidLoad() {
    m_isfavored = false;
    loadRecentSubrooms();
    loadHead();
}

void RoomDetailController::loadHead() {
    const core::RoomInfo& room = m_argument.mainRoom;
    // A stamp of 0 means the room has no head: there is nothing to fetch.
    if (m_logo || room.roomLogo == 0 || !m_roomHeads) {
        return;
    }
    // A cached head is stored at once; otherwise m_logo stays empty and onImageLoaded fills it
    // later. The weak callback lets the screen close during a download.
    m_logo = m_roomHeads(room.roomId, kHeadSize, room.roomLogo, weak_from_this(), {});
}

void RoomDetailController::onImageLoaded(const kit::PictureHandle& image, const std::any& /*tag*/) {
    // Bytes that did not decode leave the placeholder.
    if (!image) {
        return;
    }
    m_logo = image;
    if (m_display != nullptr) {
        m_display->setLogo(m_logo);
    }
}

void RoomDetailController::viewWillAppear() {
    if (m_display != nullptr) {
        m_display->setTitle(std::string(kDetailTitle));
    }
}

void RoomDetailController::back() {
    m_join->forget();
    m_env.navigator.pop(true);
}

// Rows are appended without clearing the old ones, so this must run once per screen. Later code
// relies on the row indexes staying fixed.
void RoomDetailController::loadRecentSubrooms() {
    const std::uint32_t mainId = m_argument.mainRoom.roomId;
    if (mainId != 0 && m_argument.enableSubrooms) {
        for (const auto& visited : m_env.subRooms.lastVisitSubRooms(mainId)) {
            m_recent.push_back({visited, false, std::nullopt});
        }
    }
    if (const auto* roomList = m_env.services.roomList()) {
        m_isfavored = roomList->isRoomKeeped(mainId);
    }
}

RoomDetailSectionLayout RoomDetailController::section(std::size_t index) const {
    switch (index) {
        case kBriefSection:
            return {75, 10, 4};
        case kFavorSection:
        case kMemberSection:
            return {44, 5, 4};
        default:
            // Five recent rows give 68 + 34 * 5 = 238.
            return {kRecentRowTop + kRecentRowHeight * static_cast<double>(m_recent.size()), 5, 0};
    }
}

// Row 0 starts at 68 and row 4 at 68 + 36 * 4 = 212, so row 4 ends at 246. The view draws from
// this same frame.
kit::Rect RoomDetailController::recentRowFrame(std::size_t index) {
    return {10, kRecentRowTop + kRecentRowStride * static_cast<double>(index), 300, kRecentRowHeight};
}

bool RoomDetailController::doFavor() {
    // With 19 pinned rooms one more is accepted; with 20 the pin is refused, and the switch the
    // user has already moved is set back.
    if (m_env.subRooms.favorRoomCount() >= kMaxFavorRooms) {
        showFavorLimit(m_env.dialogs);
        if (m_display != nullptr) {
            m_display->setFavorSwitch(false);
        }
        return false;
    }
    m_isfavored = true;
    m_env.subRooms.setRoomFavor(m_argument.mainRoom.roomId, true);
    return true;
}

void RoomDetailController::undoFavor() {
    m_isfavored = false;
    m_env.subRooms.setRoomFavor(m_argument.mainRoom.roomId, false);
}

void RoomDetailController::selectSection(std::size_t index) {
    if (index != kMemberSection) {
        return;
    }
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent("查看成员列表", std::nullopt);
    }
    m_env.navigator.push<MemberRoute>();
}

bool RoomDetailController::isCurrent(std::size_t index) const {
    if (index >= m_recent.size()) {
        return false;
    }
    // The newest visit is not always where the user is: a move into the room's lobby records no
    // visit (its properties are the main room's), so the room itself says which row it is.
    if (const auto* room = m_env.services.room()) {
        // Ids are compared rather than positions, so no row is marked when the user's sub-room is
        // not among the recent ones.
        return m_recent[index].info.roomId == room->subRoomId();
    }
    return index == 0;
}

void RoomDetailController::gotoSubRoomsDetail() {
    const auto* room = m_env.services.room();
    // The directory opens at the sub-room the live room reports, then at the newest visit, and at
    // 0 when neither is known.
    const std::uint32_t current = room != nullptr    ? room->subRoomId()
                                  : m_recent.empty() ? 0
                                                     : m_recent.front().info.roomId;
    m_env.navigator.push(RoomTopoRoute{{m_argument.mainRoom, m_argument.roomController, current}});
}

void RoomDetailController::gotoSubRoom(std::size_t index) {
    if (m_joining || index >= m_recent.size() || isCurrent(index)) {
        return;
    }
    m_joining = true;
    m_env.dialogs.showWaiting();
    joinSubRoom(index);
}

// Shared by the first try and the password retry. Callers must pass a valid index, as it is not
// checked here. The row is remembered before the start, so an outcome can find it however soon it
// comes.
void RoomDetailController::joinSubRoom(std::size_t index) {
    m_waitingJoin = index;
    m_joining = true;
    const RecentSubRoom& target = m_recent[index];
    (void)m_join->start(target.info.roomId, m_argument.mainRoom, target.password.value_or(""));
}

void RoomDetailController::askForPassword() {
    presentAskPassword(m_env.navigator, std::static_pointer_cast<AskPasswordDelegate>(shared_from_this()));
}

void RoomDetailController::onAcceptPassword(const std::string& password) {
    // A password counts only after a refused join has left its row waiting and no other join is
    // running. It stays with the row for later taps until it is refused.
    if (!m_waitingJoin || m_joining) {
        return;
    }
    m_recent[*m_waitingJoin].password = password;
    m_joining = true;
    m_env.dialogs.showWaiting();
    joinSubRoom(*m_waitingJoin);
}

// An outcome marked late leaves the waiting state alone, because a newer join may own it. A late
// success still completes the move, while a late failure is dropped without a message.
void RoomDetailController::finishJoining(const SubRoomJoin::Outcome& outcome) {
    if (!outcome.late) {
        m_env.dialogs.hideWaiting();
        m_joining = false;
    }
    if (outcome.result == 0) {
        m_waitingJoin.reset();
        completeSubRoomMove(m_argument.roomController, m_env.navigator);
        return;
    }
    if (outcome.late) {
        return;
    }
    // The row stays in m_waitingJoin here, unlike after other failures, so that onAcceptPassword
    // knows what to join again.
    if (outcome.cause == kWrongPasswordCause && m_waitingJoin) {
        RecentSubRoom& target = m_recent[*m_waitingJoin];
        target.locked = true;
        target.password.reset();
        std::weak_ptr<RoomDetailController> weak = weak_from_this();
        // The dialog opens in a later loop turn, after this outcome has been handled, and not at
        // all if the screen has gone by then.
        m_env.loop.post([weak] {
            if (auto self = weak.lock()) {
                self->askForPassword();
            }
        });
        return;
    }
    m_env.dialogs.showToast(outcome.cause, kToastSeconds);
    m_waitingJoin.reset();
}

}  // namespace roomui
