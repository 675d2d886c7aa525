#pragma once
// The hall's session over the client's services. Main loop only.

#include <cstdint>

#include "core/Account.h"
#include "core/ChannelDelegate.h"
#include "hall/hall/HallController.h"

namespace core {
class Config;
class InterfaceManager;
class PushManager;
}  // namespace core

namespace ports {

// The session of the core's locator, its settings and its push state.
class HallPorts final : public hall::HallSession {
public:
    // push may be none: no badge.
    HallPorts(core::InterfaceManager& manager, core::Config& config, const core::PushManager* push)
        : m_manager(manager), m_config(config), m_push(push) {}
    void attach(core::ChannelDelegate& channel, core::AccountDelegate& listener) override;
    void detach(core::ChannelDelegate& channel, core::AccountDelegate& listener) override;
    [[nodiscard]] int sessionState() const override;
    void exitMainRoom() override;
    void logout() override;
    void resetQuickHistory() override;
    void onNetworkChanged(int status) override;
    [[nodiscard]] bool hasGlobalConfig() const override;
    void queryGlobalAudioConfig(std::uint32_t version) override;
    [[nodiscard]] bool pushHaveNew() const override;
    [[nodiscard]] std::int32_t lastTabIndex() const override;
    void setLastTabIndex(std::int32_t index) override;

private:
    core::InterfaceManager& m_manager;
    core::Config& m_config;
    const core::PushManager* m_push;
};

}  // namespace ports
