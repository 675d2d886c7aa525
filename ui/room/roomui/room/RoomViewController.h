#pragma once
// The room screen's logic ("RoomView"): runs the join the hall handed over, shows its progress
// with a 5.0-second time-out, reports join errors, places the mode panel, the action bar and the
// chat screen that fit the room's modes, starts voice and video (asking first about mobile data)
// and leaves the room by the paths out of the screen. Plain C++: the Qt view and the headless
// client's text view both show what it asks of its display. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/RoomDirectory.h"
#include "hall/pending/RoomPendingController.h"
#include "kit/DialogController.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "roomui/chat/ChatSet.h"
#include "roomui/common/RoomServices.h"
#include "roomui/panel/RoomModeSet.h"
#include "roomui/panel/RoomScreen.h"

namespace roomui {

// Alert tags of the join results.
inline constexpr std::uint32_t kJoinFailedAlertTag = 100;
inline constexpr std::uint32_t kModeRefusedAlertTag = 400;

inline constexpr platform::Millis kJoinTimeout{5000};
inline constexpr std::string_view kJoinTimeoutTimer = "onJoinTimeOut";

// Where the room screen shows its children, one in each: the mode panel (Room), the action bar
// (Action), the chat list (TextScreen) and the chat input over the whole of the screen's view
// (Screen).
enum class RoomContainer { Room, Action, TextScreen, Screen };

// The sets the room screen takes its children from: one for each mode it shows, and the chat's.
// They outlive the screen.
struct RoomChildSets {
    RoomModeSet& free;
    RoomModeSet& micOrder;
    RoomModeSet& video;
    RoomChatSet& chat;
};

// What the screen shows; the view layer implements it.
class RoomViewDisplay {
public:
    virtual ~RoomViewDisplay() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The join progress: label, spinner, no bar items, containers hidden.
    virtual void showLoading() = 0;
    // Containers shown, progress hidden, both bar items back.
    virtual void hideLoading() = 0;
    virtual void showCancel() = 0;
    virtual void setBarItems(bool right, bool left) = 0;
    virtual void setContainersHidden(bool hidden) = 0;
    // Places a child's view, made by its maker (none: nothing to draw), in the container at the
    // frame (the container's bounds when none), in place of the container's child before.
    virtual void place(RoomContainer container, const ViewMaker* view, std::optional<kit::Rect> frame) = 0;
    // Takes the view of the container's child away.
    virtual void remove(RoomContainer container) = 0;
    // An alert with one button; the answer comes back to alertViewClicked with the tag.
    virtual void showAlert(const std::string& title, const std::string& message, const std::string& button,
                           std::uint32_t tag) = 0;
    // Keeps the display awake while the room is shown (a recorded no-op on the desktop).
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    [[nodiscard]] virtual bool isLoadingShown() const = 0;
    // The away panel at the frame, timing with the screen as its delegate; hidePendingView stops
    // its timing and removes it.
    // The chat input's view (tag 500): whether it has been placed, and whether it shows.
    [[nodiscard]] virtual bool hasInputView() const = 0;
    [[nodiscard]] virtual bool isInputViewVisible() const = 0;
    virtual void setInputViewHidden(bool hidden) = 0;
    virtual void showPendingView(kit::Rect frame, std::weak_ptr<hall::RoomPendingDelegate> delegate) = 0;
    virtual void hidePendingView() = 0;
    // Closes every screen pushed above this one, not animated.
    virtual void popToSelf() = 0;
    virtual void popToRoot(bool animated) = 0;
    // The room shows (never behind a join that failed): the first visit's guide, once.
    virtual void displayRoomGuide() {}
    // The panels were built; the menu's sub-room item reads after the kind of mode panel.
    virtual void modePanelBuilt(bool /*videoPanel*/) {}
    // Whether the joined main room is pinned, read again as the join answers; the menu's pin item
    // follows it.
    virtual void favorChanged(bool /*favored*/) {}

    // What a text view prints beyond what it is asked to show; a screen shows these through the
    // calls above, so they do nothing by default.
    virtual void roomJoined(std::uint32_t /*mainRoomId*/, std::uint32_t /*subRoomId*/,
                            std::int32_t /*mode*/) {}
    virtual void joinFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void roomShown(std::int32_t /*mode*/, std::int32_t /*micMode*/) {}
    virtual void speakModeChanged(std::int32_t /*micMode*/) {}
    virtual void codecAbilityChanged(std::int32_t /*codecAbility*/) {}
    // The room was left without the user asking: "kicked <reason>", "ExitRoomWithReconnectFail".
    virtual void roomLeft(const std::string& /*reason*/) {}
    // The join or the room's set-up can no longer finish (core::GiveUp::reason()); the failure
    // alert follows.
    virtual void setUpFailed(const std::string& /*reason*/) {}
};

class RoomViewController final : public std::enable_shared_from_this<RoomViewController>,
                                 public RoomScreen,
                                 public core::JoinDelegate,
                                 public core::RoomListListener,
                                 public room::SpeakModeDelegate,
                                 public room::RoomChangeDelegate,
                                 public room::RoomSessionExDelegate,
                                 public kit::DialogInterfaceDelegate,
                                 public kit::MLNavigationDelegate,
                                 public hall::RoomPendingDelegate {
public:
    // Transferring: closed by the server's move, the move's join awaited.
    enum class State { Empty, Loading, TimedOut, Joined, Shown, Away, Closed, Transferring };

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        kit::Navigator& navigator;
        kit::Dialogs& dialogs;
        RoomViewDisplay& display;
        RoomChildSets children;
        // The time of the visit table's rows.
        const platform::WallClock& wallClock;
        // Where "ExitRoomWithReconnectFail" is posted; none where nobody posts it.
        platform::NotificationCenter* notifications = nullptr;
    };
    // Everything in the environment outlives the screen.

    // Made shared: the services hold it weakly.
    [[nodiscard]] static std::shared_ptr<RoomViewController> create(Environment environment);
    ~RoomViewController() override;
    RoomViewController(const RoomViewController&) = delete;
    RoomViewController& operator=(const RoomViewController&) = delete;

    void setBundle(std::optional<room::OperationBundle> bundle) { m_bundle = std::move(bundle); }
    [[nodiscard]] const std::optional<room::OperationBundle>& bundle() const { return m_bundle; }
    void setNeedChangeMode(bool need) override { m_needChangeMode = need; }
    [[nodiscard]] bool needChangeMode() const { return m_needChangeMode; }

    void viewDidLoad();
    void viewWillAppear();
    void execOperationBundle();
    void onJoinTimeOut();
    void exitRoom() override;
    void unattach() override;

    // The paths out of the screen.
    void clickLeftButton();
    void click_cancel_loading();
    void alertViewClicked(std::uint32_t tag, std::int32_t button);

    void onShowRoomView();
    void onClosedRoomView();
    void checkConnection();
    void startAudioAndVideo();
    void onShowRoomNameAndId();
    // The action bars' chat buttons.
    void showKeyBoard() override;
    void hideKeyBoard() override;

    // core::JoinDelegate
    void onJoinRoom(int code, const std::optional<std::string>& errInfo) override;
    // room::SpeakModeDelegate
    void onQuerySpeakMode(std::int32_t micMode) override;
    // room::RoomChangeDelegate
    void onSpeakModeChange(std::int32_t micMode) override;
    void onCodecAbilityChange(std::int32_t codecAbility) override;
    // room::RoomSessionExDelegate
    void onKickOut(std::uint8_t reason, const std::string& message) override;
    void onTransferByDeleteRoom(std::uint32_t targetRoomId, const Bytes& signature) override;
    void onTransferByMoveRoom(std::uint32_t targetRoomId, const Bytes& signature) override;
    void onTransferByMoveSingle(std::uint32_t targetRoomId, const Bytes& signature) override;
    // core::RoomDelegate: the property replies of the main room and the current sub-room.
    void onQueryRoomInfo(const core::TransferData& info) override;
    // core::RoomDelegate: a join or set-up in progress fails with the join alert, leaving the
    // room it had joined; a room already shown stays.
    void onGivenUp(const core::GiveUp& why) override;
    // The away panel's resume button.
    void onClickCancel(hall::RoomPendingController& panel) override;
    void onExitRoomWithReconnectFail();
    // The mobile-data question.
    void onClick(kit::DialogController& dialog, std::int32_t button) override;
    // Drag-back.
    bool ControllerCanBeDrag(kit::DragBackController& navigation) override;
    void OnPrePopFromNav(kit::DragBackController& navigation) override;

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] std::uint32_t curSubRoomId() const { return m_curSubRoomId; }
    [[nodiscard]] const std::shared_ptr<RoomModeController>& roomViewController() const override {
        return m_mode.panel.controller;
    }
    [[nodiscard]] const std::shared_ptr<RoomScreenChild>& actionViewController() const {
        return m_mode.bar.controller;
    }
    [[nodiscard]] const std::shared_ptr<RoomScreenChild>& screenViewController() const {
        return m_textScreen.controller;
    }
    [[nodiscard]] const std::shared_ptr<RoomChatInput>& inputController() const {
        return m_inputController.controller;
    }
    // The away panel exists (away mode).
    [[nodiscard]] bool hasPendingView() const { return m_pendingView; }
    void setPendingView(bool shown) { m_pendingView = shown; }

private:
    explicit RoomViewController(Environment environment);

    void attach();
    void showloading();
    void hidenloading();
    void scheduleJoinTimeout();
    void restoreBarItems();
    void queryAudioConfig();
    void queryMainRoomInfo();
    void querySubRoomInfo();
    void buildPanels(RoomPort& room);
    template <class Child>
    void closeChild(ShownChild<Child>& child, RoomContainer container);
    void transferTo(std::uint32_t subRoomId, const Bytes& signature);
    void leaveAndPop();
    void showPause();
    void applyMainRoomProperties(RoomPort& room, const core::TransferData& info);
    void applySubRoomProperties(RoomPort& room, const core::TransferData& info);

    Environment m_env;
    std::optional<room::OperationBundle> m_bundle;
    // The join in flight is resent once on its time-out (ops 0 and 1 only).
    bool m_resendOnTimeout = false;
    bool m_needChangeMode = false;
    bool m_isfavored = false;
    bool m_pendingView = false;
    std::uint32_t m_curSubRoomId = 0;
    State m_state = State::Empty;
    platform::NotificationCenter::Observation m_reconnectFailObservation;
    ModeChildren m_mode;
    ShownChild<RoomScreenChild> m_textScreen;
    ShownChild<RoomChatInput> m_inputController;
};

}  // namespace roomui
