#pragma once
// The video rooms' action bar ("VideoActionController"): the free-flower button with its countdown
// ring and badge (one flower per 10 minutes in the room, at most 9 held), the say button, the
// hidden gift button with its picker, and the two 2.0-second pictures that shrink into the screen
// when flowers or a gift were given. Game rooms give likes instead of flowers. Plain C++: the
// view shows the bar's state. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "roomui/common/RoomServices.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/video/CircularProgressView.h"
#include "roomui/video/CountConfirmController.h"
#include "roomui/video/GiftPickerSheet.h"
#include "roomui/video/VideoServices.h"

namespace roomui {

// A picture that shrinks into its own centre over 2.0 s, then hides and takes its place again.
struct ShrinkingPicture {
    bool hidden = true;
    kit::Rect frame;
    // Where the running animation goes, and for how long.
    std::optional<kit::Rect> target;
    std::string image;
    room::GiftImage picture;
};

struct VideoActionBarState {
    kit::Rect flowerFrame{55, 7, 100, 34};
    kit::Rect sayFrame{165, 7, 100, 34};
    bool giftHidden = true;
    std::string flowerImage;
    std::string sayImage = "room_say";
    std::string giftImage = "room_gift";
    std::string pressedBackground = "room_action_button_pressed";
    kit::Rect badgeFrame{108, 7, 19, 19};
    std::string badgeText = "0";
    kit::Rect ringFrame{94, 13, 22, 22};
    ShrinkingPicture flower;
    ShrinkingPicture gift;
};

class VideoActionController final : public RoomScreenChild,
                                    public room::PresentGiftDelegate,
                                    public std::enable_shared_from_this<VideoActionController> {
public:
    static constexpr std::int32_t kFlowerSeconds = 600;
    static constexpr std::int32_t kMaxFlowers = 9;
    static constexpr platform::Millis kAnimation{2000};
    static constexpr double kTallScreenHeight = 568;
    // The text colour (0xAARRGGBB) of the lines said in video rooms.
    static constexpr std::uint32_t kVideoRoomChatColor = 0x00E69623;

    enum class Button { Flower, Say, Gift };

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        VideoServices& video;
        kit::Dialogs& dialogs;
        TextSizer sizer = plainTextSize;
        // The window's height in points: the pictures start higher on a tall window.
        double screenHeight = 480;
    };

    [[nodiscard]] static std::shared_ptr<VideoActionController> create(Environment environment);
    ~VideoActionController() override;
    VideoActionController(const VideoActionController&) = delete;
    VideoActionController& operator=(const VideoActionController&) = delete;

    void viewDidLoad();
    void viewWillAppear(bool animated) override;
    void viewWillDisappear();
    void onClosedView() override;
    // The room screen, whose chat keyboard the say button opens.
    void setRoomViewController(std::weak_ptr<RoomScreen> screen) { m_screen = std::move(screen); }

    void onClick(Button button);
    void sendFreeFlower();
    // Answers the count confirmation and the board; nothing opens from here.
    void showGiftListBoard() {}
    void showConfirmView(const room::GiftInfo& /*gift*/) {}
    void startFlowerAnimating();
    void startGiftAnimatingWithGiftInfo(const room::GiftInfo& gift);
    void setAnchorStatus(bool hasAnchor, std::uint32_t uin);
    void setBalance(std::int32_t balance) { m_balance = balance; }
    // The picker's choice.
    void didTapOnItemAtIndex(std::int32_t index);

    // room::PresentGiftDelegate
    void onQueryFreeGift(std::uint32_t seconds) override;
    void onPresentFreeGift(std::int32_t result, std::int32_t unused) override;
    void onComplete();

    [[nodiscard]] bool isGameMode();
    [[nodiscard]] const VideoActionBarState& state() const { return m_state; }
    // Told after every change the bar's view must show, the ring's ticks among them.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }
    [[nodiscard]] const CircularProgressView& ring() const { return m_ring; }
    [[nodiscard]] std::int32_t currentNum() const { return m_currentNum; }
    [[nodiscard]] bool hasAnchor() const { return m_hasAnchor; }
    [[nodiscard]] std::uint32_t anchorUin() const { return m_anchorUin; }
    [[nodiscard]] std::int32_t balance() const { return m_balance; }
    // The gift picker while it shows.
    [[nodiscard]] std::shared_ptr<GiftPickerSheet> giftSheet() const {
        return m_sheet && m_sheet->shown() ? m_sheet : nullptr;
    }

private:
    explicit VideoActionController(Environment environment);
    void refreshView();
    void setBadge();
    void flowerImageFor(bool ringRunning);
    void track(const std::string& event);
    void animate(ShrinkingPicture& picture, std::string_view timer);

    Environment m_env;
    VideoActionBarState m_state;
    CircularProgressView m_ring;
    std::weak_ptr<RoomScreen> m_screen;
    std::shared_ptr<GiftPickerSheet> m_sheet;
    std::int32_t m_currentNum = 0;
    bool m_hasAnchor = false;
    std::uint32_t m_anchorUin = 0;
    std::int32_t m_balance = 0;
    kit::Changes m_changes;
};

}  // namespace roomui
