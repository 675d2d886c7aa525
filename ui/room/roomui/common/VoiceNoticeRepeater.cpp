/*
 * Passes speaking notices to a weakly held screen and runs a chain of main-loop timers for each
 * speaker, named by uin, from the start notice to the end notice.
 */
#include "roomui/common/VoiceNoticeRepeater.h"

#include <string>

namespace roomui {

namespace {
std::string repeatTimerOf(std::uint32_t uin) {
    return "speaking " + std::to_string(uin);
}
}  // namespace

VoiceNoticeRepeater::~VoiceNoticeRepeater() {
    m_main.cancelTimers(this);
}

void VoiceNoticeRepeater::setTarget(std::weak_ptr<room::VoiceDelegate> target) {
    m_main.assertOnLoop();
    m_main.cancelTimers(this);
    std::lock_guard lock(m_targetMutex);
    m_target = std::move(target);
}

bool VoiceNoticeRepeater::hasTarget() const {
    return target() != nullptr;
}

std::shared_ptr<room::VoiceDelegate> VoiceNoticeRepeater::target() const {
    std::lock_guard lock(m_targetMutex);
    // Locking gives the caller its own reference, so the screen stays alive during the call and
    // the mutex is not held while it runs.
    return m_target.lock();
}

void VoiceNoticeRepeater::onVoiceUin(std::uint32_t uin) {
    if (auto screen = target()) {
        screen->onVoiceUin(uin);
    }
    // Off the main loop no timer is touched, and a repeated start notice does not begin a second
    // chain.
    if (m_main.isCurrent() && !m_main.hasTimer(this, repeatTimerOf(uin))) {
        m_main.startTimer(kRepeat, [this, uin] { repeat(uin); }, {this, repeatTimerOf(uin)});
    }
}

void VoiceNoticeRepeater::onEOSUin(std::uint32_t uin) {
    if (m_main.isCurrent()) {
        m_main.cancelTimers(this, repeatTimerOf(uin));
    }
    if (auto screen = target()) {
        screen->onEOSUin(uin);
    }
}

void VoiceNoticeRepeater::repeat(std::uint32_t uin) {
    auto screen = target();
    if (!screen) {
        // Not starting the next timer ends the chain once the screen is gone.
        return;
    }
    screen->onVoiceUin(uin);
    m_main.startTimer(kRepeat, [this, uin] { repeat(uin); }, {this, repeatTimerOf(uin)});
}

}  // namespace roomui
