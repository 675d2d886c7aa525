#pragma once
// The mic-order mode's set: the mic-order panel (MicModeController) and the mic-order action bar
// (MicOrderActionController); the panel tells the bar where the user stands in the order and
// answers its talk panel. Plain C++; main loop only.

#include <memory>

#include "roomui/actionbar/MicOrderActionController.h"
#include "roomui/micorder/MicModeController.h"
#include "roomui/panel/RoomModeSet.h"

namespace roomui {

struct MicOrderModeChildren {
    std::shared_ptr<MicModeController> panel;
    std::shared_ptr<MicOrderActionController> bar;
};

struct MicOrderModeEnvironment {
    MicModeController::Environment panel;
    VoiceActionBar::Environment bar;
};

class MicOrderModeSet final : public TypedModeSet<MicOrderModeChildren, MicOrderModeEnvironment> {
public:
    using TypedModeSet::TypedModeSet;

private:
    [[nodiscard]] MicOrderModeChildren makeChildren(const MicOrderModeEnvironment& environment,
                                                    const std::weak_ptr<RoomScreen>& screen) const override;
};

}  // namespace roomui
