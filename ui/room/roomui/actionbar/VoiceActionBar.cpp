/*
 * Carries the talk panel and the room's event subscription for both bars. Loading sets the chat
 * colour, builds the buttons and joins the room's listeners; closing the view leaves them and
 * hides the panel. A voice click passes through the derived bar's checkVoiceForbidden before a
 * panel is made, and the panel's completion block clears the bar's reference to it.
 */
#include "roomui/actionbar/VoiceActionBar.h"

namespace roomui {

VoiceActionBar::VoiceActionBar(Environment environment) : m_env(environment) {}

VoiceActionBar::~VoiceActionBar() = default;

void VoiceActionBar::viewDidLoad() {
    if (auto* room = m_env.speak.speakRoom()) {
        room->setChatColor(kVoiceRoomChatColor);
    }
    // A virtual call, so a derived bar's buttons are ready before room events can arrive.
    initViews();
    joinFanOut();
}

void VoiceActionBar::initViews() {
    m_say = {"room_say"};
    m_voice = {"room_voice"};
    changed();
}

void VoiceActionBar::viewWillAppear(bool /*animated*/) {}

void VoiceActionBar::joinFanOut() {
    if (auto* room = m_env.speak.speakRoom()) {
        // weak_from_this needs a shared owner, so the bar must be held by a shared_ptr before it
        // loads; joining from the constructor would register an empty pointer.
        room->addRoomEventListener(weak_from_this());
    }
}

void VoiceActionBar::leaveFanOut() {
    if (auto* room = m_env.speak.speakRoom()) {
        room->removeRoomEventListener(this);
    }
}

void VoiceActionBar::onClosedView() {
    leaveFanOut();
    hideVoiceController();
}

void VoiceActionBar::onClick(Button button) {
    switch (button) {
        case Button::Say:
            if (auto screen = m_screen.lock()) {
                screen->showKeyBoard();
            }
            return;
        case Button::Voice:
            showVoiceController();
            return;
        case Button::Heart:
            return;
    }
}

void VoiceActionBar::showForbidden(const std::string& message) {
    kit::ConfirmDialogRequest request;
    request.message = message;
    request.cancelTitle = std::string(kGotIt);
    m_env.dialogs.showModel(std::move(request), {});
}

std::shared_ptr<VoiceController> VoiceActionBar::voiceController() const {
    // A dismissed panel counts as gone even while the pointer is still held.
    return m_voiceController && !m_voiceController->dismissed() ? m_voiceController : nullptr;
}

void VoiceActionBar::showVoiceController() {
    // One panel at a time: a second would drop the first with its microphone open.
    if (voiceController() || checkVoiceForbidden()) {
        return;
    }
    auto panel = std::make_shared<VoiceController>(
        VoiceController::Environment{m_env.loop, m_env.services, m_env.speak, m_env.host, m_env.random});
    panel->viewDidLoad();
    panel->setDelegate(m_voiceDelegate);
    // Both captures are weak: the panel would otherwise own itself through its own block, and the
    // bar could be kept alive by a panel.
    panel->setCompletionBlock([weak = weak_from_this(), shown = std::weak_ptr<VoiceController>(panel)] {
        auto bar = weak.lock();
        if (!bar) {
            return;
        }
        // Only the panel that closed is forgotten, not one opened since.
        if (bar->m_voiceController == shown.lock()) {
            bar->m_voiceController.reset();
        }
        bar->onPanelGone();
    });
    m_voiceController = panel;
    m_env.host.presentVoicePanel(panel);
    panel->viewWillAppear();
    changed();
}

void VoiceActionBar::hideVoiceController() {
    if (auto panel = voiceController()) {
        onPanelGone();
        panel->dismiss();
    }
}

// Unlike hideVoiceController, this stops the panel before dismissing it and releases the speaker
// even when no panel is shown.
void VoiceActionBar::closeVoiceController() {
    if (auto panel = voiceController()) {
        onPanelGone();
        panel->stop();
        panel->dismiss();
    }
    makeSureSpeakerDown();
}

void VoiceActionBar::makeSureSpeakerDown() {
    auto* room = m_env.services.room();
    if (room == nullptr || !room->stateInfo().voice_speaker_locked) {
        return;
    }
    if (auto* voice = m_env.speak.voice()) {
        voice->stopSpeak();
        voice->enableSpeakMode(false);
    }
    // Cleared even when there is no voice service, so the lock does not outlast this call.
    room->stateInfo().voice_speaker_locked = false;
}

void VoiceActionBar::changed() {
    m_changes.notify();
}

}  // namespace roomui
