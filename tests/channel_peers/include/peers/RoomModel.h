#pragma once
// A room as the proxy server keeps it, for the fake proxy: sub-rooms with their members, state
// items and mic order, and the host list. It answers the room requests from that state (386/1,
// 387/10, 387/11, 391/1, 2, 3, 6 and 394/1), records the presence reports (387/13), and writes
// the broadcasts a test pushes. Payloads are written here, byte by byte, big-endian.
//
// Answers are asked for on the fake's thread and the test reads the state on its own: every
// access takes the model's lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/ChannelPeer.h"

namespace peers {

class RoomModel {
public:
    using Bytes = ChannelPeer::Bytes;

    struct Member {
        std::uint32_t uin = 0;
        std::uint8_t userType = 0;
        std::uint32_t privilege = 0;
        std::string nickname;
        std::uint8_t sex = 0;
    };
    struct MicEntry {
        std::uint32_t uin = 0;
        std::string name;
        std::uint8_t sex = 0;
    };
    struct SubRoom {
        std::uint32_t id = 0;
        std::vector<Member> members;
        // Room state items by type: what a state query (386/1) can be answered with.
        std::map<std::uint8_t, Bytes> state;
        std::vector<MicEntry> micOrder;
        std::uint32_t holderHearts = 0;
        std::uint32_t leftTime = 0;
        bool micBan = false;
        bool micControl = false;
    };

    // Counted: the presence reports are answered (with nothing) and not kept.
    explicit RoomModel(std::uint32_t mainRoomId, Records records = Records::Kept)
        : m_mainRoomId(mainRoomId), m_records(records) {}

    void addSubRoom(SubRoom room);
    void setHostList(std::vector<std::uint32_t> uins);
    // A member enters or leaves a sub-room (entering again replaces the record); false for a
    // sub-room the model does not have, or a member who is not there.
    bool addMember(std::uint32_t subRoomId, const Member& member);
    bool removeMember(std::uint32_t subRoomId, std::uint32_t uin);
    // The members of every sub-room together.
    [[nodiscard]] std::uint32_t memberCount() const;
    // Makes the fake answer from this model; the model must outlive the fake's use of it.
    void serveOn(ChannelPeer& peer);

    // The reply payload to a room request, none for a request it does not answer.
    [[nodiscard]] std::optional<Bytes> answer(std::uint16_t command, std::uint8_t subcmd, std::uint32_t uin,
                                              const Bytes& payload);

    [[nodiscard]] std::optional<SubRoom> subRoom(std::uint32_t id) const;
    // The payloads of the presence reports, in arrival order.
    [[nodiscard]] std::vector<Bytes> presenceReports() const;

    // Broadcast payloads, for the test to push as 390/x or inside a 403/42 envelope.
    [[nodiscard]] Bytes hostListBroadcast() const;  // 390/50 or 51 body of the host list
    [[nodiscard]] static Bytes memberJoined(std::uint32_t roomId, const Member& member, std::uint32_t count);
    [[nodiscard]] static Bytes memberLeft(std::uint32_t roomId, std::uint32_t uin, std::uint32_t count);
    [[nodiscard]] static Bytes envelope(const std::vector<std::pair<std::uint8_t, Bytes>>& items);

private:
    std::optional<Bytes> roomState(const Bytes& request) const;
    std::optional<Bytes> memberPage(const Bytes& request) const;
    Bytes onlineCounts() const;
    std::optional<Bytes> mic(std::uint8_t subcmd, std::uint32_t uin, const Bytes& request);
    std::optional<Bytes> hearts(const Bytes& request);

    std::uint32_t m_mainRoomId;
    Records m_records;
    mutable std::mutex m_mutex;
    std::vector<SubRoom> m_rooms;        // guarded by m_mutex
    std::vector<std::uint32_t> m_hosts;  // guarded by m_mutex
    std::vector<Bytes> m_presence;       // guarded by m_mutex
};

}  // namespace peers
