#pragma once
// The action bars of the voice rooms: the free bar ("FreeActionController": say and voice) and the
// mic-order bar ("MicOrderActionController": say, voice and hearts, following the user's place in
// the mic order). Both decide before the talk panel opens whether the user may talk, and close the
// panel and the microphone when the right to talk goes. Plain C++: the view shows the buttons'
// states. Main loop only.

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
#include "roomui/modes/SpeakServices.h"
#include "roomui/modes/VoiceController.h"
#include "roomui/room/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

inline constexpr std::string_view kGotIt = "知道了";

// What the mic-order panel tells its action bar about the user's place in the order.
class MicStatusDelegate {
public:
    virtual ~MicStatusDelegate() = default;
    // Position 0 holds the mic; turnTime is the wait in seconds, leftTime the seconds of the turn.
    virtual void onTimeChanged(std::int32_t /*position*/, std::int32_t /*turnTime*/,
                               std::int32_t /*leftTime*/) {}
    virtual void onVoiceEnd(bool /*othersRemain*/) {}
    virtual void onMicOrderChanged(bool /*changed*/) {}
    // False: an administrator took control of the mic.
    virtual void onMicInCharge(bool /*free*/) {}
    virtual void onCurrentMicChanged(std::uint32_t /*uin*/) {}
};

struct BarButtonState {
    std::string image;
    bool enabled = true;
    // The picture drawn grey.
    bool grey = false;
};

// What both bars share: the buttons' chat and voice actions, the talk panel while it is shown and
// the room's fan-out.
class VoiceActionBar : public RoomChild,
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
    void setRoomViewController(std::weak_ptr<RoomViewController> screen) override {
        m_screen = std::move(screen);
    }
    void setVoiceDelegate(std::weak_ptr<RoomChild> panel) override;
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
    std::weak_ptr<RoomViewController> m_screen;
    kit::Changes m_changes;
};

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

class MicOrderActionController final : public VoiceActionBar, public MicStatusDelegate {
public:
    static constexpr std::int32_t kHearts = 3;
    static constexpr platform::Millis kSecond{1000};

    [[nodiscard]] static std::shared_ptr<MicOrderActionController> create(Environment environment);
    ~MicOrderActionController() override;

    [[nodiscard]] std::string_view identifier() const override { return kScreenMicOrderAction; }
    void accept(RoomChildVisitor& visitor) override {
        visitor.visit(std::shared_ptr<MicOrderActionController>(shared_from_this(), this));
    }
    [[nodiscard]] std::shared_ptr<MicStatusDelegate> micStatusDelegate() override {
        return {shared_from_this(), this};
    }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onClick(Button button) override;
    [[nodiscard]] bool checkVoiceForbidden() override;
    [[nodiscard]] bool checkVoicable();
    void setStatus(std::int32_t status);
    void sendHeart();

    void onMemberInfoChanged(const core::TransferData& info) override;
    void onHeartbeat(const core::TransferData& result) override;

    void onTimeChanged(std::int32_t position, std::int32_t turnTime, std::int32_t leftTime) override;
    void onVoiceEnd(bool othersRemain) override;
    void onMicOrderChanged(bool changed) override;
    void onMicInCharge(bool free) override;
    void onCurrentMicChanged(std::uint32_t uin) override;

    void openTimerForVoice();
    void openTimerForWaiting();
    void closeTimer();

    void setVoiceTimerDelegate(std::weak_ptr<VoiceTimerDelegate> delegate) {
        m_timerDelegate = std::move(delegate);
    }

    [[nodiscard]] std::int32_t status() const { return m_status; }
    [[nodiscard]] std::int32_t hearts() const { return m_heart; }
    [[nodiscard]] std::int32_t waitingSeconds() const { return m_waitingSeconds; }
    [[nodiscard]] std::int32_t leftSeconds() const { return m_leftSeconds; }
    [[nodiscard]] bool isSelfOnMic() const { return m_isSelfOnMic; }
    [[nodiscard]] bool isInCharge() const { return m_isInCharge; }
    [[nodiscard]] bool voiceTimerRunning() const { return m_voiceTimer != nullptr; }
    [[nodiscard]] bool waitingTimerRunning() const { return m_waitingTimer != nullptr; }
    [[nodiscard]] const BarButtonState& heartButton() const { return m_heartButton; }

protected:
    void initViews() override;
    void onPanelGone() override { m_timerDelegate.reset(); }

private:
    using VoiceActionBar::VoiceActionBar;
    void onTickVoice();
    void onTickTiming();
    void hidePanelTimerLabel();
    void track(const char* event);

    std::int32_t m_heart = 0;
    std::int32_t m_status = -1;
    std::int32_t m_waitingSeconds = 0;
    std::int32_t m_leftSeconds = 0;
    std::uint32_t m_currentUin = 0;
    bool m_isSelfOnMic = false;
    bool m_isInCharge = false;
    BarButtonState m_heartButton{"room_heart"};
    std::weak_ptr<VoiceTimerDelegate> m_timerDelegate;
    std::unique_ptr<platform::RepeatingTimer> m_voiceTimer;
    std::unique_ptr<platform::RepeatingTimer> m_waitingTimer;
};

}  // namespace roomui
