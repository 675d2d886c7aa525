/*
 * Fills the panel's texts and picture from the room service's main room and turns taps into going
 * back, leaving or closing. viewWillAppear keeps a copy of the room's record, which rejoinRoom
 * reads and viewDidDisappear clears, so rejoining has to come before removal. The completion and
 * exit blocks are posted to the loop, not called in place, and each is given up as it is posted.
 */
#include "roomui/current/ActiveController.h"

#include <optional>
#include <utility>
#include <vector>

#include "hall/HallRoutes.h"
#include "room/RoomRecords.h"
#include "roomui/current/CurrentRoomParts.h"
#include "stats/RVDva.h"

namespace roomui {

ActiveController::ActiveController(CurrentRoomEnvironment environment) : m_env(std::move(environment)) {}

ActiveController::~ActiveController() {
    m_life.end();
}

void ActiveController::viewWillAppear() {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return;
    }
    m_mainRoomInfo = room->mainRoomInfo();
    m_name = m_mainRoomInfo.name.value_or("");
    const auto& shortId = m_mainRoomInfo.shortId;
    // An absent or empty short id falls back to the numeric one, so room 1234 without a short id
    // shows "1234".
    m_id = shortId && !shortId->empty() ? *shortId : std::to_string(m_mainRoomInfo.roomId);
    m_onlines = std::to_string(m_mainRoomInfo.roomNum) + "人";
    // The head is asked for only while there is none, and the loader is handed a weak reference to
    // the panel.
    if (!m_logo && m_mainRoomInfo.roomLogo != 0 && m_env.roomHeads) {
        m_logo =
            m_env.roomHeads(m_mainRoomInfo.roomId, kHeadSize, m_mainRoomInfo.roomLogo, weak_from_this(), {});
    }
}

void ActiveController::viewDidDisappear() {
    m_mainRoomInfo = {};
}

void ActiveController::onImageLoaded(const kit::PictureHandle& image, const std::any& /*tag*/) {
    m_logo = image;
    if (m_logoArrived) {
        m_logoArrived();
    }
}

void ActiveController::tapOutside() {
    removeFromParentViewController();
}

void ActiveController::tapBody() {
    // Removal clears m_mainRoomInfo, so doing it first would lose the room id that the route
    // carries.
    rejoinRoom();
    removeFromParentViewController();
}

void ActiveController::rejoinRoom() {
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    bundle.value = static_cast<std::int32_t>(m_mainRoomInfo.roomId);
    const std::uint32_t uin = m_env.services.account() != nullptr ? m_env.services.account()->uin() : 0;
    trackCurrentRoom(m_env.services, "进房方式",
                     std::vector<std::pair<std::string, std::string>>{{"enter_type", "快捷方式"},
                                                                      {"uid", stats::eventUid(uin)}});
    trackCurrentRoom(m_env.services, "快捷进入房间");
    // The room is joined already: the room screen only shows it.
    m_env.navigator.push(hall::RoomRoute{std::move(bundle)});
}

void ActiveController::exitRoom() {
    trackCurrentRoom(m_env.services, "快捷退出房间");
    if (auto* roomList = m_env.services.roomList()) {
        roomList->exitMainRoom();
    }
}

void ActiveController::onClick() {
    exitRoom();
    removeFromParentViewController();
    if (m_exit) {
        // Posted after the completion block, which the removal above has queued.
        m_env.loop.post(std::exchange(m_exit, {}));
    }
}

void ActiveController::removeFromParentViewController() {
    if (m_removed) {
        return;
    }
    m_removed = true;
    viewDidDisappear();
    if (m_completion) {
        m_env.loop.post(std::exchange(m_completion, {}));
    }
}

}  // namespace roomui
