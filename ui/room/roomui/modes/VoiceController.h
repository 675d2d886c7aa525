#pragma once
// The push-to-talk panel ("VoiceController") and the two level views of its family: the cell grid
// that shows the microphone level while the microphone is open (VoiceStatusPanel) and the animated
// bars that mark "in a room" on the hall's navigation button (VoiceStatusLabel). Plain C++: the
// widgets draw the models and map the mouse and keys onto press, drag, release and the tap
// outside. Main loop only.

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
#include "roomui/modes/SpeakServices.h"
#include "roomui/room/RoomServices.h"

namespace roomui {

inline constexpr std::size_t kLevelColumnsMax = 60;
inline constexpr std::int32_t kFullLevel = 65535;

// The microphone level as a grid of cells, filled from the bottom; each column's height is drawn
// at random around the level.
class VoiceStatusPanel {
public:
    static constexpr platform::Millis kRefreshEvery{300};

    // The cell picture's size comes from "voice_energy_empty".
    VoiceStatusPanel(platform::Loop& loop, platform::Random& random, kit::Rect frame, kit::Size imageSize);
    VoiceStatusPanel(const VoiceStatusPanel&) = delete;
    VoiceStatusPanel& operator=(const VoiceStatusPanel&) = delete;

    void setFrame(kit::Rect frame);
    void setEnergy(std::int32_t energy);
    // Polls the level every 0.3 s while no timer runs.
    void start(std::function<std::int32_t()> level);
    void simulate();
    void stop();
    void clearEnergy();
    // Kept for a round profile; nothing shows it.
    void genMatrixInCircle();

    [[nodiscard]] bool running() const { return m_timer != nullptr; }
    [[nodiscard]] std::int32_t energy() const { return m_energy; }
    [[nodiscard]] std::int32_t rows() const { return m_rows; }
    [[nodiscard]] std::int32_t cols() const { return m_cols; }
    [[nodiscard]] std::int32_t leftMargin() const { return m_leftMargin; }
    [[nodiscard]] std::int32_t topMargin() const { return m_topMargin; }
    [[nodiscard]] kit::Size cellSize() const { return m_cellSize; }
    [[nodiscard]] kit::Size imageSize() const { return m_imageSize; }
    [[nodiscard]] kit::Rect frame() const { return m_frame; }
    // Filled cells of the column.
    [[nodiscard]] std::int32_t column(std::size_t index) const { return m_matrix.at(index); }
    // Told after every change the view must redraw.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void genAttribute(bool atCreation);
    void genMatrix();
    void changed();
    [[nodiscard]] std::size_t storedColumns() const;

    platform::Loop& m_loop;
    platform::Random& m_random;
    kit::Rect m_frame;
    kit::Size m_imageSize;
    kit::Size m_cellSize;
    std::int32_t m_leftMargin = 0;
    std::int32_t m_topMargin = 0;
    std::int32_t m_energy = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_cols = 0;
    std::int32_t m_radius = 0;
    std::array<std::int32_t, kLevelColumnsMax> m_matrix{};
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    kit::Changes m_changes;
};

// Bars of a simulated level, never lower than one point.
class VoiceStatusLabel {
public:
    static constexpr platform::Millis kSimulateEvery{400};
    // Made in code (the navigation button's mark) or laid out by a screen.
    enum class Made { InCode, InLayout };

    VoiceStatusLabel(platform::Loop& loop, platform::Random& random, kit::Rect frame,
                     Made made = Made::InCode);
    VoiceStatusLabel(const VoiceStatusLabel&) = delete;
    VoiceStatusLabel& operator=(const VoiceStatusLabel&) = delete;

    void setFrame(kit::Rect frame);
    void setEnergy(std::int32_t energy);
    void simulate();
    void stop();
    void clearEnergy();

    [[nodiscard]] bool running() const { return m_timer != nullptr; }
    [[nodiscard]] std::int32_t energy() const { return m_energy; }
    [[nodiscard]] std::int32_t cols() const { return m_cols; }
    [[nodiscard]] double leftMargin() const { return m_leftMargin; }
    [[nodiscard]] double topMargin() const { return m_topMargin; }
    [[nodiscard]] double pillarWidth() const { return m_pillarWidth; }
    [[nodiscard]] double padding() const { return m_padding; }
    [[nodiscard]] double pillarHeightMax() const { return m_pillarHeightMax; }
    [[nodiscard]] kit::Rect frame() const { return m_frame; }
    // Height of the bar in points.
    [[nodiscard]] std::int32_t bar(std::size_t index) const { return m_matrix.at(index); }
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void genAttribute(bool atCreation);
    void genMatrix();
    void changed();

    platform::Loop& m_loop;
    platform::Random& m_random;
    kit::Rect m_frame;
    double m_pillarWidth = 4;
    double m_pillarHeightMax = 0;
    double m_leftMargin = 0;
    double m_topMargin = 2;
    double m_padding = 1;
    std::int32_t m_energy = 0;
    std::int32_t m_cols = 0;
    std::array<std::int32_t, kLevelColumnsMax> m_matrix{};
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    kit::Changes m_changes;
};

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
