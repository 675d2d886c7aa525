#include "HeadlessTalk.h"

#include <utility>

namespace app {

namespace {

constexpr const char* kSpurtTimer = "spurt";

}  // namespace

HeadlessTalk::HeadlessTalk(Environment environment) : m_env(std::move(environment)) {}

HeadlessTalk::~HeadlessTalk() {
    m_env.loop.cancelTimers(this);
}

std::shared_ptr<roomui::VoiceController> HeadlessTalk::panel() const {
    auto shown = m_panel.lock();
    return shown && !shown->dismissed() ? shown : nullptr;
}

void HeadlessTalk::shown(const std::shared_ptr<roomui::VoiceController>& panel) {
    m_panel = panel;
    // The bar that opened the panel may keep it a little longer than this lives: the subscription
    // ends with this.
    m_panelChanges = panel->changes().subscribe([this] { panelChanged(); });
}

void HeadlessTalk::dismissed(const roomui::VoiceController& panel) {
    if (m_panel.lock().get() == &panel) {
        m_panel.reset();
    }
}

void HeadlessTalk::panelChanged() {
    const auto shown = panel();
    if (!shown || shown->status() != roomui::VoiceController::kReady || m_readied.lock() == shown) {
        return;
    }
    // The panel has prepared the engine: the talking starts, or goes on after a new panel.
    m_readied = shown;
    if (m_env.spurtSeconds > 0) {
        if (!m_env.loop.hasTimer(this, kSpurtTimer)) {
            startSpurt();
        }
    } else if (!m_talkedOnce) {
        m_talkedOnce = true;
        startSpurt();
    }
}

void HeadlessTalk::close() {
    m_env.loop.cancelTimers(this, kSpurtTimer);
    endSpurt();
    if (auto shown = panel()) {
        shown->stop();
        shown->dismiss();
    }
}

void HeadlessTalk::startSpurt() {
    const auto shown = panel();
    if (!shown || shown->status() < roomui::VoiceController::kReady ||
        shown->status() > roomui::VoiceController::kLocked) {
        return;
    }
    m_talking = true;
    if (m_env.microphone) {
        m_env.microphone(true);
    }
    if (!shown->activated()) {
        shown->onDown();
        if (m_env.anchor && m_env.stampCapture) {
            m_env.stampCapture();
        }
    }
    const std::int64_t now = m_env.wallClock.now().count();
    m_env.out << "spurt " << now;
    if (m_env.anchor) {
        m_env.out << " video " << static_cast<std::uint32_t>(now);
    }
    m_env.out << std::endl;
    const platform::Millis length =
        m_env.spurtSeconds > 0 ? platform::Millis{m_env.spurtSeconds * 1000} : m_env.fileLength;
    m_env.loop.startTimer(
        length,
        [this, length] {
            // The pause's timer first: letting go makes the panel ready again, and a ready panel
            // without a pause running would start the next spurt at once.
            if (m_env.spurtSeconds > 0) {
                m_env.loop.startTimer(length, [this] { startSpurt(); }, {this, kSpurtTimer});
            }
            endSpurt(m_env.anchor);
        },
        {this, kSpurtTimer});
}

void HeadlessTalk::endSpurt(bool keepHeld) {
    if (m_talking) {
        m_talking = false;
        if (m_env.microphone) {
            m_env.microphone(false);
        }
    }
    if (keepHeld) {
        return;
    }
    if (const auto shown = panel(); shown && shown->activated()) {
        shown->onUp();
    }
}

}  // namespace app
