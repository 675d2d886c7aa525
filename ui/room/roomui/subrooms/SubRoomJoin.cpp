/*
 * Runs a move into a sub-room as a small state machine over asynchronous replies. Starting it
 * sends the join and arms a timer; a successful join then sends the property and state queries.
 * Property replies are applied to the room as they come, while the state reply is what completes
 * the move. A time-out reports failure but keeps the stage open for a late success, which is
 * reported again and marked late. Outcomes are posted through the loop rather than delivered
 * inside a callback.
 */
#include <chrono>
#include <utility>
#include <vector>

#include "core/RVXBuffer.h"
#include "roomui/subrooms/SubRoomJoin.h"

namespace roomui {

namespace {
constexpr std::string_view kTimeoutTimer = "subRoomJoinTimeOut";
}  // namespace

std::shared_ptr<SubRoomJoin> SubRoomJoin::create(Environment environment, Finished finished) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required because the weak references handed out later come from it.
    return std::shared_ptr<SubRoomJoin>(new SubRoomJoin(environment, std::move(finished)));
}

SubRoomJoin::SubRoomJoin(Environment environment, Finished finished)
    : m_env(environment), m_finished(std::move(finished)) {}

SubRoomJoin::~SubRoomJoin() {
    m_env.loop.cancelTimers(this);
    if (m_listening) {
        if (auto* roomList = m_env.services.roomList()) {
            roomList->removeListener(this);
        }
    }
}

bool SubRoomJoin::start(std::uint32_t subRoomId, const core::RoomInfo& mainRoom,
                        const std::string& password) {
    // Only a running move refuses a new one; after a time-out a new start is accepted and replaces
    // the target.
    if (m_stage == Stage::Joining) {
        return false;
    }
    m_stage = Stage::Joining;
    m_joined = false;
    m_target = subRoomId;
    m_mainRoom = mainRoom;
    m_env.subRooms.joinSubRoom(subRoomId, mainRoom.roomId, password, weak_from_this());
    m_env.loop.cancelTimers(this, kTimeoutTimer);
    // The timer holds the object weakly, so a pending time-out does not prolong its life.
    std::weak_ptr<SubRoomJoin> weak = weak_from_this();
    m_env.loop.startTimer(kSubRoomJoinTimeout,
                          [weak] {
                              if (auto self = weak.lock()) {
                                  self->onJoinTimeOut();
                              }
                          },
                          {this, std::string(kTimeoutTimer)});
    return true;
}

void SubRoomJoin::forget() {
    // A move still in progress is left untouched. Once the stage is Idle, the reply handlers
    // return at their first check.
    if (m_stage == Stage::Late) {
        m_stage = Stage::Idle;
        stopListening();
    }
}

void SubRoomJoin::onJoinRoom(int result, const std::optional<std::string>& errInfo) {
    // After a successful join, a repeated answer is ignored, so the queries go out once per move.
    if (m_stage == Stage::Idle || m_joined) {
        return;
    }
    if (result != 0) {
        if (m_stage == Stage::Late) {
            // The time-out already told the user; the failed move leaves nothing to do.
            m_stage = Stage::Idle;
            return;
        }
        finish(result, errInfo && !errInfo->empty() ? *errInfo : std::string(kJoinFailedCause));
        return;
    }
    // Set before the queries are sent, because both reply handlers reject anything that arrives
    // while it is false.
    m_joined = true;
    auto* room = m_env.services.room();
    // Without a room no query can be sent; if the move is still in its Joining stage, the running
    // timer ends the wait.
    if (room == nullptr) {
        return;
    }
    room->setMainRoomInfo(m_mainRoom);
    if (auto* roomList = m_env.services.roomList()) {
        // The flag prevents a second registration when the listener is still in place from an
        // earlier move.
        if (!m_listening) {
            roomList->addListener(shared_from_this());
            m_listening = true;
        }
        roomList->queryRoomInfo(room->subRoomId(), std::vector<std::uint8_t>(kSubRoomPropertyIds.begin(),
                                                                             kSubRoomPropertyIds.end()));
    }
    room->queryRoomState(m_target, weak_from_this());
}

void SubRoomJoin::onQueryRoomInfo(const core::TransferData& info) {
    if (m_stage == Stage::Idle || !m_joined || info.intValueForKey("result") != 0) {
        return;
    }
    const std::uint32_t roomId = info.uintValueForKey("RoomId");
    // Replies for other rooms are dropped. With main room 200 and target 205, a reply for 200 or
    // 301 changes nothing and one for 205 is applied.
    if (roomId == m_mainRoom.roomId || roomId != m_target) {
        return;
    }
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    applySubRoomProperties(*room, info, static_cast<std::uint32_t>(m_env.wallClock.unixSeconds()),
                           m_env.services.database());
}

void SubRoomJoin::onQuerySpeakMode(std::int32_t /*micMode*/) {
    if (m_stage == Stage::Idle || !m_joined) {
        return;
    }
    // The state reply ends the move whether or not the properties have arrived.
    finish(0, {});
}

void SubRoomJoin::onJoinTimeOut() {
    if (m_stage != Stage::Joining) {
        return;
    }
    // The overlay goes, but the move stays awaited without it: the server may still move the user.
    m_stage = Stage::Late;
    report({kJoinTimeoutResult, std::string(kJoinTimeoutCause), m_target, false});
    if (auto* roomList = m_env.services.roomList()) {
        roomList->enterRoomResult(-1, std::string(kJoinTimeoutCause), 0);
    }
}

void SubRoomJoin::finish(std::int32_t result, std::string cause) {
    // Read before the stage is reset below, otherwise a late success would look like an ordinary
    // one.
    const bool late = m_stage == Stage::Late;
    m_env.loop.cancelTimers(this, kTimeoutTimer);
    m_stage = Stage::Idle;
    stopListening();
    report({result, std::move(cause), m_target, late});
}

void SubRoomJoin::report(Outcome outcome) {
    // The screens act on the result outside the service's callback.
    std::weak_ptr<SubRoomJoin> weak = weak_from_this();
    // The outcome is copied into the task with its own target, so a move started before the task
    // runs cannot alter it. If the object is gone by then, nothing is called.
    m_env.loop.post([weak, outcome = std::move(outcome)] {
        if (auto self = weak.lock(); self && self->m_finished) {
            self->m_finished(outcome);
        }
    });
}

void SubRoomJoin::stopListening() {
    if (!m_listening) {
        return;
    }
    m_listening = false;
    if (auto* roomList = m_env.services.roomList()) {
        roomList->removeListener(this);
    }
}

}  // namespace roomui
