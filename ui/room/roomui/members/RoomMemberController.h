#pragma once
// The online member list of the current sub-room ("MemberView"): pulled page by page, kept in rank
// order with the own user on top, at most 1000 entries, followed by the join and exit broadcasts,
// with the members' profiles asked in batches of 21 for their heads. Plain C++: the view reads the
// rows. Main loop only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

// The member list of the current sub-room.
struct MemberRoute {
    static constexpr std::string_view kName = "MemberView";
};

inline constexpr std::size_t kMaxListedMembers = 1000;
inline constexpr std::size_t kProfileBatch = 21;
inline constexpr platform::Millis kNextMemberPageDelay{1000};

// Higher ranks are listed first; types outside the table rank 0, as the core ranks them.
[[nodiscard]] std::int32_t memberRank(std::int32_t userType);
// The vest of an online row; none for the types without one.
[[nodiscard]] std::optional<std::string> onlineVestIcon(std::int32_t userType, std::int32_t sex);

struct MemberEntry {
    core::RoomMemberInfo info;
    std::optional<std::string> headUrl;
    std::uint32_t headTimestamp = 0;
    // The head picture arrived (the view keeps the pixels by uin).
    bool hasHead = false;
};

struct OnlineCellLook {
    std::string nick;
    // The placeholder picture while the member's own head is missing; none once it is there.
    std::optional<std::string> defaultHead;
    std::optional<std::string> vest;
    std::string background = "online_list_bkg";
};

class RoomMemberDisplay {
public:
    virtual ~RoomMemberDisplay() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void reloadData() = 0;
    // Asks the head picture of an entry: true when the picture is there at once, else the view
    // answers with onImageLoaded once it arrives.
    [[nodiscard]] virtual bool loadHead(const MemberEntry& entry) = 0;
};

class RoomMemberController final : public std::enable_shared_from_this<RoomMemberController>,
                                   public room::MemberDelegate,
                                   public room::RoomSessionDelegate,
                                   public core::AccountDelegate {
public:
    struct Environment {
        platform::Loop& loop;
        InterfaceManagerPort& services;
        SubRoomServices& subRooms;
        kit::Navigator& navigator;
    };
    [[nodiscard]] static std::shared_ptr<RoomMemberController> create(Environment environment);
    ~RoomMemberController() override;
    RoomMemberController(const RoomMemberController&) = delete;
    RoomMemberController& operator=(const RoomMemberController&) = delete;

    void setDisplay(RoomMemberDisplay* display) { m_display = display; }
    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    // The back button; the drag-back gesture calls close alone.
    void click_return();
    // Leaves the account's listeners and the room's session slot, so the panels get it back.
    void close();

    bool addMemberToList(const room::RoomMemberInfo* member);
    [[nodiscard]] const std::vector<MemberEntry>& entries() const { return m_members; }
    // The rows; more entries than the last broadcast count put their number in the title.
    [[nodiscard]] std::size_t numberOfRows();
    [[nodiscard]] OnlineCellLook cell(std::size_t row);
    void onImageLoaded(std::uint32_t uin);

    // room::MemberDelegate
    void onBroadcastJoinRoom(std::uint32_t count, const room::RoomMemberInfo* member) override;
    void onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) override;
    void onPullMemberResult(std::int32_t result, std::int32_t pageId, std::int32_t sequence,
                            std::int32_t isOver, const std::vector<room::RoomMemberInfo>* members) override;
    // room::RoomSessionDelegate
    void onQueryLumoBanlance(std::uint32_t /*balance*/) override {}
    // core::AccountDelegate
    void OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) override;

private:
    explicit RoomMemberController(Environment environment);
    void setCountTitle(std::size_t count);
    void reload();
    [[nodiscard]] std::uint32_t ownUin() const;

    Environment m_env;
    RoomMemberDisplay* m_display = nullptr;
    std::vector<MemberEntry> m_members;
    std::uint32_t m_num = 0;
    bool m_pulling = false;
    bool m_attached = false;
};

}  // namespace roomui
