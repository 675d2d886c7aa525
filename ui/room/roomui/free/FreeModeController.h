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
#include "roomui/common/SpeakServices.h"
#include "roomui/common/TextSizer.h"
#include "roomui/free/FreeUserView.h"
#include "roomui/panel/RoomModeController.h"
#include "roomui/talk/VoiceController.h"

namespace roomui {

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

    void viewDidLoad() override;
    void onShowView() override;
    // Back on screen after a screen pushed above it: the room's session slot is taken again.
    void viewWillAppear(bool animated) override;
    void onClosedView() override;
    [[nodiscard]] std::shared_ptr<room::VoiceDelegate> voiceDelegate() override;
    void click_join_bar();

    // room::VoiceDelegate: on any thread; taken at once on the main loop, moved there from others.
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

    [[nodiscard]] const FreeUserView& tile(std::size_t index) const { return *m_tiles.at(index); }
    [[nodiscard]] const std::vector<core::UserInfo>& userInfos() const { return m_userInfos; }
    [[nodiscard]] const std::string& joinLabel() const { return m_joinLabel; }
    [[nodiscard]] std::uint32_t mainRoomId() const { return m_mainRoomId; }

protected:
    [[nodiscard]] std::string modeText() const override;

private:
    [[nodiscard]] std::shared_ptr<FreeModeController> self();
    [[nodiscard]] std::optional<std::size_t> judgeFreeUserView(std::uint32_t uin);
    [[nodiscard]] FreeUserView* getFreeUserView(std::uint32_t uin);
    [[nodiscard]] std::optional<std::size_t> tileIndexOf(std::uint32_t uin) const;
    void showUserInfo(std::size_t index, std::uint32_t uin);
    void loadHead(std::size_t index, const std::optional<std::string>& key, std::uint32_t stamp);
    void queryProfile(std::uint32_t uin);
    [[nodiscard]] std::uint32_t nowSeconds() const;

    Environment m_env;
    std::vector<std::unique_ptr<FreeUserView>> m_tiles;
    std::vector<kit::Changes::Subscription> m_tileChanges;
    std::vector<core::UserInfo> m_userInfos;
    std::uint32_t m_mainRoomId = 0;
    std::string m_joinLabel;
};

}  // namespace roomui
