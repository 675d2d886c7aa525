#pragma once
// The personal centre (the hall's third tab: profile, own rooms, subscribed anchors) and the
// own-room table's controller. The widgets show what these decide. Main loop only.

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

// What the personal centre asks of the account, room-list, anchor, ticket and push services.
// Answers come back through the screen's on... methods.
class PersonalServices {
public:
    virtual ~PersonalServices() = default;
    // The signed-in user's record; the screen writes the nickname of a created account into it.
    [[nodiscard]] virtual core::UserInfo& ownUser() = 0;
    [[nodiscard]] virtual std::int32_t sessionState() const = 0;
    virtual void queryAccount(std::uint32_t uin) = 0;
    virtual void createAccount(std::int32_t sex, const std::string& name, std::uint32_t logoTimeStamp) = 0;
    virtual void queryPushMsg(std::int64_t msgid) = 0;
    virtual void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) = 0;

    virtual void queryUserRoomInfo(std::uint32_t start, std::uint32_t uin,
                                   const std::vector<std::uint32_t>& properties) = 0;
    virtual void batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) = 0;
    virtual void clearBelongRooms() = 0;
    [[nodiscard]] virtual const std::vector<core::RoomInfo>& userBelongRooms() const = 0;
    virtual void exitMainRoom() = 0;
    // Makes the screen the current room's kick-out delegate; false when there is no room.
    virtual bool attachKickOut() = 0;

    virtual void querySubscribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) = 0;
    virtual void queryMyAnchorsOnlineStatus() = 0;
    [[nodiscard]] virtual std::vector<core::UserInfo>& anchorsList() = 0;

    virtual void changeTicket() = 0;
    virtual void queryTicket() = 0;

    [[nodiscard]] virtual bool isHaveNew() const = 0;
    virtual void setIsHaveNew(bool haveNew) = 0;
    [[nodiscard]] virtual bool isNeedPush() const = 0;
    [[nodiscard]] virtual std::int64_t pushMsgid() const = 0;
};

// The statistics the screen reports: the account record (query and creation), plain events and
// the join-event counter.
class PersonalStats {
public:
    virtual ~PersonalStats() = default;
    virtual void beginAccount(std::uint32_t uin) = 0;
    // Marks the running record as a creation under the name and begins it again.
    virtual void beginCreation(const std::string& name) = 0;
    virtual void closeAccount(std::int32_t code, const std::string& cause) = 0;
    virtual void event(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& properties) = 0;
    virtual void joinCounter(std::int32_t counter) = 0;
    virtual void timedEvent(const std::string& name, bool begin) = 0;
};

// What the personal centre's view does for its controller.
class PersonalDisplay {
public:
    virtual ~PersonalDisplay() = default;
    virtual void showProgress(const std::string& text) = 0;
    virtual void hideProgress() = 0;
    virtual void setNavigation(const std::string& title, const std::string& rightButtonImage) = 0;
    virtual void setSignature(const std::string& text) = 0;
    virtual void setUserName(const std::string& text) = 0;
    virtual void setScore(const std::string& text) = 0;
    virtual void setLevel(const std::string& text) = 0;
    virtual void setCoupon(const std::string& text) = 0;
    // Which section button is selected.
    virtual void selectSection(bool myRooms) = 0;
    virtual void showRoomTable(bool shown) = 0;
    // The empty-section label with its text; nothing hides it.
    virtual void showEmpty(const std::optional<std::string>& text) = 0;
    virtual void showGrid(bool shown) = 0;
    virtual void reloadGrid() = 0;
    // The own-room table reads its rows from the screen's MyRoomController.
    virtual void reloadRooms() = 0;
    // The grid's own height for its anchors; the grid lays itself out.
    [[nodiscard]] virtual double gridHeight() const = 0;
    [[nodiscard]] virtual kit::Point tableOrigin() const = 0;
    [[nodiscard]] virtual kit::Point gridOrigin() const = 0;
    virtual void setTableFrame(kit::Rect frame) = 0;
    virtual void setGridFrame(kit::Rect frame) = 0;
    virtual void setScrollContent(kit::Size size) = 0;
    virtual void setAttentionBadge(bool shown) = 0;
    virtual void setTabBadge(bool shown) = 0;
    [[nodiscard]] virtual std::int32_t hallSelectedTab() const = 0;
    virtual void pullLoadingFinished() = 0;
};

// The own-room table: one row per own room, a tap joins the room.
struct MyRoomRow {
    std::string name;
    std::string number;
    std::string online;
    std::optional<std::string> head;  // a picture name; none when the room's logo is loaded
    kit::PictureHandle logo;          // the room's own head, once loaded
    std::optional<std::string> vest;
    std::string background;
    std::string backgroundPressed;
};

// The vest icon of a user type and sex (1 male, anything else female); none for an unknown type.
[[nodiscard]] std::optional<std::string> vestIcon(std::uint32_t userType, std::int32_t sex);
// The head shown until the user's own head image is loaded: the girl's for sex 2, else the boy's.
[[nodiscard]] std::string defaultHeadImage(std::int32_t sex);
// The background of a row by its position among count rows.
[[nodiscard]] std::string myRoomBackground(std::size_t row, std::size_t count);

class MyRoomController {
public:
    // heads: where the rooms' own heads come from; none: every row shows the default head.
    MyRoomController(kit::Navigator& navigator, PersonalStats& stats, const core::UserInfo& self,
                     ListLogos* heads = nullptr);

    void setRooms(std::vector<core::RoomInfo> rooms) { m_rooms = std::move(rooms); }
    [[nodiscard]] const std::vector<core::RoomInfo>& rooms() const { return m_rooms; }
    // The row to show. The head of a room with a logo stamp is asked for once per stamp; a download
    // answers the interest, tagged with the room id, and goes to onImageLoaded.
    [[nodiscard]] std::optional<MyRoomRow> row(std::size_t index,
                                               const std::weak_ptr<kit::AsyncImageCallback>& interest = {});
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag);
    // A tap on a row; a stale index does nothing.
    void select(std::size_t index);

private:
    struct Head {
        std::uint32_t stamp = 0;
        kit::PictureHandle picture;
    };

    kit::Navigator& m_navigator;
    PersonalStats& m_stats;
    const core::UserInfo& m_self;
    ListLogos* m_heads;
    std::vector<core::RoomInfo> m_rooms;
    // By room id: kept across reloads of the rooms, so that a head is asked for once per stamp.
    std::map<std::uint32_t, Head> m_loaded;
};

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
    // Notifications: the push status, a subscription added or deleted.
    void onPushMessage(bool haveNew);
    void onAddSubscribe(const core::UserInfo& anchor);
    void onDelSubscribe();
    // The grid removed an anchor of its own accord.
    void onGridChanged();

private:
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
    // Last: timers and the alert's button run only while the screen lives.
    platform::Liveness m_liveness;
};

// The controllers' answers, for the session that listens to the services.
struct PersonalControllers {
    PersonalController* personal = nullptr;
    SectionGridController* grid = nullptr;
};

}  // namespace hall
