#pragma once
// The free-speech mode's set: the free-speech panel (FreeModeController) and the free action bar
// (FreeActionController), whose talk panel the panel answers; the panel takes the voice session's
// speaking notices while it shows. Plain C++; main loop only.

#include <memory>

#include "roomui/actionbar/FreeActionController.h"
#include "roomui/free/FreeModeController.h"
#include "roomui/panel/RoomModeSet.h"

namespace roomui {

struct FreeModeChildren {
    std::shared_ptr<FreeModeController> panel;
    std::shared_ptr<FreeActionController> bar;
};

struct FreeModeEnvironment {
    FreeModeController::Environment panel;
    VoiceActionBar::Environment bar;
};

class FreeModeSet final : public TypedModeSet<FreeModeChildren, FreeModeEnvironment> {
public:
    using TypedModeSet::TypedModeSet;

private:
    [[nodiscard]] FreeModeChildren makeChildren(const FreeModeEnvironment& environment,
                                                const std::weak_ptr<RoomScreen>& screen) const override;
};

}  // namespace roomui
