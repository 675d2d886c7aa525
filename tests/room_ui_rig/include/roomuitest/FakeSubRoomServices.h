/*
 * Stands in for one service port that covers joining, topology, favourites, member lists and
 * account data. Most commands are logged with their arguments, and getters answer from public
 * fields that a test fills in beforehand. Adding and removing listeners is logged too, so a test
 * can check that the two are paired. Listeners are held weakly, and replies come when a test calls
 * them. The log must outlive the fake.
 */
#pragma once
// The recording fake of the services the details, the tree and the member list call beyond the
// room screen's: calls go to the shared log as text lines, the listeners are kept so that a test
// can fire what the real objects would.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "roomui/subrooms/SubRoomServices.h"
#include "roomuitest/FakeRoomServices.h"

namespace roomuitest {

class FakeSubRoomServices final : public roomui::SubRoomServices {
public:
    explicit FakeSubRoomServices(CallLog& log) : m_log(log) {}
    void joinSubRoom(std::uint32_t subId, std::uint32_t mainId, const std::string& password,
                     std::weak_ptr<core::JoinDelegate> delegate) override {
        // The password comes last, so an empty one leaves a trailing space: joining 1001 in 1000
        // without one logs "subRooms.joinSubRoom 1001 1000 ".
        m_log.push_back("subRooms.joinSubRoom " + std::to_string(subId) + " " + std::to_string(mainId) + " " +
                        password);
        // Just the latest join's delegate is kept; a second join replaces it, and the first can
        // then no longer be answered from here.
        joinDelegate = std::move(delegate);
    }
    void queryTopoInfo(std::uint32_t mainId, std::uint32_t timestamp, std::uint32_t next,
                       std::uint32_t seq) override {
        m_log.push_back("subRooms.queryTopoInfo " + std::to_string(mainId) + " " + std::to_string(timestamp) +
                        " " + std::to_string(next) + " " + std::to_string(seq));
    }
    void queryAdminRightsInRoom(std::uint32_t mainId) override {
        m_log.push_back("subRooms.queryAdminRightsInRoom " + std::to_string(mainId));
    }
    std::size_t favorRoomCount() const override { return favorCount; }
    void setRoomFavor(std::uint32_t roomId, bool favor) override {
        // Records the request and leaves favorCount alone, so a test that expects the count to
        // move sets it itself.
        m_log.push_back("subRooms.setRoomFavor " + std::to_string(roomId) + " " + (favor ? "1" : "0"));
    }
    // The argument is ignored: the same list is returned whichever user is asked about.
    std::vector<core::RoomInfo> lastVisitSubRooms(std::uint32_t) override { return recent; }
    void reportJoinPath(std::int32_t path) override {
        m_log.push_back("subRooms.reportJoinPath " + std::to_string(path));
    }
    void addRoomEventListener(const std::shared_ptr<room::RoomEventListener>& listener) override {
        m_log.push_back("subRooms.addRoomEventListener");
        // The shared pointer is stored as a weak one, so being registered here does not keep a
        // screen alive.
        roomListeners.push_back(listener);
    }
    void removeRoomEventListener(const room::RoomEventListener* listener) override {
        m_log.push_back("subRooms.removeRoomEventListener");
        // Drops the given listener and, in passing, the expired ones. A listener that unregisters
        // while being destroyed can no longer be locked and is removed as expired.
        std::erase_if(roomListeners, [listener](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == listener;
        });
    }
    void pullRoomUserList(std::uint32_t uin, std::int32_t pageId, std::int32_t sequence) override {
        m_log.push_back("subRooms.pullRoomUserList " + std::to_string(uin) + " " + std::to_string(pageId) +
                        " " + std::to_string(sequence));
    }
    std::optional<core::RoomMemberInfo> ownMember() const override { return own; }
    std::optional<std::string> ownHeadUrl() const override { return ownHead; }
    std::uint32_t ownHeadTimestamp() const override { return ownHeadTime; }
    // Goes to its own list instead of the log: one element per call shows how the users were split
    // into batches, but not where a batch fell among the other calls.
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override { batches.push_back(uins); }
    void addAccountListener(const std::shared_ptr<core::AccountDelegate>& listener) override {
        m_log.push_back("subRooms.addAccountListener");
        accountListeners.push_back(listener);
    }
    void removeAccountListener(const core::AccountDelegate* listener) override {
        m_log.push_back("subRooms.removeAccountListener");
        std::erase_if(accountListeners, [listener](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == listener;
        });
    }
    void setRoomSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override {
        // The check has to come before the move, which empties the pointer and would make the line
        // read "none" each time. An empty pointer and one whose object has died both count as
        // none.
        m_log.push_back(delegate.expired() ? "subRooms.setRoomSessionDelegate none"
                                           : "subRooms.setRoomSessionDelegate");
        sessionDelegate = std::move(delegate);
    }

    std::size_t favorCount = 0;
    std::vector<core::RoomInfo> recent;
    // Empty until a test sets it, which lets a screen be tried without knowledge of its own
    // member; ownHead works the same way.
    std::optional<core::RoomMemberInfo> own;
    std::optional<std::string> ownHead;
    std::uint32_t ownHeadTime = 0;
    std::vector<std::vector<std::uint32_t>> batches;
    std::weak_ptr<core::JoinDelegate> joinDelegate;
    std::vector<std::weak_ptr<room::RoomEventListener>> roomListeners;
    std::vector<std::weak_ptr<core::AccountDelegate>> accountListeners;
    std::weak_ptr<room::RoomSessionDelegate> sessionDelegate;

private:
    CallLog& m_log;
};

}  // namespace roomuitest
