#pragma once
// The mic-order panel ("MicMode"): the user who holds the mic (head, name, seconds left, hearts),
// the queue behind him, the number queued and the button to join or leave. It keeps its own copy
// of the queue from the room's replies and broadcasts, counts the holder's seconds down and tells
// the mic-order action bar where the user stands. Plain C++: the view shows its state. Main loop
// only.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/AsyncImageLoader.h"
#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "roomui/actionbar/MicStatusDelegate.h"
#include "roomui/common/SpeakServices.h"
#include "roomui/panel/RoomModeController.h"
#include "roomui/talk/VoiceController.h"

namespace roomui {

// A head: a named picture until a loaded one replaces it.
struct HeadImage {
    std::string name;
    kit::PictureHandle picture;
};

// One row of the queue table.
struct MicCell {
    static constexpr double kHeadRadius = 6;
    static constexpr double kFontSize = 12;
    void resetView() { *this = MicCell{}; }
    std::string micname;
    HeadImage michead;
};

struct JoinMicButton {
    std::string title = "排   麦";
    std::string normalImage = "mic_op_normal";
    std::string pressedImage = "mic_op_pressed";
    bool enabled = true;
};

class MicModeController final : public RoomModeController,
                                public room::MicDelegate,
                                public room::MicDelegateEx,
                                public room::RoomSessionDelegate,
                                public ProfileListener,
                                public kit::AsyncImageCallback,
                                public VoiceControllerDelegate {
public:
    static constexpr std::uint8_t kMicControlState = 64;
    static constexpr std::uint8_t kMicBanState = 61;
    static constexpr std::int32_t kCollapsed = 1;
    static constexpr std::int32_t kExpanded = 2;
    static constexpr kit::Rect kAreaCollapsed{0, 246, 320, 44};
    static constexpr kit::Rect kAreaExpanded{0, 0, 320, 290};
    static constexpr platform::Millis kSecond{1000};
    static constexpr platform::Millis kJoinButtonPause{10000};
    static constexpr std::string_view kJoinButtonTimer = "doCanExitMicOrder";
    static constexpr std::int32_t kHeadStampChange = 9;
    // A front list this long is merged into a longer queue instead of replacing it.
    static constexpr std::size_t kFrontListLength = 20;

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SpeakServices& speak;
    };

    explicit MicModeController(Environment environment);
    ~MicModeController() override;

    void viewDidLoad() override;
    void onShowView() override;
    // Back on screen after a screen pushed above it: the room's session slot is taken again.
    void viewWillAppear(bool animated) override;
    void onClosedView() override;
    // The mode's action bar, told where the user stands in the order.
    void setMicControllerDelegate(std::weak_ptr<MicStatusDelegate> bar) { m_actionDelegate = std::move(bar); }
    void onViewAppear() override;

    void click_joinmic();
    void click_miclist();

    // The queue table.
    [[nodiscard]] std::size_t numberOfRows() const { return m_cells.size(); }
    [[nodiscard]] const MicCell& cell(std::size_t row) const { return m_cells.at(row); }

    void onQueryMicOrderList(std::int32_t result, std::uint32_t leftTime, std::int32_t pageCount,
                             std::int32_t currentPage, const std::vector<room::MicUserInfo>* list,
                             std::uint32_t heartCount) override;
    void onBroadcastFrontMicList(std::uint32_t leftTime, const std::vector<room::MicUserInfo>& list,
                                 std::uint32_t heartCount) override;
    void onJoinMic(std::int32_t result, std::int32_t order) override;
    void onExitMic(std::int32_t result) override;
    void onBrocastJoinMic(const room::MicUserInfo& entry) override;
    void onBrocastExitMic(std::uint32_t roomId, std::uint32_t uin) override;
    void onBrocastTimeoutMic(std::uint32_t newHolder, std::uint32_t oldHolder,
                             const room::MicUserInfo* entry) override;
    void onManagerMicAddToMic(const room::MicUserInfo& entry) override;
    void onManagerMicIncTime(std::uint32_t operatorUin, std::uint32_t seconds) override;
    void onManagerMicMoveDown(std::uint32_t uin) override;
    void onManagerMicMoveUp(std::uint32_t uin) override;
    void onManagerMicRemove(std::uint32_t uin) override;
    void onManagerMicMoveToSecond(std::uint32_t uin) override;
    void onManagerMicClear() override;
    void onMicControl(bool underControl) override;
    void onMicBan(bool banned) override;
    void onHeartNum(std::int32_t hearts) override;
    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override;
    void onQueryLumoBanlance(std::uint32_t /*balance*/) override {}
    void onBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override;
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) override;
    // A head the cache had: shown, its stamp left as recorded.
    void onCachedImage(const kit::PictureHandle& image, const std::any& tag) override;

    [[nodiscard]] const std::vector<room::MicUserInfo>& micOrders() const { return m_micOrders; }
    [[nodiscard]] std::int32_t curMicLeftTime() const { return m_curMicLeftTime; }
    [[nodiscard]] bool countdownRunning() const { return m_timer != nullptr; }
    [[nodiscard]] bool isInMic() const { return m_isInMic; }
    [[nodiscard]] bool isBan() const { return m_isBan; }
    [[nodiscard]] bool isControl() const { return m_isControl; }
    [[nodiscard]] std::int32_t micliststatus() const { return m_micliststatus; }
    [[nodiscard]] kit::Rect micArea() const { return m_micArea; }
    [[nodiscard]] const std::string& firstMicName() const { return m_firstMicName; }
    [[nodiscard]] const std::string& heartNum() const { return m_heartNum; }
    [[nodiscard]] const std::string& micTimeText() const { return m_micTime; }
    [[nodiscard]] const std::string& micCountText() const { return m_micCount; }
    [[nodiscard]] bool micTimeAndCountShown() const { return m_micTimeAndCountShown; }
    [[nodiscard]] const HeadImage& holderHead() const { return m_headlogo; }
    [[nodiscard]] const JoinMicButton& joinButton() const { return m_joinmic; }

protected:
    [[nodiscard]] std::string modeText() const override { return "麦序模式"; }

private:
    [[nodiscard]] std::shared_ptr<MicModeController> self();
    [[nodiscard]] std::uint32_t ownUin() const;
    [[nodiscard]] std::int32_t roomMicTime() const;
    // The position of the uin in the queue; the queue's length when absent.
    [[nodiscard]] std::size_t indexOf(std::uint32_t uin) const;
    void refreshMicOrderList();
    void refreshMicHead(room::MicUserInfo& entry, HeadImage& view);
    void refreshMicButton();
    void startMicTimer();
    void onProcessMicTimer();
    void endMicTimer();
    void showMicTime();
    void calcMicTime();
    void removeAt(std::size_t index);
    template <class Fn>
    void tellBar(Fn&& fn) {
        if (auto bar = m_actionDelegate.lock()) {
            fn(*bar);
        }
    }

    Environment m_env;
    std::vector<room::MicUserInfo> m_micOrders;
    std::vector<MicCell> m_cells;
    std::int32_t m_micliststatus = kCollapsed;
    kit::Rect m_micArea = kAreaCollapsed;
    std::uint32_t m_firstUin = 0;
    bool m_isControl = false;
    bool m_isBan = false;
    bool m_isInMic = false;
    std::int32_t m_curMicLeftTime = 0;
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    std::weak_ptr<MicStatusDelegate> m_actionDelegate;
    std::string m_firstMicName;
    std::string m_heartNum = "0";
    std::string m_micTime;
    std::string m_micCount;
    bool m_micTimeAndCountShown = false;
    HeadImage m_headlogo{"mic_mode_bkg", {}};
    JoinMicButton m_joinmic;
    // Each user's profile is asked once while he stays in the queue: a reply without a head key
    // would otherwise ask again at every refresh, and each answer refreshes.
    std::set<std::uint32_t> m_profilesAsked;
    // Heads that arrived, by uin, until the user's head time stamp changes or he leaves the queue.
    std::map<std::uint32_t, kit::PictureHandle> m_heads;
};

}  // namespace roomui
