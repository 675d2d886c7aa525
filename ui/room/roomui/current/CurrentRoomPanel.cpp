/*
 * Holds the panel and the controller that decides when it and the button are there. The controller
 * builds a fresh panel for each showing and gives it blocks that hold both objects weakly; the
 * panel reads the room, acts on taps and reports closing and leaving through posted blocks. The
 * panel can close itself or be closed by the controller, and both ways go through
 * removeFromParentViewController. The controller changes its state first and tells the observers
 * last.
 */
#include "roomui/current/CurrentRoomPanel.h"

#include <optional>
#include <utility>
#include <vector>

#include "hall/HallRoutes.h"
#include "room/RoomRecords.h"

namespace roomui {

namespace {

void track(InterfaceManagerPort& services, const std::string& event,
           std::optional<std::vector<std::pair<std::string, std::string>>> properties = std::nullopt) {
    // Without a statistics service the event is dropped.
    if (auto* dva = services.dva()) {
        dva->trackCustomKeyValueEvent(event, properties);
    }
}

}  // namespace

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
    m_id = shortId && !shortId->empty() ? *shortId : std::to_string(m_mainRoomInfo.roomId);
    m_onlines = std::to_string(m_mainRoomInfo.roomNum) + "人";
    // A picture already held is kept. weak_from_this gives an empty pointer unless a shared_ptr
    // owns the panel, and then no late picture could reach it.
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
    // The route is built from m_mainRoomInfo, which the removal resets.
    rejoinRoom();
    removeFromParentViewController();
}

void ActiveController::rejoinRoom() {
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinById;
    bundle.value = static_cast<std::int32_t>(m_mainRoomInfo.roomId);
    // Without an account the event carries uid 0; the signed cast below turns a uin of 4294967295
    // into -1.
    const std::uint32_t uin = m_env.services.account() != nullptr ? m_env.services.account()->uin() : 0;
    track(m_env.services, "进房方式",
          std::vector<std::pair<std::string, std::string>>{
              {"enter_type", "快捷方式"}, {"uid", std::to_string(static_cast<std::int32_t>(uin))}});
    track(m_env.services, "快捷进入房间");
    // The room is joined already: the room screen only shows it.
    m_env.navigator.push(hall::RoomRoute{std::move(bundle)});
}

void ActiveController::exitRoom() {
    track(m_env.services, "快捷退出房间");
    if (auto* roomList = m_env.services.roomList()) {
        roomList->exitMainRoom();
    }
}

void ActiveController::onClick() {
    exitRoom();
    removeFromParentViewController();
    if (m_exit) {
        m_env.loop.post(std::exchange(m_exit, {}));
    }
}

void ActiveController::removeFromParentViewController() {
    if (m_removed) {
        return;
    }
    // Set before the rest, so a second call, such as hideActive after a tap has closed the panel,
    // does nothing.
    m_removed = true;
    viewDidDisappear();
    if (m_completion) {
        m_env.loop.post(std::exchange(m_completion, {}));
    }
}

CurrentRoomStateController::CurrentRoomStateController(CurrentRoomEnvironment environment)
    : m_env(std::move(environment)) {}

CurrentRoomStateController::~CurrentRoomStateController() = default;

void CurrentRoomStateController::viewWillAppear() {
    auto* account = m_env.services.account();
    // A missing account counts as not being in a room.
    if (account != nullptr && account->sessionState() == AccountPort::kInRoom) {
        showNextButton();
        return;
    }
    hideNextButton();
    hideActive();
}

void CurrentRoomStateController::showNextButton() {
    // A new mark replaces the old one even when the button is already up, so a pointer taken from
    // voiceStatus() does not outlast this call.
    auto label = std::make_unique<VoiceStatusLabel>(m_env.loop, m_env.random, kMarkFrame);
    label->simulate();
    m_voiceStatus = std::move(label);
    m_voiceStatusVisible = true;
    changed();
}

void CurrentRoomStateController::hideNextButton() {
    if (m_voiceStatusVisible) {
        m_voiceStatus.reset();
        m_voiceStatusVisible = false;
    }
    // Observers are told even when there was no button to remove.
    changed();
}

void CurrentRoomStateController::stopVoiceStatus() {
    if (m_voiceStatus) {
        m_voiceStatus->stop();
    }
}

void CurrentRoomStateController::toggle() {
    if (m_activePanelVisible) {
        hideActive();
    } else {
        showActive();
    }
}

void CurrentRoomStateController::showActive() {
    if (m_activePanelVisible) {
        return;
    }
    auto panel = std::make_shared<ActiveController>(m_env);
    std::weak_ptr<CurrentRoomStateController> weak = weak_from_this();
    // The panel stores this block, so a strong pointer to the panel in it would make the panel
    // keep itself alive.
    panel->setCompletionBlock([weak, shown = std::weak_ptr<ActiveController>(panel)] {
        auto screen = weak.lock();
        // A panel shown since is not this one's to clear.
        if (!screen || screen->m_activeController != shown.lock()) {
            return;
        }
        screen->m_activePanelVisible = false;
        screen->m_activeController.reset();
        screen->changed();
    });
    panel->setExitBlock([weak] {
        if (auto screen = weak.lock()) {
            screen->hideNextButton();
        }
    });
    panel->setLogoBlock([weak, shown = std::weak_ptr<ActiveController>(panel)] {
        auto screen = weak.lock();
        if (screen && screen->m_activeController == shown.lock()) {
            screen->changed();
        }
    });
    // Stored before viewWillAppear asks for the head, so a head arriving within that call passes
    // the check in the logo block.
    m_activeController = panel;
    m_activePanelVisible = true;
    panel->viewWillAppear();
    track(m_env.services, "点击正在播放");
    changed();
}

void CurrentRoomStateController::hideActive() {
    if (!m_activePanelVisible) {
        return;
    }
    // Letting go of the panel first means that its completion block, run later, cannot clear a
    // panel opened in between.
    auto panel = std::exchange(m_activeController, nullptr);
    m_activePanelVisible = false;
    if (panel) {
        panel->removeFromParentViewController();
    }
    changed();
}

void CurrentRoomStateController::changed() {
    m_changes.notify();
}

}  // namespace roomui
