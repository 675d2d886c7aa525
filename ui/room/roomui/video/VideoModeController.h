#pragma once
// The video rooms' mode panel ("VideoMode", room modes 1, 4 and 8): the anchor's live picture in a
// 320 x 240 player, the anchor bar with the subscribe button, the results of paid gifts, the
// full-screen turn that follows the phone's tilt with its lock button, and the (hidden) board of
// the gifts the anchor received. Plain C++: the view shows the panel's state and drives the
// animations it names. Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AnchorService.h"
#include "core/RoomDirectory.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "room/RoomDelegates.h"
#include "room/VideoState.h"
#include "roomui/panel/RoomModeController.h"
#include "roomui/video/GiftBoardCell.h"
#include "roomui/video/VideoActionController.h"
#include "roomui/video/VideoServices.h"
#include "video/VideoPlayerView.h"

namespace roomui {

inline constexpr std::string_view kNoAnchorText = "当前无主播，请耐心稍等....";
inline constexpr std::string_view kVideoModeText = "视频模式";
inline constexpr std::string_view kGameModeText = "游戏模式";
inline constexpr std::string_view kNetworkErrorText = "网络连接异常，请稍后重试";

// Orientations as the device numbers them.
inline constexpr std::int64_t kPortrait = 1;
inline constexpr std::int64_t kUpsideDown = 2;
inline constexpr std::int64_t kLandscapeLeft = 3;
inline constexpr std::int64_t kLandscapeRight = 4;

// The orientation of a tilt angle atan2(y, -x): portrait 2.0 radians wide, landscape left 1.0,
// upside down 1.5, landscape right the rest.
[[nodiscard]] std::int64_t orientationOfAngle(float angle);
// None while the phone lies flat (|z| above 0.5).
[[nodiscard]] std::optional<std::int64_t> orientationOfSample(float x, float y, float z);

// The picture fitted into the 320 x 240 player, centred (single precision).
[[nodiscard]] kit::Rect fitPicture(float width, float height);

// The orientation the lock button was last shown for. One per process: every video panel shares
// it, so a new panel does not show the button again for the side the phone is already on.
class LockOrientationMemory {
public:
    [[nodiscard]] static LockOrientationMemory& process();
    std::int32_t value = 1;
};

struct AnchorBarState {
    kit::Rect frame{0, 240, 320, 50};
    std::string name{kNoAnchorText};
    std::string signature;
    bool subscribeHidden = true;
    std::string subscribeImage = "video_subscribe_normal_ex";
    std::string subscribePressedImage = "video_subscribe_pressed_ex";
};

// A turn of the picture: translation, then rotation (radians), then scale.
struct PictureTransform {
    double tx = 0;
    double ty = 0;
    double rotation = 0;
    double scale = 1;
    friend bool operator==(const PictureTransform&, const PictureTransform&) = default;
};

// Where the picture is: inside the player at its frame, or on the window (full screen or turning).
struct FullScreenState {
    bool pictureOnWindow = false;
    // In the player's coordinates inside the player, else the window's.
    kit::Rect pictureFrame;
    PictureTransform transform;
    // The turn running now, to be animated over 0.5 s.
    std::optional<PictureTransform> animatingTo;
    // The black view under the full-screen picture.
    bool backdrop = false;
};

struct LockButtonState {
    bool onWindow = false;
    double rotation = 0;
    std::string image = "unlock_normal";
    std::string highlightedImage;
};

struct GiftBoardState {
    bool hidden = true;
    kit::Rect bar{0, 190, 320, 51};
    kit::Rect scroll{20, 0, 280, 51};
    double contentWidth = 280;
    double offsetX = 0;
    bool leftArrowHidden = true;
    bool rightArrowHidden = true;
    std::int32_t page = 0;
    bool showTwo = false;
};

class VideoModeController final : public RoomModeController,
                                  public room::VideoDelegate,
                                  public room::RoomSessionDelegate,
                                  public room::PresentGiftDelegate,
                                  public core::AnchorDelegate,
                                  public core::RoomListListener {
public:
    static constexpr platform::Millis kVideoStateTimeout{10000};
    // How long a subscription request waits for its answer before the user is told.
    static constexpr platform::Millis kSubscribeTimeout{10000};
    static constexpr platform::Millis kTurn{500};
    static constexpr platform::Millis kLockButtonShown{2500};
    static constexpr platform::Millis kStatusBarShown{2000};
    static constexpr kit::Size kPlayerSize{320, 240};
    static constexpr double kBoardPage = 280;
    static constexpr std::int32_t kBackdropTag = 100;

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        VideoServices& video;
        kit::Dialogs& dialogs;
        TextSizer sizer = plainTextSize;
        // The window in points, and where the player's top left corner sits in it.
        kit::Size screen{320, 480};
        kit::Point playerInWindow{0, 64};
        LockOrientationMemory& lockOrientation = LockOrientationMemory::process();
    };

    VideoModeController(Environment environment);
    ~VideoModeController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear() override;
    void onClosedView() override;
    // The room screen, whose keyboard goes when the picture turns full screen.
    void setRoomViewController(std::weak_ptr<RoomScreen> screen) { m_screen = std::move(screen); }
    // The mode's action bar, told of the anchor and the balance.
    void setActionController(std::weak_ptr<VideoActionController> bar) { m_actions = std::move(bar); }

    // The anchor bar's tap area and its subscribe button.
    void clickVideoFrame() { onBackgroundTap(); }
    void clickSubscribe();

    // core::RoomListListener
    void onPullVideoUrl(const core::PullVideoUrlResult& result) override;
    void onQueryVideoStateTimeout();
    // room::VideoDelegate
    void onQueryVideoState(std::int32_t result, const room::AnchorInfo* anchorInfo) override;
    void onVideoStateBroadcast(std::int32_t live, std::int32_t liveType,
                               const room::AnchorInfo* anchorInfo) override;
    void onQueryGameVideoState(std::int32_t result, std::uint32_t presentUin,
                               const std::string& presentName) override;
    void onGameVideoBroadcastAddPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override;
    void onGameVideoBroadcastDelPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override;
    // core::AnchorDelegate
    void onQueryAnchorSubscribers(int result, std::uint32_t anchorUin, int count, int sub) override;
    void OnSubscribeAnchors(int result, int count) override;
    void OnUnSubscribeAnchors(int result, int count) override;
    void onQueryAnchorProfile(const std::string& text) override;
    // room::RoomSessionDelegate
    void onQueryLumoBanlance(std::uint32_t balance) override;
    void onUpdateGiftList(std::int32_t result, const std::vector<room::GiftInfo>& gifts) override;
    void onQueryAnchorPopularity(std::int32_t result, std::uint32_t anchorUin,
                                 std::uint32_t popularity) override;
    void onQueryAnchorCharm(std::int32_t result, std::uint32_t anchorUin, std::uint32_t charm) override;
    void onBroadcastGift(std::uint32_t giftId, std::uint32_t count, std::uint32_t charm) override;
    void onBroadcastFreeGift(std::uint32_t first, std::uint32_t popularity) override;
    // room::PresentGiftDelegate: paid-gift results.
    void onPresentDelegate(std::int32_t result, std::uint32_t balance) override;

    // Full screen.
    void accelerometer(float x, float y, float z);
    void OnOrientationChanged(std::int64_t orientation);
    void onVideoBegin(VideoSize size);
    void toggleForLockScreen();
    void singleTapRecognized();

    // The gift board.
    void initGiftBoardView();
    void clearGiftBoard();
    void clickGiftCell(std::size_t cell);
    void clickFreeFlower();
    void clickChargeCharm();
    void clickLeft();
    void clickRight();
    void scrollViewDidScroll();

    [[nodiscard]] video::VideoPlayerView& player() { return m_player; }
    // Told when a new picture is all that changed (the player's state stayed): a view need draw
    // only the picture again. Every other change goes through changes().
    [[nodiscard]] kit::Changes& pictures() { return m_pictures; }
    [[nodiscard]] const AnchorBarState& anchorBar() const { return m_anchorBar; }
    [[nodiscard]] const FullScreenState& fullScreen() const { return m_full; }
    [[nodiscard]] const LockButtonState& lockButton() const { return m_lock; }
    [[nodiscard]] const GiftBoardState& board() const { return m_board; }
    [[nodiscard]] const std::vector<GiftBoardCell>& boardCells() const { return m_cells; }
    [[nodiscard]] bool hasAnchor() const { return m_hasAnchor; }
    [[nodiscard]] std::uint32_t anchorUin() const { return m_anchorUin; }
    [[nodiscard]] std::uint32_t presentUin() const { return m_presentUin; }
    [[nodiscard]] bool subscribeAnchor() const { return m_subscribeAnchor; }
    [[nodiscard]] bool hasSubscribePresent() const { return m_hasSubscribePresent; }
    [[nodiscard]] std::int64_t deviceOrientation() const { return m_deviceOrientation; }
    [[nodiscard]] bool isMoving() const { return m_isMoving; }
    [[nodiscard]] bool screenLocked() const { return m_screenLocked; }
    [[nodiscard]] kit::Rect origFrame() const { return m_origFrame; }

protected:
    [[nodiscard]] std::string modeText() const override;

private:
    [[nodiscard]] std::shared_ptr<VideoModeController> self();
    [[nodiscard]] std::int32_t roomMode() const;
    [[nodiscard]] bool isVideoRoom() const;
    [[nodiscard]] std::uint32_t subRoomId() const;
    // The anchor or presenter shown now: the one subscriptions and gifts are for.
    [[nodiscard]] std::uint32_t shownAnchor() const;
    void setAnchorStatus(bool hasAnchor, std::uint32_t uin);
    void resetAnchorInfoBar();
    void showAnchor(const room::AnchorInfo& anchor, const std::string& name);
    void startvideo(std::uint32_t uin);
    void startvideo();
    void stopvideo();
    void setSubscribed(bool subscribed);
    void awaitSubscription();
    [[nodiscard]] core::UserInfo listedAnchor() const;
    void onSubscriptionChanged(bool subscribed);

    void showLockBtn(std::int64_t orientation);
    void removeLockButton() { m_lock.onWindow = false; }
    void turnBack(bool portraitBar);
    void finishTurn(bool finished);
    void timerHideStatusBar();
    void leaveFullScreen();

    void changeGiftBoardCellPosition(GiftBoardCell& cell);

    // The pipeline's calls on their way to the player: each one, a picture above all, is a change
    // the view shows.
    class PlayerRelay final : public video::VideoViewDelegate {
    public:
        explicit PlayerRelay(VideoModeController& panel) : m_panel(panel) {}
        void onShowNoneAnchor() override;
        void onShowLoading() override;
        void onShowVideoFrame(std::shared_ptr<const video::VideoImage> picture) override;
        void onShowVideoLap() override;

    private:
        VideoModeController& m_panel;
    };
    [[nodiscard]] GiftBoardCell* cellWithIndex(std::int32_t index);
    void pageBoard();

    Environment m_env;
    video::VideoPlayerView m_player;
    PlayerRelay m_playerRelay{*this};
    kit::Changes m_pictures;
    std::weak_ptr<RoomScreen> m_screen;
    std::weak_ptr<VideoActionController> m_actions;
    std::optional<room::AnchorInfo> m_anchorInfo;
    AnchorBarState m_anchorBar;
    bool m_hasAnchor = false;
    std::uint32_t m_anchorUin = 0;
    bool m_subscribeAnchor = false;
    std::uint32_t m_presentUin = 0;
    bool m_hasSubscribePresent = false;
    // The name the anchor service lists for the shown presenter.
    std::string m_presentName;
    platform::NotificationCenter::Observation m_videoBegin;

    std::int64_t m_deviceOrientation = kPortrait;
    bool m_isMoving = false;
    bool m_screenLocked = false;
    kit::Rect m_origFrame;
    FullScreenState m_full;
    LockButtonState m_lock;
    // What the running turn does when it ends.
    enum class Turn { None, ToFullScreen, Back, BackPortrait } m_turn = Turn::None;

    GiftBoardState m_board;
    std::vector<GiftBoardCell> m_cells;
};

}  // namespace roomui
