/*
 * Surrounds the personal centre with plain state that a test sets beforehand and reads afterwards.
 * Requests to the services become lines in calls and bring no answer by themselves; the test fills
 * in the user, rooms or anchors and notifies the controller itself. The view mostly keeps the last
 * value it was given, with counters where repetition matters, and returns fixed or preset
 * geometry. The anchor grid fake has its own list of anchors, separate from the one in the
 * services fake.
 */
#pragma once
// Fakes of what the personal centre talks to: the services, the statistics and its view. Each
// records what it was asked as short texts.

#include <optional>
#include <string>
#include <vector>

#include "hall/personal/PersonalController.h"
#include "hall/personal/SectionGridController.h"

namespace uitest {

// Ids joined by commas without spaces: 7, 8, 9 give "7,8,9" and an empty vector gives an empty
// text. It is inline so that several test sources can include this header without defining it
// twice.
inline std::string joinIds(const std::vector<std::uint32_t>& ids) {
    std::string text;
    for (const auto id : ids) {
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return text;
}

class FakePersonalServices final : public hall::PersonalServices {
public:
    // Hands out the stored user itself, so what the controller writes is seen by the test in self,
    // and the other way round.
    core::UserInfo& ownUser() override { return self; }
    std::int32_t sessionState() const override { return session; }
    void queryAccount(std::uint32_t uin) override { calls.push_back("queryAccount " + std::to_string(uin)); }
    void createAccount(std::int32_t sex, const std::string& name, std::uint32_t logo) override {
        calls.push_back("create " + std::to_string(sex) + " " + name + " " + std::to_string(logo));
    }
    void queryPushMsg(std::int64_t msgid) override {
        calls.push_back("queryPushMsg " + std::to_string(msgid));
    }
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override {
        // An empty list still leaves a line, "otherInfo " with its trailing space, so an ask for
        // nobody can be told from no ask.
        calls.push_back("otherInfo " + joinIds(uins));
    }
    void queryUserRoomInfo(std::uint32_t start, std::uint32_t uin,
                           const std::vector<std::uint32_t>& properties) override {
        // Start, uin, then the properties as one comma list: start 0, uin 10001 and properties 1,
        // 2 give "userRooms 0 10001 1,2".
        calls.push_back("userRooms " + std::to_string(start) + " " + std::to_string(uin) + " " +
                        joinIds(properties));
    }
    void batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& ids) override {
        calls.push_back("onlines " + joinIds(ids));
    }
    void clearBelongRooms() override {
        // Really empties the rooms, so a reference obtained earlier from userBelongRooms shows
        // none from now on.
        rooms.clear();
        calls.push_back("clearRooms");
    }
    const std::vector<core::RoomInfo>& userBelongRooms() const override { return rooms; }
    void exitMainRoom() override { calls.push_back("exitMainRoom"); }
    bool attachKickOut() override {
        calls.push_back("attachKickOut");
        return true;
    }
    void querySubscribedAnchorsBegin(std::uint32_t begin, std::uint32_t count) override {
        calls.push_back("anchors " + std::to_string(begin) + " " + std::to_string(count));
    }
    void queryMyAnchorsOnlineStatus() override { calls.push_back("anchorStatus"); }
    // Open to changes by the caller: edits go straight into the vector the test sees.
    std::vector<core::UserInfo>& anchorsList() override { return anchors; }
    void changeTicket() override { calls.push_back("changeTicket"); }
    void queryTicket() override { calls.push_back("queryTicket"); }
    bool isHaveNew() const override { return haveNew; }
    // Leaves no line in calls; check haveNew itself to see the effect.
    void setIsHaveNew(bool value) override { haveNew = value; }
    bool isNeedPush() const override { return needPush; }
    std::int64_t pushMsgid() const override { return msgid; }

    // How many recorded calls start with the text.
    [[nodiscard]] std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& call : calls) {
            // Searching backwards from position 0 can match only at the start of the text. With
            // "anchors 0 20" and "anchorStatus" recorded, "anchors" counts 1 and "anchor" counts
            // 2. A number at the end of the prefix is open too: "queryAccount 5" also matches
            // "queryAccount 51".
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    core::UserInfo self;
    std::int32_t session = 0;
    std::vector<core::RoomInfo> rooms;
    std::vector<core::UserInfo> anchors;
    bool haveNew = false;
    bool needPush = false;
    std::int64_t msgid = 0;
    std::vector<std::string> calls;
};

class FakePersonalStats final : public hall::PersonalStats {
public:
    void beginAccount(std::uint32_t uin) override { records.push_back("begin " + std::to_string(uin)); }
    void beginCreation(const std::string& name) override { records.push_back("create " + name); }
    void closeAccount(std::int32_t code, const std::string& cause) override {
        // The code goes first with no word before it, unlike the "begin" and "create" lines: code
        // 0 and cause "ok" give "0 ok".
        records.push_back(std::to_string(code) + " " + cause);
    }
    void event(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& properties) override {
        std::string text = name;
        // Pairs keep the order in which they were passed, repeated keys included, so the expected
        // text depends on that order.
        for (const auto& [key, value] : properties) {
            text += " " + key + "=" + value;
        }
        events.push_back(text);
    }
    void joinCounter(std::int32_t counter) override { counters.push_back(counter); }
    void timedEvent(const std::string& name, bool begin) override {
        // Shares events with the untimed ones, which keeps their common order; records and
        // counters are separate, so order across the three vectors is not known.
        events.push_back((begin ? "begin " : "end ") + name);
    }
    std::vector<std::string> records;
    std::vector<std::string> events;
    std::vector<std::int32_t> counters;
};

class FakePersonalView final : public hall::PersonalDisplay {
public:
    void showProgress(const std::string& text) override {
        progress = true;
        progressText = text;
    }
    void hideProgress() override {
        progress = false;
        // Counts calls, even when no progress was showing, so a repeated hide can be noticed
        // although the flag looks the same.
        ++hides;
    }
    // Title and button form one text: "Me" and "Edit" give "Me|Edit", and an empty button leaves
    // the bar at the end.
    void setNavigation(const std::string& t, const std::string& button) override { title = t + "|" + button; }
    void setSignature(const std::string& text) override { signature = text; }
    void setUserName(const std::string& text) override { userName = text; }
    void setScore(const std::string& text) override { score = text; }
    void setLevel(const std::string& text) override { level = text; }
    void setCoupon(const std::string& text) override { coupon = text; }
    void selectSection(bool rooms) override { myRoomsSelected = rooms; }
    void showRoomTable(bool shown) override { tableShown = shown; }
    // A missing text replaces the former one, so the member goes back to the state it had before
    // the first call.
    void showEmpty(const std::optional<std::string>& text) override { empty = text; }
    void showGrid(bool shown) override { gridShown = shown; }
    void reloadGrid() override { ++gridReloads; }
    void reloadRooms() override { ++roomReloads; }
    // Preset through the grid member and not changed by reloadGrid or setGridFrame; a test that
    // needs another height sets it before the layout is worked out.
    double gridHeight() const override { return grid; }
    // Both origins are fixed at 10, 4 and do not follow the frames set below, so expected frames
    // can be worked out from constants.
    kit::Point tableOrigin() const override { return {10, 4}; }
    kit::Point gridOrigin() const override { return {10, 4}; }
    void setTableFrame(kit::Rect frame) override { tableFrame = frame; }
    void setGridFrame(kit::Rect frame) override { gridFrame = frame; }
    void setScrollContent(kit::Size size) override { content = size; }
    void setAttentionBadge(bool shown) override { attentionBadge = shown; }
    void setTabBadge(bool shown) override { tabBadge = shown; }
    // The test picks the selected tab through this value; nothing in the view changes it.
    std::int32_t hallSelectedTab() const override { return tab; }
    void pullLoadingFinished() override { ++pullDone; }

    bool progress = false;
    std::string progressText;
    int hides = 0;
    std::string title, signature, userName, score, level, coupon;
    bool myRoomsSelected = false;
    bool tableShown = false;
    std::optional<std::string> empty;
    bool gridShown = false;
    int gridReloads = 0;
    int roomReloads = 0;
    double grid = 50;
    kit::Rect tableFrame, gridFrame;
    kit::Size content;
    bool attentionBadge = false;
    bool tabBadge = false;
    std::int32_t tab = 0;
    int pullDone = 0;
};

// The subscribed anchors, split by status as the service does.
class FakeAnchorGrid final : public hall::AnchorGridService {
public:
    // Status 1 is online and 0 offline; an anchor with any other status appears in neither list.
    std::vector<core::UserInfo> onlineAnchors() const override { return byStatus(1); }
    std::vector<core::UserInfo> offlineAnchors() const override { return byStatus(0); }
    void unSubscribeAnchor(std::uint32_t uin) override {
        // Just noted: the anchor stays in the list until removeSubscribeAnchor takes it out, so
        // the two steps can be checked apart.
        calls.push_back("unsubscribe " + std::to_string(uin));
    }
    void removeSubscribeAnchor(std::uint32_t uin) override {
        // An unknown uin erases nothing but is still recorded below.
        std::erase_if(anchors, [&](const core::UserInfo& a) { return a.uin == uin; });
        calls.push_back("remove " + std::to_string(uin));
    }
    // live anchors 20001.., then offline ones 30001..
    void fill(std::size_t live, std::size_t offline) {
        // Starts over, so repeated fills do not add up; calls is left alone.
        anchors.clear();
        for (std::size_t i = 0; i < live + offline; ++i) {
            core::UserInfo anchor;
            anchor.status = i < live ? 1 : 0;
            // Offline numbering restarts after the live ones: fill(2, 1) gives 20001, 20002 and,
            // for i = 2, 30001 + 2 - 2 = 30001. More than 10000 live anchors would run into the
            // offline range.
            anchor.uin = static_cast<std::uint32_t>(i < live ? 20001 + i : 30001 + i - live);
            anchor.roomId = 700;
            // Counts through both groups, so fill(2, 1) gives 70, 71, 72, while the room id is the
            // same for the whole list.
            anchor.subRoomId = 70 + static_cast<std::uint32_t>(i);
            anchors.push_back(anchor);
        }
    }
    std::vector<core::UserInfo> anchors;
    std::vector<std::string> calls;

private:
    // Returns copies in list order; changing them does not affect anchors.
    std::vector<core::UserInfo> byStatus(std::int32_t status) const {
        std::vector<core::UserInfo> out;
        for (const auto& anchor : anchors) {
            if (anchor.status == status) {
                out.push_back(anchor);
            }
        }
        return out;
    }
};

}  // namespace uitest
