/*
 * Lets a test play the server side of the hall lists step by step. A query is noted as a line of
 * text and accepted at once, but no listener hears an answer until the test calls one of the reply
 * methods, which dispatch through the room list's proxy. FakeSession owns one FakeRoomList and
 * hands it out through a pointer that can be swapped, and it keeps weak references to the
 * listeners so they can be carried over to the next list. The statistics, counter and logo fakes
 * share no state with the session.
 */
#pragma once
// Fakes of the hall lists' services: a room list whose replies tests inject, the session, the
// statistics, the join counters and the logos; each records what it was asked.

#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hall/lists/ListServices.h"

namespace uitest {

using core::TransferData;
using Properties = stats::IDva::Properties;

// Plays both the room list and its profile in one object, so queries made through either interface
// land in the same calls vector and their relative order can be checked.
class FakeRoomList final : public core::IRoomList, public core::IProfile {
public:
    std::vector<std::string> calls;
    // Filled directly by tests; setRoomFavor accepts its call without touching this vector.
    std::vector<core::RoomInfo> favourites;
    std::vector<core::RoomInfo> recent;
    core::DelegateProxy<core::RoomListListener> proxy;

    // Replies reach only the listeners registered when they come.
    void replyCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType,
                       const std::optional<std::vector<TransferData>>& rooms) {
        // Passes rooms on as given, so a missing optional reaches the listener as missing and
        // stays distinct from an empty vector. The timestamp is not compared with an earlier
        // queryCategory; a test can send a stale or unasked reply by choosing another value.
        proxy.dispatchEvent(
            [&](core::RoomListListener& l) { l.onGetCategory(timestamp, type, subType, rooms); });
    }
    void replyCounts(const std::vector<TransferData>& counts) {
        proxy.dispatchEvent([&](core::RoomListListener& l) { l.onBatchQueryOnlines(counts); });
    }
    void replyInventory(const core::CategoryInventory& inventory) {
        proxy.dispatchEvent([&](core::RoomListListener& l) { l.onGetCategoryInventory(inventory); });
    }
    void replyBelongRooms(std::vector<core::RoomInfo> rooms) {
        // Stored before the dispatch because the callback carries no rooms: a listener that calls
        // userBelongRooms from within onGetUserBelongRoom must already find the new ones.
        belong = std::move(rooms);
        proxy.dispatchEvent([&](core::RoomListListener& l) { l.onGetUserBelongRoom(0); });
    }
    void replyUserRooms() {
        proxy.dispatchEvent([&](core::RoomListListener& l) { l.onGetUserRooms(); });
    }
    [[nodiscard]] std::size_t listeners() const { return proxy.getDelegates().size(); }

    // IProfile.
    bool queryCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType) override {
        // Three numbers split by spaces, in the order timestamp, type, subType: queryCategory(5,
        // 2, 0) leaves "category 5 2 0".
        return add("category " + std::to_string(timestamp) + " " + std::to_string(type) + " " +
                   std::to_string(subType));
    }
    bool batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& ids) override {
        // The ids keep the caller's order and duplicates: 3 and 7 give "counts 3 7", and an empty
        // vector gives just "counts".
        std::string line = "counts";
        for (const auto id : ids) {
            line += " " + std::to_string(id);
        }
        return add(line);
    }
    bool queryCategoryInventory(std::uint32_t timestamp) override {
        return add("inventory " + std::to_string(timestamp));
    }
    // From here to the end of the profile part the queries report success but leave no line in
    // calls, so a test cannot tell from calls whether they were made.
    bool queryRooms(std::uint32_t, std::uint8_t) override { return true; }
    bool doFavor(std::uint8_t, std::uint32_t) override { return true; }
    bool modify(const std::vector<core::TLV>&, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return true;
    }
    bool queryFavoriteCount(std::uint32_t) override { return true; }
    bool queryTopoInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
    bool queryAdminRightsInRoom(std::uint32_t) override { return true; }
    bool queryGlobalAudioConfig(std::uint32_t) override { return true; }
    bool queryRoomAudioConfig(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }

    // IRoomList.
    void exitMainRoom() override { add("exit"); }
    bool deleteMineRoom(std::uint32_t roomId) override {
        // Taken out of both vectors, since getAllRecentAndFavorRooms merges them and the room
        // would otherwise still show up from the other one. An unknown id removes nothing, yet the
        // request is still recorded and answered with true.
        std::erase_if(favourites, [&](const core::RoomInfo& r) { return r.roomId == roomId; });
        std::erase_if(recent, [&](const core::RoomInfo& r) { return r.roomId == roomId; });
        return add("delete " + std::to_string(roomId));
    }
    bool getMineRoom() override { return add("mine"); }
    std::vector<core::RoomInfo> getAllRecentAndFavorRooms() const override {
        // Favourites go first and unchanged, so for a room in both vectors the favourite's
        // RoomInfo is the one returned.
        std::vector<core::RoomInfo> all = favourites;
        for (const auto& room : recent) {
            // Compares with the growing result rather than with favourites alone, which also drops
            // repeats within recent. Favourites 1, 2 and recent 2, 3, 3 give 1, 2, 3.
            if (std::none_of(all.begin(), all.end(),
                             [&](const core::RoomInfo& r) { return r.roomId == room.roomId; })) {
                all.push_back(room);
            }
        }
        return all;
    }
    // The very proxy the reply methods dispatch through, so a listener added here hears them too.
    core::DelegateProxy<core::RoomListListener>& getDelegateProxy() override { return proxy; }
    core::IProfile* getProfile() override { return this; }
    void onLogout() override {}
    bool joinMainRoom(std::uint32_t, std::weak_ptr<core::JoinDelegate>) override { return true; }
    bool joinMainRoomUseShortId(const std::string&, std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinDstRoom(std::uint32_t, std::uint32_t, std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinSubRoom(std::uint32_t, std::uint32_t, const std::string&,
                     std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinSubRoom(std::uint32_t, std::uint32_t, std::uint32_t, const core::Bytes&,
                     std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    void setJoinDelegate(std::weak_ptr<core::JoinDelegate>) override {}
    bool enterRoomResult(int, const std::string&, int) override { return true; }
    void closeVoiceServer() override {}
    void closeVideoServer() override {}
    bool pendingProxy(std::uint32_t) override { return true; }
    void updateRoomInfo(std::uint32_t, const std::optional<std::string>&, const std::optional<std::string>&,
                        std::uint32_t) override {}
    bool queryRoomInfo(std::uint32_t, const std::vector<std::uint8_t>&) override { return true; }
    // Only the uin is written down; the other two arguments are dropped, so a test cannot check
    // them here.
    bool queryUserRoomInfo(std::uint32_t, std::uint32_t uin, const std::vector<std::uint8_t>&) override {
        return add("user rooms " + std::to_string(uin));
    }
    bool batchQueryOtherUserInfoInRoom(std::uint32_t, const std::vector<std::uint32_t>&) override {
        return true;
    }
    bool setRoomFavor(std::uint32_t, bool) override { return true; }
    bool pullVideoUrl(std::uint32_t, std::uint32_t) override { return true; }
    bool pullVideoUrlNew(std::uint32_t, std::uint32_t) override { return true; }
    bool getCreatedRoom() override { return true; }
    bool isRoomKeeped(std::uint32_t) const override { return false; }
    std::size_t getFavorRoomNum() const override { return favourites.size(); }
    std::size_t getMyRoomNum() const override { return 0; }
    // Null for whatever index is passed, in step with getMyRoomNum, which reports no rooms.
    const core::RoomInfo* getMyRoomInfo(std::size_t) const override { return nullptr; }
    const std::vector<core::RoomInfo>& userBelongRooms() const override { return belong; }
    void clearBelongRooms() override {}

private:
    // Returns true so that a query can record and report success in one statement.
    bool add(std::string line) {
        calls.push_back(std::move(line));
        return true;
    }
    // Replaced as a whole by replyBelongRooms and handed out by reference, so a reference taken
    // earlier shows the new rooms after the next reply.
    std::vector<core::RoomInfo> belong;
};

class FakeSession final : public hall::ListSession {
public:
    int state = 1;
    bool connected = true;
    FakeRoomList list;
    // The list the session has now: none after a logout, another after a failed session check.
    FakeRoomList* current = &list;
    room::RoomSessionExDelegate* kickOutSlot = nullptr;
    int sessionState() const override { return state; }
    std::uint32_t ownUin = 10001;
    std::uint32_t uin() const override { return ownUin; }
    bool proxyConnected() const override { return connected; }
    core::IRoomList* roomList() override { return current; }
    void listen(const std::shared_ptr<core::RoomListListener>& listener) override {
        // Drops dead entries and an earlier entry of the same listener before adding it, so it is
        // kept once and makeAnew registers it once on the next list.
        std::erase_if(kept, [&](const auto& weak) { return weak.expired() || weak.lock() == listener; });
        kept.push_back(listener);
        // With no list after a logout the listener is merely remembered in kept; makeAnew
        // registers it when a list appears.
        if (current != nullptr) {
            current->proxy.addDelegate(listener);
        }
    }
    void unlisten(const core::RoomListListener* listener) override {
        // Forgetting the listener here matters as much as removing it from the proxy: left in
        // kept, it would be registered again by the next makeAnew.
        std::erase_if(kept,
                      [&](const auto& weak) { return weak.expired() || weak.lock().get() == listener; });
        if (current != nullptr) {
            current->proxy.removeDelegate(listener);
        }
    }
    // What a login does to the session's list, as the ports see it: none after a logout, another
    // after a failed session check, on which whoever listens listens on.
    void makeAnew(FakeRoomList* next) {
        // Set before the loop so that listeners are added to the new list. The previous list's
        // proxy is not touched and keeps its registrations.
        current = next;
        for (const auto& weak : kept) {
            // A listener destroyed since it registered cannot be locked and is skipped; its entry
            // stays in kept until the next listen or unlisten. With a null list nothing is added,
            // but the living entries wait for a later list.
            if (auto listener = weak.lock(); listener && current != nullptr) {
                current->proxy.addDelegate(listener);
            }
        }
    }
    std::vector<std::weak_ptr<core::RoomListListener>> kept;
    bool holdKickOut(room::RoomSessionExDelegate* delegate) override {
        // There is one slot: a new holder replaces the former one without notice, and the answer
        // is true either way.
        kickOutSlot = delegate;
        return true;
    }
    void releaseKickOut(room::RoomSessionExDelegate* delegate) override {
        // Only the present holder can empty the slot. If A holds, then B holds, a late release by
        // A leaves B in place.
        if (kickOutSlot == delegate) {
            kickOutSlot = nullptr;
        }
    }
};

class FakeDva final : public stats::IDva {
public:
    std::vector<std::string> events;
    void trackCustomKeyValueEvent(const std::string& id, const std::optional<Properties>& props) override {
        std::string line = id;
        // Missing properties count as none, leaving the bare id. With a=1 and b=2, the event
        // "open" becomes "open a=1 b=2", the pairs following the iteration order of Properties.
        for (const auto& [key, value] : props.value_or(Properties{})) {
            line += " " + key + "=" + value;
        }
        events.push_back(line);
    }
    void trackCustomKeyValueEventBegin(const std::string& id, const std::optional<Properties>&) override {
        // Begin and end lines leave out the properties and go into the same vector as plain
        // events, so the order of all three kinds can be checked.
        events.push_back("begin " + id);
    }
    void trackCustomKeyValueEventEnd(const std::string& id, const std::optional<Properties>&) override {
        events.push_back("end " + id);
    }
    void notifyStartApp(int) override {}
    void notifyEnterRoomBegin(int, int, int) override {}
    void notifyEnterRoomEnd(int, int, int) override {}
    void notifyRoomTypeBegin(int) override {}
    void notifyRoomTypeEnd(int) override {}
    void notifyAttemptEnterRoomBegin() override {}
    void notifyAttemptEnterRoomEnd(int) override {}
    void reportNN(std::uint32_t) override {}
};

class FakeCounters final : public hall::JoinCounters {
public:
    // One entry for each report in order of arrival, not a sum: reporting 4 twice leaves 4, 4.
    std::vector<int> bumped;
    void reportEvent(int index) override { bumped.push_back(index); }
};

// Has a size but no pixels, which is enough to serve as a non-empty picture handle.
struct Pic final : kit::Picture {
    int width() const override { return 1; }
    int height() const override { return 1; }
};

class FakeLogos final : public hall::ListLogos {
public:
    // Heads are noted as id, size and stamp, logos as id and stamp: "head 5 60 0" against "logo 5
    // 0".
    std::vector<std::string> asked;
    std::map<std::uint32_t, kit::PictureHandle> cached;
    // Weak, so recording an ask does not keep its callback alive; lock an entry before using it.
    std::vector<std::weak_ptr<kit::AsyncImageCallback>> interests;
    // The tag of each ask, beside its interest.
    std::vector<std::any> tags;
    // The logos each ask goes to instead (the real caches), when set.
    hall::ListLogos* forward = nullptr;
    kit::PictureHandle loadRoomHead(std::uint32_t id, std::int32_t size, std::uint32_t stamp,
                                    std::weak_ptr<kit::AsyncImageCallback> callback, std::any tag) override {
        // Forwarded asks return before anything is recorded, leaving asked, interests and tags as
        // they were.
        if (forward != nullptr) {
            return forward->loadRoomHead(id, size, stamp, std::move(callback), std::move(tag));
        }
        asked.push_back("head " + std::to_string(id) + " " + std::to_string(size) + " " +
                        std::to_string(stamp));
        // The three vectors grow together, so one index gives the text, callback and tag of the
        // same ask.
        interests.push_back(std::move(callback));
        tags.push_back(std::move(tag));
        // An id that is not in the map gets an empty handle, and the lookup inserts that entry.
        // Heads and recommend logos share this map, so an id set for one is returned for the other
        // as well.
        return cached[id];
    }
    kit::PictureHandle loadRecommendLogo(std::uint32_t id, std::uint32_t stamp,
                                         std::weak_ptr<kit::AsyncImageCallback> callback,
                                         std::any tag) override {
        if (forward != nullptr) {
            return forward->loadRecommendLogo(id, stamp, std::move(callback), std::move(tag));
        }
        asked.push_back("logo " + std::to_string(id) + " " + std::to_string(stamp));
        interests.push_back(std::move(callback));
        tags.push_back(std::move(tag));
        return cached[id];
    }
};

}  // namespace uitest
