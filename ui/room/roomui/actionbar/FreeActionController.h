#pragma once
// The free room's action bar: say and voice; the voice button follows the room's audio state and
// the user's voice ban. Plain C++, main loop only.

#include <memory>

#include "roomui/actionbar/VoiceActionBar.h"

namespace roomui {

class FreeActionController final : public VoiceActionBar {
public:
    [[nodiscard]] static std::shared_ptr<FreeActionController> create(Environment environment);

    [[nodiscard]] bool checkVoiceForbidden() override;
    void onMemberStateChanged(const core::TransferData& state) override;
    void onMemberInfoChanged(const core::TransferData& info) override;

private:
    using VoiceActionBar::VoiceActionBar;
};

}  // namespace roomui
