#pragma once
// The personal centre (the hall's third tab: profile, own rooms, subscribed anchors). The widgets
// show what it decides. Main loop only.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoomModels.h"
#include "core/UserInfo.h"
#include "hall/hall/HallController.h"
#include "hall/login/LoginService.h"
#include "hall/personal/AnchorFollows.h"
#include "hall/personal/MyRoomController.h"
#include "hall/personal/PersonalDisplay.h"
#include "hall/personal/PersonalServices.h"
#include "hall/personal/PersonalStats.h"
#include "hall/web/PageController.h"
#include "kit/Geometry.h"
#include "kit/ImageCodec.h"
#include "kit/Screens.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "platform/UserDefaults.h"

namespace kit {
class AsyncImageCallback;
}  // namespace kit

namespace hall {

class HeadUploadController;
class ListLogos;
class SectionGridController;

inline constexpr const char* kPushHaveRetrieveKey = "RV_PUSH_HAVE_RETRIEVE";
inline constexpr const char* kPushLastUidKey = "RV_PUSH_LAST_UID";
inline constexpr const char* kPushLastMsgIdKey = "RV_PUSH_LAST_MSGID";

inline constexpr const char* kLoadingText = "正在加载信息";
inline constexpr const char* kEmptySignature = "编辑个人签名";
inline constexpr const char* kNoOwnRooms = "您还没有创建任何房间";
inline constexpr const char* kAnnounceTitle = "RV官方公告";

inline constexpr platform::Millis kAccountTimeOut{10000};
inline constexpr platform::Millis kPullRefreshEnd{5000};
inline constexpr platform::Millis kOnlineCountPeriod{300000};

// The room properties an own-room query asks for: name, short number, logo time stamp, the user's
// vest type in the room, score.
inline const std::vector<std::uint32_t> kOwnRoomProperties = {13, 106, 114, 118, 81};

// Results of the account query and creation.
inline constexpr std::int32_t kAccountOk = 0;
inline constexpr std::int32_t kAccountNameTaken = 3;
inline constexpr std::int32_t kAccountExists = 4;
inline constexpr std::int32_t kAccountMissing = 5;
inline constexpr std::int32_t kAccountTimedOut = -2;
inline constexpr std::int32_t kSessionStateInRoom = 2;

// The level shown for a score: the whole square root; a negative score is level 0.
[[nodiscard]] std::int32_t levelOfScore(std::int32_t score);

class PersonalController {
public:
    struct Services {
        PersonalServices& data;
        PersonalStats& stats;
        kit::Navigator& navigator;
        kit::Dialogs& dialogs;
        Alerts& alerts;
        platform::UserDefaults& defaults;
        platform::Loop& loop;
        // The anchors followed elsewhere, taken while the controller lives.
        AnchorFollows& follows;
        // The own rooms' heads; none: the default head.
        ListLogos* roomHeads = nullptr;
    };
    // announceUrl: the announcement page, from the setting the settings screen shows it by.
    PersonalController(Services services, PersonalDisplay& view, std::string announceUrl);
    ~PersonalController();
    PersonalController(const PersonalController&) = delete;
    PersonalController& operator=(const PersonalController&) = delete;

    void viewDidLoad();
    void viewWillAppear();
    void viewDidAppear();
    void viewDidDisappear();

    void clickMyRoom();
    void clickAttention();
    void clickModifySig();
    void clickUserName();
    void gotoSetting();
    void clickAnnounce();
    // The tap on the own head: the upload's source sheet.
    void clickUserhead(HeadUploadController& upload);
    void beginToNotifyPush();
    void reloadTableViewDataSource();
    [[nodiscard]] bool reloading() const { return m_reloading; }
    [[nodiscard]] bool hasAccount() const { return m_hasAccount; }
    [[nodiscard]] bool myRoomSelected() const { return m_myRoomSelected; }
    [[nodiscard]] const std::string& tempName() const { return m_tempName; }
    [[nodiscard]] MyRoomController& myRoomController() { return m_myRooms; }

    // Answers of the services.
    void onQueryAccount(std::int32_t result, const core::UserInfo& info);
    void onCreateAccount(std::int32_t result);
    void onBatchOtherInfoResult(const std::vector<core::UserInfo>& infos);
    void onQueryPushStatus(std::int32_t result, std::int64_t anchorUin, std::int64_t msgid);
    void onQueryMyAnchors(const std::vector<core::UserInfo>& anchors);
    void onQueryAnchorOnlineStatus();
    void onQueryTicket(std::int32_t result, std::uint32_t uin, std::int32_t num);
    void onGetUserBelongRoom(std::uint32_t next);
    void onBatchQueryOnlines();
    void onKickOut(std::int32_t code, const std::string& message);
    // The push status.
    void onPushMessage(bool haveNew);
    // The grid removed an anchor of its own accord.
    void onGridChanged();

private:
    // A follow added or ended elsewhere.
    void onAddSubscribe(const core::UserInfo& anchor);
    void onDelSubscribe();
    void queryAccount();
    void queryTickets();
    void queryUserRoom(std::uint32_t start);
    void tryCreation();
    void accountSettled();
    void progressTimeOut();
    void refreshOnlineNum();
    void queryOnlineCounts();
    void doneLoadingTableViewData();
    void reloadMyRoomTableView();
    void resizeScrollViewForMyRoom();
    void resizeScrollViewForSubscribeList();
    void showSignature(const core::UserInfo& info);
    void event(const std::string& name);
    void writeDefault(const char* key, platform::PlistValue value);

    Services m_services;
    PersonalDisplay& m_view;
    std::string m_announceUrl;
    MyRoomController m_myRooms;
    platform::RepeatingTimer m_onlineCounts;
    std::string m_alphaTable;
    std::string m_tempName;
    bool m_hasAccount = false;
    bool m_progressShown = false;
    bool m_reloading = false;
    bool m_myRoomSelected = false;
    bool m_gridShown = false;
    AnchorFollows::Subscription m_follows;
    // Last: timers and the alert's button run only while the screen lives.
    platform::Liveness m_liveness;
};

// The controllers' answers, for the session that listens to the services.
struct PersonalControllers {
    PersonalController* personal = nullptr;
    SectionGridController* grid = nullptr;
};

}  // namespace hall
