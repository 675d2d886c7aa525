#pragma once
// The free room's action bar: say and voice; the voice button follows the room's audio state and
// the user's voice ban. Plain C++, main loop only.

#include <memory>
#include <string_view>

#include "roomui/modes/VoiceActionBar.h"
#include "roomui/room/RoomChildVisitor.h"

namespace roomui {

class FreeActionController final : public VoiceActionBar {
public:
    [[nodiscard]] static std::shared_ptr<FreeActionController> create(Environment environment);

    [[nodiscard]] std::string_view identifier() const override { return kScreenFreeAction; }
    void accept(RoomChildVisitor& visitor) override {
        visitor.visit(std::shared_ptr<FreeActionController>(shared_from_this(), this));
    }
    [[nodiscard]] bool checkVoiceForbidden() override;
    void onMemberStateChanged(const core::TransferData& state) override;
    void onMemberInfoChanged(const core::TransferData& info) override;

private:
    using VoiceActionBar::VoiceActionBar;
};

}  // namespace roomui
