#pragma once
// The room directory and join service of one login: the five joins and their reply, which sets up
// the room session; leaving a room and the away state; the room, member, tree and online-count
// queries; the recent, favourite, own and belonging room lists (mirrored in the per-user
// database); the video address, audio configuration and recommendation queries. It consumes every
// proxy message of the commands it serves and answers the screens through its listeners and the
// join delegate.
//
// Made by the account at login success (after the per-user database), dropped at logout. Main
// loop only.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/Request.h"
#include "core/RoomDirectory.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"

namespace stats {
class JoinRoomStatInfo;
}

namespace phonesvr_protos {
class SJoinRsp;
}

namespace core {

class InterfaceManager;
class ProxyServer;

inline constexpr std::uint16_t kRoomListCommand = 380;
inline constexpr std::uint16_t kRoomInfoCommand = 381;
inline constexpr std::uint16_t kDirRoomCommand = 384;
inline constexpr std::uint16_t kRoomExitCommand = 385;
inline constexpr std::uint16_t kAudioConfigCommand = 392;

// List types of the room-list query.
inline constexpr std::uint8_t kListFavourite = 3;
inline constexpr std::uint8_t kListCreated = 5;
inline constexpr std::uint8_t kListRecent = 100;

// Most rooms the recent list keeps.
inline constexpr std::size_t kRecentRoomLimit = 20;

// Where a user type ranks in the belonging-room list; types the table does not know rank 0.
[[nodiscard]] int belongRoomRank(std::uint32_t usertype);

// Inserts before the first room whose time is smaller (ties keep the earlier first); a room whose
// id is listed already changes nothing.
void addRoomInfoToList(std::vector<RoomInfo>& list, const RoomInfo& room);

// The parsed room-list reply; none when the reply is refused or a room-property value is longer
// than the reader takes.
[[nodiscard]] std::optional<Protocol_Response_17c_01> parseRoomListReply(
    std::span<const std::uint8_t> payload);
// A room of a room-list reply.
[[nodiscard]] RoomInfo roomFromListTlvs(const std::vector<TLV>& tlvs);
// The video-address replies (sub-commands 26 and 24); none when a 26 reply is cut short (no result
// byte, or a successful one without all its fields), or when a 24 reply's URL or ticket is longer
// than it takes.
[[nodiscard]] std::optional<PullVideoUrlResult> parseVideoUrlNewReply(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<PullVideoUrlResult> parseVideoUrlReply(std::span<const std::uint8_t> payload);

// The directory replies as the room list reads them; none where no callback follows.
[[nodiscard]] std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> parseOnlineCounts(
    std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<TransferData> parseRoomInfoReply(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<TransferData> parseAdminRightsReply(std::span<const std::uint8_t> payload);
// Next page start and the rooms.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::vector<RoomInfo>>> parseBelongRoomsReply(
    std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<TransferData> parseTopoReply(std::span<const std::uint8_t> payload);
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::vector<RoomMemberInfo>>> parseMemberReply(
    std::span<const std::uint8_t> payload);

// The head of an audio-configuration reply (global: sub-command 3; room: 7) with the inflated XML
// when the packed block inflates to exactly the announced length; none when the result is cut.
struct AudioConfigReply {
    TransferData bag;
    std::uint32_t subRoomId = 0;
    std::optional<Bytes> xml;
};
[[nodiscard]] std::optional<AudioConfigReply> parseAudioConfigReply(std::span<const std::uint8_t> payload,
                                                                    bool roomReply);

namespace StringResource {
// The text shown for a login-library result code; none for 0.
[[nodiscard]] std::optional<std::string> getPfLoginString(int code);
}  // namespace StringResource

class RoomList final : public IRoomList, public IProfile, public ServerDelegate {
public:
    explicit RoomList(InterfaceManager& manager);
    ~RoomList() override;
    RoomList(const RoomList&) = delete;
    RoomList& operator=(const RoomList&) = delete;

    // IRoomList.
    void onLogout() override;
    bool joinMainRoom(std::uint32_t mainRoomId, std::weak_ptr<JoinDelegate> delegate) override;
    bool joinMainRoomUseShortId(const std::string& shortId, std::weak_ptr<JoinDelegate> delegate) override;
    bool joinDstRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId,
                     std::weak_ptr<JoinDelegate> delegate) override;
    bool joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                     std::weak_ptr<JoinDelegate> delegate) override;
    bool joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, std::uint32_t entryType,
                     const Bytes& password, std::weak_ptr<JoinDelegate> delegate) override;
    void setJoinDelegate(std::weak_ptr<JoinDelegate> delegate) override {
        m_joinDelegate = std::move(delegate);
    }
    void exitMainRoom() override;
    bool enterRoomResult(int result, const std::string& cause, int mode) override;
    void closeVoiceServer() override;
    void closeVideoServer() override;
    bool pendingProxy(std::uint32_t state) override;
    void updateRoomInfo(std::uint32_t roomId, const std::optional<std::string>& shortId,
                        const std::optional<std::string>& name, std::uint32_t logoTimestamp) override;
    void updateRoomInfo(const RoomInfo& room);
    bool queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& tlvIds) override;
    bool queryUserRoomInfo(std::uint32_t pageStart, std::uint32_t uin,
                           const std::vector<std::uint8_t>& tlvIds) override;
    bool batchQueryOtherUserInfoInRoom(std::uint32_t roomId, const std::vector<std::uint32_t>& uins) override;
    bool setRoomFavor(std::uint32_t roomId, bool favor) override;
    bool deleteMineRoom(std::uint32_t roomId) override;
    bool pullVideoUrl(std::uint32_t mainRoomId, std::uint32_t subRoomId) override;
    bool pullVideoUrlNew(std::uint32_t mainRoomId, std::uint32_t subRoomId) override;
    bool getCreatedRoom() override;
    bool getMineRoom() override;
    [[nodiscard]] bool isRoomKeeped(std::uint32_t roomId) const override;
    [[nodiscard]] std::size_t getFavorRoomNum() const override { return m_favorRooms.size(); }
    [[nodiscard]] std::size_t getMyRoomNum() const override { return m_myRooms.size(); }
    [[nodiscard]] std::size_t getMineRoomNum() const { return m_historyRooms.size() + m_favorRooms.size(); }
    [[nodiscard]] const RoomInfo* getMyRoomInfo(std::size_t index) const override;
    [[nodiscard]] std::vector<RoomInfo> getAllRecentAndFavorRooms() const override;
    [[nodiscard]] const std::vector<RoomInfo>& userBelongRooms() const override { return m_userRooms; }
    void clearBelongRooms() override { m_userRooms.clear(); }
    [[nodiscard]] DelegateProxy<RoomListListener>& getDelegateProxy() override { return m_proxy; }
    [[nodiscard]] IProfile* getProfile() override { return this; }
    void onChannelRestore() override;
    void giveUp(const GiveUp& why) override;
    void whenLeaveSent(std::chrono::milliseconds limit, std::function<void()> done) override;

    // IProfile.
    bool queryRooms(std::uint32_t pageStart, std::uint8_t listType) override;
    bool doFavor(std::uint8_t operation, std::uint32_t roomId) override;
    bool modify(const std::vector<TLV>& tlvs, std::uint32_t room, std::uint32_t forUser,
                std::uint32_t by) override;
    bool batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) override;
    bool queryCategoryInventory(std::uint32_t timestamp) override;
    bool queryCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType) override;
    bool queryFavoriteCount(std::uint32_t value) override;
    bool queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                       std::uint32_t seq) override;
    bool queryAdminRightsInRoom(std::uint32_t mainRoomId) override;
    bool queryGlobalAudioConfig(std::uint32_t version) override;
    bool queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) override;

    // ServerDelegate.
    bool interested(std::uint32_t command) override;
    bool onReceviceData(Message& message) override;

    // List bookkeeping, also driven by the replies.
    void onJoinRoom(std::uint32_t roomId);
    void processRecentRooms(const std::vector<RoomInfo>& rooms);
    void processFavorRooms(const std::vector<RoomInfo>& rooms);
    void addBelongRoomInfo(const RoomInfo& room);
    void setRoomOnlineNum(std::uint32_t count, std::uint32_t roomId);

    [[nodiscard]] const std::vector<RoomInfo>& historyRooms() const { return m_historyRooms; }
    [[nodiscard]] const std::vector<RoomInfo>& favorRooms() const { return m_favorRooms; }
    [[nodiscard]] const std::vector<RoomInfo>& myRooms() const { return m_myRooms; }
    [[nodiscard]] const std::optional<CategoryInventory>& categoryInventory() const {
        return m_categoryInventory;
    }
    void setCategoryInventory(CategoryInventory inventory) { m_categoryInventory = std::move(inventory); }
    [[nodiscard]] stats::JoinRoomStatInfo& joinStateInfo() { return *m_joinStateInfo; }
    [[nodiscard]] bool joinPending() const override { return !m_joinDelegate.expired(); }

private:
    bool send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    // For a query whose answer a screen or a room in set-up waits for: asked again after each
    // reconnect until the answer comes.
    bool sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    bool sendJoin(std::uint32_t entryType, std::uint32_t userShortId, std::uint32_t roomId,
                  std::uint32_t dstRoomId, const std::optional<std::string>& shortId,
                  const std::optional<Bytes>& password, std::optional<std::uint32_t> joinDstRoomFlag,
                  std::weak_ptr<JoinDelegate> delegate);
    // Sends the join in flight on the current link.
    bool sendJoinRequest();
    void startJoinStat(std::uint32_t roomId, bool attempt);
    [[nodiscard]] std::uint32_t now() const;
    void loadCacheFromDB();
    void trimHistory();
    void deleteRoomFromHistoryIfExist(std::uint32_t roomId);
    void markMyRoom(std::uint32_t roomId, bool favor);

    // The leave of sub-room subRoomId with the user's type and privilege there (command 385/3).
    [[nodiscard]] static Bytes leaveBody(std::uint32_t subRoomId, std::uint32_t usertype,
                                         std::uint32_t privilege);
    // Sends it now, or once the link is back when none stands.
    void sendLeave(Bytes body);

    // Replies.
    void onJoinProxy(const Message& message);
    // The answer of the join its screen waits for (none: it cannot be read).
    void takeJoinAnswer(const std::shared_ptr<JoinDelegate>& delegate,
                        const phonesvr_protos::SJoinRsp* answer);
    // A join answered after it was given up (its screen cancelled it or went, or the channel gave
    // it up) may have made the user a member that no client shows: its first success is met with
    // the room's leave.
    void leaveGivenUpJoin(const phonesvr_protos::SJoinRsp* answer, std::uint32_t joinNumber);
    // A join started after that one still owes an answer on the current link.
    [[nodiscard]] bool laterJoinOwed(std::uint32_t joinNumber) const;
    // An answer to a join after the held leave's decides it: a success drops it, and once no later
    // join owes an answer it goes out.
    void settleHeldLeave(std::uint32_t asker, bool letIn);
    void prepareVoiceManager(std::uint32_t subRoomId);
    void onGetUserRoomResult(const Message& message);
    void onBatchQueryOnlines(const Message& message);
    void onGetRoomInfo(const Message& message);
    void onQueryAdminRights(const Message& message);
    void onQueryUserRoom(const Message& message);
    void onQueryTopoInfo(const Message& message);
    void onQueryRoomMemberInfo(const Message& message);
    void onRecevicePullVideoUrlResult(PullVideoUrlResult result);
    void onGlobalAudioConfig(const Message& message);
    void onRoomAudioConfig(const Message& message);
    void onCategoryInventory(const Message& message);
    void onCategoryRooms(const Message& message);
    void leaveWaitEnded();

    InterfaceManager& m_manager;
    ProxyServer* m_proxyServer = nullptr;
    std::vector<RoomInfo> m_historyRooms;
    std::vector<RoomInfo> m_favorRooms;
    std::vector<RoomInfo> m_myRooms;
    std::vector<RoomInfo> m_userRooms;
    std::weak_ptr<JoinDelegate> m_joinDelegate;
    // The join in flight as it went out, and the link it last went out on (0: none stood).
    Bytes m_joinRequest;
    std::uint64_t m_joinLink = 0;
    // Joins are numbered as they start; the same join sent again for the screen still waiting
    // for it (its time-out) keeps its number. The last join an answer let the user in, whether
    // its screen took it or it was left: the answer to a second sending changes nothing then.
    std::uint32_t m_joinNumber = 0;
    std::uint32_t m_joinAnsweredIn = 0;
    // The link the owed answers were asked on, and the number of the join of each join request
    // sent there whose answer has not come, in the order sent: the proxy answers in that order, so
    // an answer is acted on only by the join that asked it, and answers that a broken link lost
    // are owed by nobody.
    std::uint64_t m_owedLink = 0;
    std::deque<std::uint32_t> m_owedAnswers;
    // A given-up join's leave held while a join asked after it waits for its answer: that join,
    // letting the user in, moved him out of the given-up room at the server, where the leave would
    // follow it and take him out of the room he is shown. Sent when no later join let him in.
    struct HeldLeave {
        Bytes body;
        std::uint32_t joinNumber = 0;
    };
    std::optional<HeldLeave> m_heldLeave;
    // A leave that found no link to go on: sent once the link is back, or the server keeps the
    // user in the room.
    std::optional<Bytes> m_pendingLeave;
    // The end's wait for that leave (whenLeaveSent).
    std::function<void()> m_leaveSent;
    std::optional<CategoryInventory> m_categoryInventory;
    DelegateProxy<RoomListListener> m_proxy;
    std::unique_ptr<stats::JoinRoomStatInfo> m_joinStateInfo;
};

}  // namespace core
