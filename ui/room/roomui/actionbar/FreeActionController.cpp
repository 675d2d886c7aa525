/*
 * Decides when the free room's user may talk. The room's audio state is asked when the talk panel
 * is about to open and again when member information changes, while a member state message carries
 * the ban itself. Losing the right disables the voice button and closes the panel.
 */
#include "roomui/actionbar/FreeActionController.h"

#include <string>

namespace roomui {

namespace {

// The free room's refusals by audio state; states without a row show the button alone.
std::string audioStateMessage(std::int32_t state) {
    switch (state) {
        case 2:
            return "该房间是主持人房间，只有主持人可以语音聊天";
        case 3:
            return "该房间禁止无管理权限的人员语音聊天";
        case 5:
            return std::string(kBannedForAll);
        case 6:
            return std::string(kBannedForTourists);
        case 7:
            return std::string(kBannedPersonally);
        default:
            return "";
    }
}

}  // namespace

std::shared_ptr<FreeActionController> FreeActionController::create(Environment environment) {
    return std::make_shared<FreeActionController>(environment);
}

bool FreeActionController::checkVoiceForbidden() {
    auto* room = m_env.speak.speakRoom();
    // With no room the answer is a refusal without a dialog, so the panel stays shut.
    if (room == nullptr) {
        return true;
    }
    const std::int32_t state = room->checkAudioState();
    if (state == 0) {
        return false;
    }
    showForbidden(audioStateMessage(state));
    return true;
}

void FreeActionController::onMemberStateChanged(const core::TransferData& state) {
    // A message without the key says nothing about the ban, so the button keeps its state.
    if (!state.hasValueForKey("VoiceBan")) {
        return;
    }
    const bool banned = state.intValueForKey("VoiceBan") != 0;
    m_voice.enabled = !banned;
    changed();
    if (banned) {
        closeVoiceController();
    }
}

void FreeActionController::onMemberInfoChanged(const core::TransferData& /*info*/) {
    auto* room = m_env.speak.speakRoom();
    // State 0 alone allows talking; a missing room counts as not allowed. No dialog is shown here,
    // since the user did not click.
    const bool mayTalk = room != nullptr && room->checkAudioState() == 0;
    m_voice.enabled = mayTalk;
    changed();
    if (!mayTalk) {
        closeVoiceController();
    }
}

}  // namespace roomui
