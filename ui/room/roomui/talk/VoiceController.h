#pragma once
// The push-to-talk panel ("VoiceController"), with the cell grid that shows the microphone level
// while the microphone is open (VoiceStatusPanel). Plain C++: the widget draws the models and maps
// the mouse and keys onto press, drag, release and the tap outside. Main loop only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "platform/RepeatingTimer.h"
#include "roomui/common/RoomServices.h"
#include "roomui/common/SpeakServices.h"
#include "roomui/talk/VoiceStatusPanel.h"

namespace roomui {

// Told when the talk panel comes on screen and when it leaves it.
class VoiceControllerDelegate {
public:
    virtual ~VoiceControllerDelegate() = default;
    virtual void onViewAppear() {}
    virtual void onViewDisappear() {}
};

// The countdown of the user's turn.
class VoiceTimerDelegate {
public:
    virtual ~VoiceTimerDelegate() = default;
    virtual void onTick(std::int32_t /*seconds*/) {}
    virtual void hideTimerLabel() {}
};

class VoiceController;

// Where the talk panel is shown modally over the room screen.
class VoicePanelHost {
public:
    virtual ~VoicePanelHost() = default;
    virtual void presentVoicePanel(const std::shared_ptr<VoiceController>& panel) = 0;
    virtual void dismissVoicePanel(const VoiceController& panel) = 0;
};

struct VoiceButtonState {
    bool enabled = false;
    kit::Rect frame{84, 78, 62, 62};
    std::string normalImage = "voice_button_normal";
    std::optional<std::string> highlightedImage = std::string("voice_button_voicing");
    std::string disabledImage = "voice_button_loading";
};

// The talk button: hold to talk, slide up 5 points while held to lock the microphone open with
// voice-activity detection, slide down 5 points while locked to unlock; a tap outside the panel
// closes it and, unless locked, switches the engine's speak mode off.
class VoiceController final : public VoiceTimerDelegate,
                              public std::enable_shared_from_this<VoiceController> {
public:
    enum Status : std::int32_t {
        kNotReady = 0,
        kReady = 1,
        kTalking = 2,
        kLocked = 3,
        kClosing = 4,
        kClosed = 5,
    };
    static constexpr kit::Rect kButtonFrame{84, 78, 62, 62};
    static constexpr kit::Rect kLockedButtonFrame{84, 63, 62, 62};
    static constexpr double kLockDistance = 5;
    static constexpr platform::Millis kPrepareAfter{200};
    static constexpr std::string_view kPrepareTimer = "prepareEngineSpeak";
    static constexpr kit::Rect kLevelFrame{20, 150, 190, 40};
    static constexpr kit::Size kLevelCell{4, 4};

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SpeakServices& speak;
        VoicePanelHost& host;
        platform::Random& random;
    };

    explicit VoiceController(Environment environment);
    ~VoiceController() override;
    VoiceController(const VoiceController&) = delete;
    VoiceController& operator=(const VoiceController&) = delete;

    void viewDidLoad();
    void viewWillAppear();
    void viewDidDisappear();
    void setStatus(std::int32_t status);

    // The talk button: press, release (inside or outside) and a vertical move while held, in
    // points, negative upwards.
    void onDown();
    void onUp();
    void wasDragged(double delta);
    // A single tap on the dimmed area around the panel.
    void touchOutside();

    void start();
    void stop();
    void lock();
    void unlock();
    void prepareForDismiss();
    // Closes the panel; with no completion the presenter's block runs, once.
    void dismiss(std::function<void()> completion = {});

    void onTick(std::int32_t seconds) override;
    void hideTimerLabel() override;

    void setDelegate(std::weak_ptr<VoiceControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setCompletionBlock(std::function<void()> block) { m_completionBlock = std::move(block); }
    void setHasTimerTip(bool shown) { m_hasTimerTip = shown; }
    void setLeftSeconds(std::int32_t seconds) { m_leftSeconds = seconds; }

    [[nodiscard]] std::int32_t status() const { return m_status; }
    [[nodiscard]] bool activated() const { return m_activated; }
    [[nodiscard]] bool dragged() const { return m_dragged; }
    [[nodiscard]] bool dismissed() const { return m_dismissed; }
    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] const VoiceButtonState& button() const { return m_button; }
    [[nodiscard]] bool timerLabelVisible() const { return m_timerLabelVisible; }
    [[nodiscard]] const std::string& timerLabelText() const { return m_timerLabelText; }
    [[nodiscard]] VoiceStatusPanel& voiceStatus() { return m_voiceStatus; }
    [[nodiscard]] const VoiceStatusPanel& voiceStatus() const { return m_voiceStatus; }
    // Told after every change the view must show.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void prepareEngineSpeak();
    void dismissing();
    // Answers whether the microphone was open.
    bool closeMicrophone();
    void vibrate(bool locked);
    void setSpeakerLocked(bool locked);
    [[nodiscard]] bool speakerLocked();
    [[nodiscard]] std::int32_t micLevel();
    void restoreImages();
    void talkingImages();
    void changed();

    Environment m_env;
    bool m_activated = false;
    std::int32_t m_status = kNotReady;
    bool m_dragged = false;
    // The vertical distance slid since the press, or since the last lock or unlock.
    double m_dragTotal = 0;
    bool m_hasTimerTip = false;
    std::int32_t m_leftSeconds = 0;
    bool m_dismissed = false;
    std::string m_title;
    VoiceButtonState m_button;
    bool m_timerLabelVisible = false;
    std::string m_timerLabelText;
    VoiceStatusPanel m_voiceStatus;
    std::function<void()> m_completionBlock;
    std::weak_ptr<VoiceControllerDelegate> m_delegate;
    kit::Changes m_changes;
    platform::Liveness m_life;
};

}  // namespace roomui
