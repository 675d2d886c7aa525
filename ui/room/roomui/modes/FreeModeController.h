#pragma once
// The free-speech panel ("FreeMode"): five speaker tiles that show who is talking, each with a
// round head, a name plate and a microphone mark lit while the user's voice arrives. A sixth
// speaker takes over the tile whose user spoke least recently. Plain C++: the view shows the
// tiles' states. Main loop only, except the speaking events, which arrive on the voice thread.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UserInfo.h"
#include "kit/AsyncImageLoader.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "room/VoiceManager.h"
#include "roomui/modes/RoomModeController.h"
#include "roomui/modes/SpeakServices.h"
#include "roomui/modes/VoiceController.h"

namespace roomui {

// The member list of the current sub-room.
struct MemberRoute {
    static constexpr std::string_view kName = "MemberView";
};

inline constexpr std::string_view kNameFont = "HelveticaNeue";
inline constexpr double kNameFontSize = 11;

// The size of a one-line text in the named font. The widgets install their toolkit's measure.
using TextSizer = std::function<kit::Size(std::string_view text, double fontSize)>;
// An estimate that needs no toolkit: a wide (CJK) character is one em, any other half an em, a
// line 1.2 em high.
[[nodiscard]] kit::Size plainTextSize(std::string_view text, double fontSize);
// Characters of UTF-8 text (a malformed byte counts as one).
[[nodiscard]] std::size_t characterCount(std::string_view text);

struct FreeUserState {
    bool hidden = true;
    std::string background = "free_user_bkg";
    bool micShown = false;
    std::string nameText;
    bool nameHidden = true;
    kit::Rect plateFrame{26, 87, 41, 17};
    kit::Rect labelFrame{27, 74, 54, 20};
    // None: the default head "default_head_boy".
    kit::PictureHandle head;
};

// One speaker tile.
class FreeUserModel {
public:
    static constexpr kit::Size kSize{92, 104};
    static constexpr kit::Rect kHeadFrame{14, 12, 64, 64};
    static constexpr kit::Rect kMicFrame{10, 7, 20, 20};
    static constexpr kit::Rect kShortPlate{29, 84, 41, 15};
    static constexpr platform::Millis kMarkFor{1000};
    static constexpr std::string_view kStopTimer = "stopSpeak";

    FreeUserModel(platform::Loop& loop, TextSizer sizer);
    ~FreeUserModel();
    FreeUserModel(const FreeUserModel&) = delete;
    FreeUserModel& operator=(const FreeUserModel&) = delete;

    void resetView();
    void startSpeak();
    void stopSpeak();
    void setUserName(const std::string& text);
    void setHead(kit::PictureHandle head) { m_state.head = std::move(head); }
    void show() { m_state.hidden = false; }
    void hide() { m_state.hidden = true; }

    std::uint32_t uin = 0;
    // Unix seconds of the user's last voice on this tile.
    std::uint32_t lastSpeak = 0;
    [[nodiscard]] const FreeUserState& state() const { return m_state; }
    // Told when the mark goes out on its own.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    platform::Loop& m_loop;
    kit::Changes m_changes;
    TextSizer m_sizer;
    FreeUserState m_state;
    // Counts the marks lit, so that the end of one speech does not put out the next one.
    std::uint64_t m_speech = 0;
    platform::Liveness m_life;
};

class FreeModeController final : public RoomModeController,
                                 public room::VoiceDelegate,
                                 public room::RoomSessionDelegate,
                                 public ProfileListener,
                                 public kit::AsyncImageCallback,
                                 public VoiceControllerDelegate {
public:
    static constexpr std::size_t kTiles = 5;
    static constexpr std::int32_t kHeadStampChange = 9;

    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SpeakServices& speak;
        kit::Navigator& navigator;
        // The tiles' "last spoke" seconds.
        const platform::WallClock& wallClock;
        TextSizer sizer = plainTextSize;
    };

    explicit FreeModeController(Environment environment);
    ~FreeModeController() override;

    void accept(RoomChildVisitor& visitor) override {
        visitor.visit(std::shared_ptr<FreeModeController>(shared_from_this(), this));
    }
    void viewDidLoad() override;
    void onShowView() override;
    [[nodiscard]] std::shared_ptr<VoiceControllerDelegate> voiceControllerDelegate() override {
        return {shared_from_this(), this};
    }
    // Back on screen after a screen pushed above it: the room's session slot is taken again.
    void viewWillAppear(bool animated) override;
    void onClosedView() override;
    [[nodiscard]] std::shared_ptr<room::VoiceDelegate> voiceDelegate() override;
    void click_join_bar();

    // room::VoiceDelegate: on any thread; moved to the main loop.
    void onVoiceUin(std::uint32_t uin) override;
    void onEOSUin(std::uint32_t uin) override;

    void showVoice(std::uint32_t uin);
    void stopVoice(std::uint32_t uin);

    void onBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override;
    void onBatchQueryRoomMemberInfo(std::uint32_t roomId,
                                    const std::vector<core::RoomMemberInfo>& members) override;
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) override;
    // A head the cache had: shown, its stamp left as recorded.
    void onCachedImage(const kit::PictureHandle& image, const std::any& tag) override;
    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override;
    void onQueryLumoBanlance(std::uint32_t /*balance*/) override {}

    [[nodiscard]] const FreeUserModel& tile(std::size_t index) const { return *m_tiles.at(index); }
    [[nodiscard]] const std::vector<core::UserInfo>& userInfos() const { return m_userInfos; }
    [[nodiscard]] const std::string& joinLabel() const { return m_joinLabel; }
    [[nodiscard]] std::uint32_t mainRoomId() const { return m_mainRoomId; }

protected:
    [[nodiscard]] std::string modeText() const override;

private:
    [[nodiscard]] std::shared_ptr<FreeModeController> self();
    [[nodiscard]] std::optional<std::size_t> judgeFreeUserView(std::uint32_t uin);
    [[nodiscard]] FreeUserModel* getFreeUserView(std::uint32_t uin);
    [[nodiscard]] std::optional<std::size_t> tileIndexOf(std::uint32_t uin) const;
    void showUserInfo(std::size_t index, std::uint32_t uin);
    void loadHead(std::size_t index, const std::optional<std::string>& key, std::uint32_t stamp);
    void queryProfile(std::uint32_t uin);
    [[nodiscard]] std::uint32_t nowSeconds() const;

    Environment m_env;
    std::vector<std::unique_ptr<FreeUserModel>> m_tiles;
    std::vector<kit::Changes::Subscription> m_tileChanges;
    std::vector<core::UserInfo> m_userInfos;
    std::uint32_t m_mainRoomId = 0;
    std::string m_joinLabel;
};

}  // namespace roomui
