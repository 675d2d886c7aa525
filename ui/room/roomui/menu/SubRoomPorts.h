#pragma once
// The details', the tree's, the member list's and the menu's service interfaces over the client's
// real services. The real room and account keep plain listener pointers; the ports give them
// forwarding objects of their own that hold the screens weakly. Main loop only.

#include <memory>

#include "client/ClientServices.h"
#include "roomui/menu/RoomMenuController.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace ports {

class SubRoomPorts final : public roomui::SubRoomServices, public roomui::RoomMenuServices {
public:
    // The services outlive the ports.
    explicit SubRoomPorts(client::ClientServices& services);
    ~SubRoomPorts() override;
    SubRoomPorts(const SubRoomPorts&) = delete;
    SubRoomPorts& operator=(const SubRoomPorts&) = delete;

    // roomui::SubRoomServices
    void joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                     std::weak_ptr<core::JoinDelegate> delegate) override;
    void queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                       std::uint32_t seq) override;
    void queryAdminRightsInRoom(std::uint32_t mainRoomId) override;
    [[nodiscard]] std::size_t favorRoomCount() const override;
    void setRoomFavor(std::uint32_t roomId, bool favor) override;
    [[nodiscard]] std::vector<core::RoomInfo> lastVisitSubRooms(std::uint32_t mainRoomId) override;
    void reportJoinPath(std::int32_t path) override;
    void addRoomEventListener(const std::shared_ptr<room::RoomEventListener>& listener) override;
    void removeRoomEventListener(const room::RoomEventListener* listener) override;
    void pullRoomUserList(std::uint32_t uin, std::int32_t pageId, std::int32_t sequence) override;
    [[nodiscard]] std::optional<core::RoomMemberInfo> ownMember() const override;
    [[nodiscard]] std::optional<std::string> ownHeadUrl() const override;
    [[nodiscard]] std::uint32_t ownHeadTimestamp() const override;
    void batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) override;
    void addAccountListener(const std::shared_ptr<core::AccountDelegate>& listener) override;
    void removeAccountListener(const core::AccountDelegate* listener) override;
    void setRoomSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override;

    // roomui::RoomMenuServices
    void setVoiceMuteFlag(bool muted) override;
    void stopSync() override;
    void startSync() override;
    void exitVoiceServer() override;
    void reportIllContent() override;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

}  // namespace ports
