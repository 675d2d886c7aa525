#include "hall/hall/HallPorts.h"

#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "core/Settings.h"

namespace ports {

void HallPorts::attach(core::ChannelDelegate& channel, core::AccountDelegate& listener) {
    m_manager.account().setChannelDelegate(&channel);
    m_manager.account().addDelegate(&listener);
    m_manager.setChannelDelegate(&channel);
}

void HallPorts::detach(core::ChannelDelegate& channel, core::AccountDelegate& listener) {
    // The account keeps its channel delegate as a plain pointer: one left behind would call a
    // released hall. A later hall that registered itself keeps its place.
    if (m_manager.channelDelegate() == &channel) {
        m_manager.setChannelDelegate(nullptr);
    }
    m_manager.account().clearChannelDelegate(&channel);
    m_manager.account().removeDelegate(&listener);
}

int HallPorts::sessionState() const {
    return m_manager.account().getSessionState();
}

void HallPorts::exitMainRoom() {
    if (auto* list = m_manager.roomList()) {
        list->exitMainRoom();
    }
}

void HallPorts::logout() {
    (void)m_manager.account().logout();
}

void HallPorts::resetQuickHistory() {
    core::QuickHistory::reset();
}

void HallPorts::onNetworkChanged(int status) {
    m_manager.account().onNetworkChanged(status);
}

bool HallPorts::hasGlobalConfig() const {
    return m_manager.globalConfig() != nullptr;
}

void HallPorts::queryGlobalAudioConfig(std::uint32_t version) {
    if (auto* profile = m_manager.getProfileManager()) {
        (void)profile->queryGlobalAudioConfig(version);
    }
}

bool HallPorts::pushHaveNew() const {
    return m_push != nullptr && m_push->isHaveNew();
}

std::int32_t HallPorts::lastTabIndex() const {
    return m_config.last_tab_index();
}

void HallPorts::setLastTabIndex(std::int32_t index) {
    // The application saves its settings file when it leaves the front and when it ends.
    m_config.setLast_tab_index(index);
}

}  // namespace ports
