/*
 * Declares a bar that plays two parts: it is the room screen's action bar and also the receiver of
 * the mic-order panel's reports. Those reports feed the status, the seconds and the flags kept
 * here, and the timers count the seconds down between reports. The view reads the results through
 * the const getters after a change notice.
 */
#pragma once
// The mic-order room's action bar: say, voice and hearts, following the user's place in the mic
// order with the talk panel's countdown. Plain C++, main loop only.

#include <cstdint>
#include <memory>

#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "roomui/actionbar/MicStatusDelegate.h"
#include "roomui/actionbar/VoiceActionBar.h"
#include "roomui/talk/VoiceController.h"

namespace roomui {

class MicOrderActionController final : public VoiceActionBar, public MicStatusDelegate {
public:
    static constexpr std::int32_t kHearts = 3;
    static constexpr platform::Millis kSecond{1000};

    [[nodiscard]] static std::shared_ptr<MicOrderActionController> create(Environment environment);
    ~MicOrderActionController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onClick(Button button) override;
    [[nodiscard]] bool checkVoiceForbidden() override;
    // Decides whether the voice button is enabled, by user type or by holding the mic; bans are
    // left to checkVoiceForbidden, which can explain them.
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

    // Held weakly, so the receiver may go at any time; it is also forgotten when the panel goes
    // and must then be set again.
    void setVoiceTimerDelegate(std::weak_ptr<VoiceTimerDelegate> delegate) {
        m_timerDelegate = std::move(delegate);
    }

    [[nodiscard]] std::int32_t status() const { return m_status; }
    [[nodiscard]] std::int32_t hearts() const { return m_heart; }
    [[nodiscard]] std::int32_t waitingSeconds() const { return m_waitingSeconds; }
    [[nodiscard]] std::int32_t leftSeconds() const { return m_leftSeconds; }
    [[nodiscard]] bool isSelfOnMic() const { return m_isSelfOnMic; }
    [[nodiscard]] bool isInCharge() const { return m_isInCharge; }
    // A timer exists just while it is open, so a null pointer means stopped.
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
    // Starts at -1 so that the first setStatus(0) is not skipped as a repeat.
    std::int32_t m_status = -1;
    std::int32_t m_waitingSeconds = 0;
    std::int32_t m_leftSeconds = 0;
    // Zero means nobody holds the mic, and hearts are then refused.
    std::uint32_t m_currentUin = 0;
    bool m_isSelfOnMic = false;
    // True while an administrator controls the mic, not when this user does.
    bool m_isInCharge = false;
    BarButtonState m_heartButton{"room_heart"};
    std::weak_ptr<VoiceTimerDelegate> m_timerDelegate;
    // The callbacks capture this raw, so the timers are owned here and closed in the destructor.
    std::unique_ptr<platform::RepeatingTimer> m_voiceTimer;
    std::unique_ptr<platform::RepeatingTimer> m_waitingTimer;
};

}  // namespace roomui
