#pragma once
// What the voice rooms' two action bars share: the free bar (FreeActionController: say and voice)
// and the mic-order bar (MicOrderActionController: say, voice and hearts, following the user's
// place in the mic order). Both decide before the talk panel opens whether the user may talk, and
// close the panel and the microphone when the right to talk goes. Plain C++: the view shows the
// buttons' states. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "roomui/common/RoomServices.h"
#include "roomui/common/SpeakServices.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/talk/VoiceController.h"

namespace roomui {

inline constexpr std::string_view kGotIt = "知道了";
// The refusals both bars give.
inline constexpr std::string_view kBannedPersonally = "您已经被管理员禁止在该房间进行语音聊天";
inline constexpr std::string_view kBannedForAll = "该房间已经禁止所有人语音聊天";
inline constexpr std::string_view kBannedForTourists = "该房间已经禁止游客语音聊天";

struct BarButtonState {
    std::string image;
    bool enabled = true;
    // The picture drawn grey.
    bool grey = false;
};

// What both bars share: the buttons' chat and voice actions, the talk panel while it is shown and
// the room's fan-out.
class VoiceActionBar : public RoomScreenChild,
                       public room::RoomEventListener,
                       public std::enable_shared_from_this<VoiceActionBar> {
public:
    enum class Button { Say, Voice, Heart };
    // The colour of the lines said in voice rooms, set as the bar loads.
    static constexpr std::uint32_t kVoiceRoomChatColor = 0xFF000000;

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SpeakServices& speak;
        kit::Dialogs& dialogs;
        VoicePanelHost& host;
        platform::Random& random;
    };

    explicit VoiceActionBar(Environment environment);
    ~VoiceActionBar() override;
    VoiceActionBar(const VoiceActionBar&) = delete;
    VoiceActionBar& operator=(const VoiceActionBar&) = delete;

    virtual void viewDidLoad();
    void viewWillAppear(bool animated) override;
    void onClosedView() override;
    // The room screen, whose chat keyboard the say button opens.
    void setRoomViewController(std::weak_ptr<RoomScreen> screen) { m_screen = std::move(screen); }
    // The mode panel, which answers the talk panel.
    void setVoiceDelegate(std::weak_ptr<VoiceControllerDelegate> panel) {
        m_voiceDelegate = std::move(panel);
    }
    virtual void onClick(Button button);

    // True when the user may not talk now; a refusal with a reason shows the dialog.
    [[nodiscard]] virtual bool checkVoiceForbidden() = 0;
    void showVoiceController();
    void hideVoiceController();
    void closeVoiceController();
    void makeSureSpeakerDown();

    [[nodiscard]] const BarButtonState& sayButton() const { return m_say; }
    [[nodiscard]] const BarButtonState& voiceButton() const { return m_voice; }
    // The talk panel while shown.
    [[nodiscard]] std::shared_ptr<VoiceController> voiceController() const;
    // Told after every change the view must show.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

protected:
    virtual void initViews();
    // The mic-order bar forgets its countdown receiver whenever the panel goes.
    virtual void onPanelGone() {}
    void showForbidden(const std::string& message);
    void joinFanOut();
    void leaveFanOut();
    void changed();

    Environment m_env;
    BarButtonState m_say{"room_say"};
    BarButtonState m_voice{"room_voice"};
    std::shared_ptr<VoiceController> m_voiceController;
    std::weak_ptr<VoiceControllerDelegate> m_voiceDelegate;
    std::weak_ptr<RoomScreen> m_screen;
    kit::Changes m_changes;
};

}  // namespace roomui
