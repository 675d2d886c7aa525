#pragma once
// The room side of the proxy role: joins, the room requests the room screens make, members and
// their broadcasts, the chat relay, gifts and balances, the audio documents and the video address.
// Every main room of the World is a RoomModel, every room a client can be in has a RoomMediaModel,
// the same classes the tests script. Runs on the proxy peer's thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/ChannelPeer.h"
#include "peers/RoomMediaModel.h"
#include "peers/RoomModel.h"
#include "servers/Suite.h"

namespace servers {

// Where a signed-in user is: room 0 outside any room; subRoom is the room the user is in (the
// main room itself when it was joined at its top).
struct ProxySession {
    std::uint32_t room = 0;
    std::uint32_t subRoom = 0;
    std::uint8_t userType = 0;
};
using ProxySessions = std::map<std::uint32_t, ProxySession>;

// The audio document of a room: one quality entry, one jitter-buffer entry, one switch set and
// the three parameter sets, all naming that quality.
[[nodiscard]] std::string audioConfigXml(const WorldAudio& audio);

class ProxyRooms {
public:
    using Answer = peers::ChannelPeer::Answer;
    using Frame = peers::ChannelPeer::Frame;

    // The sessions are the proxy's; save is called after every change of one.
    ProxyRooms(Suite& suite, ProxySessions& sessions, std::function<void()> save);
    ~ProxyRooms();
    ProxyRooms(const ProxyRooms&) = delete;
    ProxyRooms& operator=(const ProxyRooms&) = delete;

    // A client signed in on a connection (outside any room).
    void signedIn(peers::ChannelPeer& peer, std::size_t connection, std::uint32_t uin);
    // A fresh proxy login of the uin: every older connection of it hears the kick-off inform
    // (0x3102/1) before its link goes.
    void kickOlder(peers::ChannelPeer& peer, std::size_t connection, std::uint32_t uin);
    // A client's session was confirmed after a reconnect: it is back in the room of its session.
    void resumed(peers::ChannelPeer& peer, std::size_t connection, std::uint32_t uin);
    // A room command of a client whose ST opened for the frame's uin; none for one it does not
    // serve. summary tells what came, outSummary what went back.
    std::optional<Answer> answer(peers::ChannelPeer& peer, const Frame& frame, std::string& summary,
                                 std::string& outSummary);
    void closed(peers::ChannelPeer& peer, std::size_t connection);
    // Sends the join answers held back for the suite's join-answer delay whose time came; on the
    // suite's thread.
    void answerHeldBackJoins(peers::ChannelPeer& peer);
    // The requests the rooms' models keep (presence reports, chat lines, gift requests); any thread.
    [[nodiscard]] std::size_t keptRecords() const;

private:
    struct MainRoom {
        std::unique_ptr<peers::RoomModel> model;
        // By room id: the main room itself and each of its sub-rooms.
        std::map<std::uint32_t, std::unique_ptr<peers::RoomMediaModel>> media;
    };
    struct Link {
        std::uint32_t uin = 0;
        std::uint32_t room = 0;
        std::uint32_t subRoom = 0;
        std::uint8_t userType = 0;
    };

    Answer join(peers::ChannelPeer& peer, const Frame& frame, std::string& summary, std::string& outSummary);
    void enter(peers::ChannelPeer& peer, std::size_t connection, std::uint32_t room, std::uint32_t subRoom,
               std::uint8_t userType);
    void leave(peers::ChannelPeer& peer, std::size_t connection);
    Answer refusedRoomRequest(peers::ChannelPeer& peer, const Frame& frame, std::string& outSummary);
    // A member's own join (391/1) or leave (391/2) of the mic order, told to the sub-room.
    Answer micOrder(peers::ChannelPeer& peer, const Frame& frame, const Link& link, std::string& summary,
                    std::string& outSummary);
    void leaveMicOrder(peers::ChannelPeer& peer, std::uint32_t room, std::uint32_t subRoom,
                       std::uint32_t uin);
    Answer chat(peers::ChannelPeer& peer, const Frame& frame, const Link& link, std::string& outSummary);
    Answer present(peers::ChannelPeer& peer, const Frame& frame, std::string& outSummary);
    Answer audioDocument(peers::ChannelPeer& peer, const Frame& frame, std::string& outSummary);
    Answer videoAddress(peers::ChannelPeer& peer, const Frame& frame, const Link& link,
                        std::string& outSummary);
    // Pushes a 390 broadcast to every client in the room (or only in the sub-room).
    void broadcast(peers::ChannelPeer& peer, std::uint32_t room, std::optional<std::uint32_t> subRoom,
                   std::uint8_t subcmd, const std::vector<std::uint8_t>& payload);
    std::uint32_t balanceOf(std::uint32_t uin);
    // In strict mode, logs a request that breaks a rule of its record as refused: true then.
    bool refuses(const Frame& frame, const std::optional<std::string>& broken);
    std::vector<std::uint8_t> roomProperties(const std::vector<std::uint8_t>& request,
                                             std::string& outSummary) const;
    // The user's standing in a main room and in each of its sub-rooms where the World names one
    // (381/7), and the details of members of a main room (381/19).
    std::vector<std::uint8_t> adminRights(std::uint32_t uin, const std::vector<std::uint8_t>& request,
                                          std::string& outSummary) const;
    std::vector<std::uint8_t> memberDetails(const std::vector<std::uint8_t>& request,
                                            std::string& outSummary) const;
    // The sub-room tree of a main room (381/14), as one page.
    std::vector<std::uint8_t> topology(std::uint32_t mainId, std::string& outSummary) const;
    // One log line per broadcast frame pushed (payload length only).
    void logPush(std::size_t connection, std::uint32_t uin, std::uint8_t subcmd, std::size_t length,
                 bool pushed);

    // A join the proxy holds unanswered (a test rig's choice), by uin: the client asks it again on
    // the link it makes after a break.
    struct HeldJoin {
        std::vector<std::uint8_t> payload;
        std::chrono::steady_clock::time_point first;
        unsigned resends = 0;
        std::size_t connection = 0;
    };

    // A join taken whose answer waits for the suite's join-answer delay.
    struct HeldBackAnswer {
        std::chrono::steady_clock::time_point due;
        std::size_t connection = 0;
        std::uint32_t uin = 0;
        std::vector<std::uint8_t> payload;
        std::string summary;
    };

    Suite& m_suite;
    ProxySessions& m_sessions;
    std::function<void()> m_save;
    // Made whole by the constructor, never changed after.
    std::map<std::uint32_t, MainRoom> m_rooms;
    std::map<std::size_t, Link> m_links;
    std::map<std::uint32_t, HeldJoin> m_heldJoins;
    std::mutex m_heldBackMutex;
    std::deque<HeldBackAnswer> m_heldBack;  // guarded by m_heldBackMutex
    std::map<std::uint32_t, std::uint32_t> m_balances;
};

}  // namespace servers
