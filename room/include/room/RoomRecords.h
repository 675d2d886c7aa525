#pragma once
// The records of a room session: restrictions, the away state, the join request a hall screen hands
// to the room screen, member-list pages, the sub-room tree nodes and mic-order entries. Plain
// values, used on the main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ByteStreams.h"
#include "core/Image.h"
#include "core/RoomDirectory.h"
#include "core/RoomModels.h"
#include "platform/Clock.h"

namespace room {

using core::Bytes;
using RoomMemberInfo = core::RoomMemberInfo;

// The room's settings and the user's restrictions in it.
class RoomStateInfo {
public:
    // Room flag bits; a new value derives the four tourist bans. An equal value changes nothing.
    void setFlag(std::uint32_t flag);
    // The user's flag bits; a new value derives the user's text and voice bans and whether voice is
    // received. An equal value changes nothing.
    void setUser_flag(std::uint32_t flag);
    [[nodiscard]] std::uint32_t flag() const { return m_flag; }
    [[nodiscard]] std::uint32_t user_flag() const { return m_userFlag; }
    // Everything back to the values of a new record.
    void reset() { *this = RoomStateInfo{}; }

    bool text_ban = false;
    std::int32_t text_frequency = 0;
    std::int32_t text_len_limit = 0;
    bool vocie_ban = false;
    std::uint64_t joined_time = 0;  // seconds since 1970
    std::int32_t speak_delay_time = 0;
    bool tourist_ban = false;
    bool tourist_text_ban = false;
    bool tourist_voice_ban = false;
    bool tourist_ticket_ban = false;
    bool user_receive_voice = true;
    bool user_text_ban = false;
    bool user_voice_ban = false;
    bool voice_speaker_locked = false;

private:
    std::uint32_t m_flag = 0;
    std::uint32_t m_userFlag = 0;
};

// The away state of the session.
struct RoomSessionInfo {
    bool isPending = false;
    bool isPendingAudio = false;
    bool isPendingVideo = false;
    bool isPendingWord = false;
    std::uint32_t pendingTimestamp = 0;
    // Wall time of the user's last chat line.
    std::optional<platform::Millis> last_say_words_time;
};

// A room join that a hall screen asks the room screen to run.
struct OperationBundle {
    static constexpr std::int32_t kJoinById = 0;
    static constexpr std::int32_t kJoinByShortNumber = 1;
    static constexpr std::int32_t kJoinSubRoom = 4;

    std::int32_t op = kJoinById;
    std::int32_t value = 0;     // main room id, or the short number
    std::int32_t value_ex = 0;  // sub-room id of kJoinSubRoom
    std::string password;
    // Run on the main loop once the join succeeded.
    std::function<void()> callback;
};

// One sub-room of a member-list page.
struct Response183RoomMembers {
    std::int32_t wPkCnt = 0;
    std::int32_t wCurId = 0;
    std::int32_t dwRoomId = 0;
    std::int32_t dwSeq = 0;
    std::int32_t cIsOver = 0;
    std::vector<RoomMemberInfo> members;
};

struct Response183PullMember {
    std::int32_t cResult = 0;
    std::int32_t dwNextTime = 0;
    std::vector<Response183RoomMembers> rooms;
};

// A node of the sub-room tree the room screens show.
class RoomTopoInfo {
public:
    // Creates the children on first use; the node is then no leaf.
    void addChild(std::shared_ptr<RoomTopoInfo> child);
    // A new value locks the node from bit 0.
    void setFlag(std::uint32_t flag);
    // Unlocking drops the password.
    void setLocked(bool locked);
    [[nodiscard]] std::uint32_t flag() const { return m_flag; }
    [[nodiscard]] bool locked() const { return m_locked; }
    [[nodiscard]] bool isLeaf() const { return m_isLeaf; }
    [[nodiscard]] const std::optional<std::vector<std::shared_ptr<RoomTopoInfo>>>& rooms() const {
        return m_rooms;
    }

    std::optional<std::string> name;
    std::optional<std::string> password;
    std::uint32_t roomId = 0;
    std::uint32_t parentRoomId = 0;
    std::uint32_t order = 0;
    std::uint32_t onlines = 0;
    std::int32_t depth = 0;
    std::int32_t userType = -1;
    bool default_anteroom = false;
    bool opened = false;

private:
    std::uint32_t m_flag = 0;
    bool m_locked = false;
    bool m_isLeaf = true;
    std::optional<std::vector<std::shared_ptr<RoomTopoInfo>>> m_rooms;
};

// A recently visited sub-room of the room detail screen.
struct SubRoomInfo : core::RoomInfo {
    // The source's name and room id, not locked, no password.
    [[nodiscard]] static SubRoomInfo initWithInfo(const core::RoomInfo& info);
    bool locked = false;
    std::optional<std::string> password;
};

// An entry of the room detail screen's list.
struct KindInfo {
    std::int32_t type = 0;
    std::string logo;
    std::string title;
};

// An entry of the mic order.
struct MicUserInfo {
    std::int32_t uin = 0;
    std::int32_t order = 0;
    std::uint32_t usertype = 0;
    std::uint32_t userprivilege = 0;
    std::uint32_t timestamp = 0;  // of the head image
    std::uint32_t maxheart = 0;
    std::int32_t sex = 0;
    std::uint32_t nowheart = 0;  // hearts of the current turn
    std::optional<std::string> username;
    std::optional<std::string> headlogo;
    core::ImageHandle image;
};

}  // namespace room
