#pragma once
// The room's mic service (mic ban, mic control, hearts of the mic holder) and host-list service
// (whether the user is a host). Both live as long as their room, on the main loop.

#include <cstdint>

#include "core/RVXService.h"
#include "core/Request.h"
#include "core/ServerDelegate.h"
#include "room/RoomDelegates.h"

namespace room {

class RoomChannel;

class MicService final : public core::RVXService<MicDelegateEx> {
public:
    void onQueryMicStateController(std::int32_t flag) { changeControl(flag); }
    void onQueryMicStateBan(std::int32_t flag) { changeBan(flag); }
    void onSetMicControl(std::int32_t flag) { changeControl(flag); }
    void onSetMicBan(std::int32_t flag) { changeBan(flag); }
    // The uin is not kept: the count is the current holder's.
    void onHeart(std::uint32_t uin, std::int32_t count);

    [[nodiscard]] bool isUnderControl() const { return m_isUnderControl; }
    [[nodiscard]] bool isBanMic() const { return m_isBanMic; }
    [[nodiscard]] std::int32_t currentMicHeartNum() const { return m_currentMicHeartNum; }

private:
    void changeControl(std::int32_t flag);
    void changeBan(std::int32_t flag);

    bool m_isUnderControl = false;
    bool m_isBanMic = false;
    std::int32_t m_currentMicHeartNum = 0;
};

// Takes the host-list broadcasts (390/50 added, 51 removed, also inside 403/42 envelopes) before the
// room sees them.
class MasterService final : public core::ServerDelegate {
public:
    static constexpr std::uint8_t kHostAdded = 50;
    static constexpr std::uint8_t kHostRemoved = 51;

    // ownUin: the account's user; an entry with it, or the only entry of a list, is the user.
    MasterService(RoomChannel& channel, std::uint32_t ownUin) : m_channel(channel), m_ownUin(ownUin) {}
    ~MasterService() override;
    MasterService(const MasterService&) = delete;
    MasterService& operator=(const MasterService&) = delete;

    void attachServer() override;
    void unattachServer() override;
    bool interested(std::uint32_t command) override { return command == 390 || command == 403; }
    bool onReceviceData(core::Message& message) override;
    bool onMasterBroadcast(const core::Message& message);
    bool onMultiBroadcast(const core::Message& message);

    [[nodiscard]] bool isInMasterList() const { return m_inMasterList; }
    // The service keeps no list of hosts.
    [[nodiscard]] bool isUserInMasterList(std::uint32_t /*uin*/) const { return false; }

private:
    RoomChannel& m_channel;
    std::uint32_t m_ownUin;
    bool m_inMasterList = false;
    bool m_attached = false;
};

}  // namespace room
