#pragma once
// The move into a sub-room that the details and the tree share. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/RoomDirectory.h"
#include "core/TransferData.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "roomui/common/RoomServices.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

// One move into a sub-room: the join, then the property and state queries, all under one 5.0-s
// time-out so that the waiting overlay never stays for ever. The time-out ends the wait, but the
// server may still move the user: a success that arrives after it completes the move and reports
// success a second time. Main loop only; made shared because the services hold it weakly.
class SubRoomJoin final : public std::enable_shared_from_this<SubRoomJoin>,
                          public core::JoinDelegate,
                          public core::RoomListListener,
                          public room::SpeakModeDelegate {
public:
    struct Outcome {
        std::int32_t result = 0;
        std::string cause;
        std::uint32_t subRoomId = 0;
        // The time-out had already been reported for this move.
        bool late = false;
    };
    using Finished = std::function<void(const Outcome&)>;
    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SubRoomServices& subRooms;
        const platform::WallClock& wallClock;
    };

    [[nodiscard]] static std::shared_ptr<SubRoomJoin> create(Environment environment, Finished finished);
    ~SubRoomJoin() override;
    SubRoomJoin(const SubRoomJoin&) = delete;
    SubRoomJoin& operator=(const SubRoomJoin&) = delete;

    // Starts a move; refused while one is under way.
    bool start(std::uint32_t subRoomId, const core::RoomInfo& mainRoom, const std::string& password);
    [[nodiscard]] bool joining() const { return m_stage == Stage::Joining; }
    // Forgets a move given up by its time-out, so that a late answer changes nothing.
    void forget();

    void onJoinRoom(int result, const std::optional<std::string>& errInfo) override;
    void onQueryRoomInfo(const core::TransferData& info) override;
    void onQuerySpeakMode(std::int32_t micMode) override;
    void onJoinTimeOut();

private:
    enum class Stage { Idle, Joining, Late };
    SubRoomJoin(Environment environment, Finished finished);
    void finish(std::int32_t result, std::string cause);
    void report(Outcome outcome);
    void stopListening();

    Environment m_env;
    Finished m_finished;
    Stage m_stage = Stage::Idle;
    bool m_joined = false;
    bool m_listening = false;
    std::uint32_t m_target = 0;
    core::RoomInfo m_mainRoom;
};

// The move of a screen, which hears its outcome while it lives.
template <class Screen>
[[nodiscard]] std::shared_ptr<SubRoomJoin> makeSubRoomJoin(const SubRoomScreenEnvironment& environment,
                                                           const std::shared_ptr<Screen>& screen) {
    std::weak_ptr<Screen> weak = screen;
    return SubRoomJoin::create(
        {environment.loop, environment.services, environment.subRooms, environment.wallClock},
        [weak](const SubRoomJoin::Outcome& outcome) {
            if (auto self = weak.lock()) {
                self->finishJoining(outcome);
            }
        });
}

}  // namespace roomui
