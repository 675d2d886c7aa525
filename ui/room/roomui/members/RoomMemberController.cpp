/*
 * Keeps the rows of the online list in step with the room. viewDidLoad registers for answers, puts
 * the own member in first and asks for the first page; each good page passes through
 * addMemberToList, sends profile queries for the members it added and sets a timer for the next
 * page. The profile answers then fill in the head addresses, and the display is told to reload.
 * m_pulling gates the page chain and m_attached the registrations, so close can stop both at
 * whatever point they have reached.
 */
#include "roomui/members/RoomMemberController.h"

#include <algorithm>
#include <array>
#include <utility>

namespace roomui {

namespace {

// Indexed by user type, and not rising with it: type 13 ranks 6, between type 8 with 5 and type 9
// with 7. Types 0, 3, 4 and 5 share rank 0 with the types outside the table.
constexpr std::array<std::int32_t, 14> kRanks{0, 2, 1, 0, 0, 0, 3, 4, 5, 7, 8, 9, 10, 6};

struct OnlineVest {
    std::int32_t type;
    const char* colour;
};
// Searched by type rather than indexed, since types 3 to 5 and 10 to 12 have no vest.
constexpr OnlineVest kOnlineVests[] = {{0, "white"}, {1, "blue"},   {2, "green"}, {6, "red"},
                                       {7, "red"},   {8, "yellow"}, {9, "zise"},  {13, "orange"}};

constexpr std::string_view kNextPageTimer = "pullUserList";

std::string countTitle(std::size_t count) {
    return "现场" + std::to_string(count) + "人";
}

}  // namespace

std::int32_t memberRank(std::int32_t userType) {
    if (userType < 0 || static_cast<std::size_t>(userType) >= kRanks.size()) {
        return 0;
    }
    return kRanks[static_cast<std::size_t>(userType)];
}

// The icon name is put together from colour and sex: type 8 with sex 1 gives "online_yellow_boy",
// and a sex other than 1 takes the "_girl" ending.
std::optional<std::string> onlineVestIcon(std::int32_t userType, std::int32_t sex) {
    for (const auto& vest : kOnlineVests) {
        if (vest.type == userType) {
            return std::string("online_") + vest.colour + (sex == 1 ? "_boy" : "_girl");
        }
    }
    return std::nullopt;
}

std::shared_ptr<RoomMemberController> RoomMemberController::create(Environment environment) {
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr, because viewDidLoad calls shared_from_this.
    return std::shared_ptr<RoomMemberController>(new RoomMemberController(environment));
}

RoomMemberController::RoomMemberController(Environment environment) : m_env(environment) {}

RoomMemberController::~RoomMemberController() {
    m_env.loop.cancelTimers(this);
    close();
}

std::uint32_t RoomMemberController::ownUin() const {
    const auto* account = m_env.services.account();
    return account != nullptr ? account->uin() : 0;
}

void RoomMemberController::viewDidLoad() {
    m_members.clear();
    auto self = shared_from_this();
    m_env.subRooms.addAccountListener(self);
    m_env.subRooms.setRoomSessionDelegate(std::weak_ptr<room::RoomSessionDelegate>(self));
    m_attached = true;
    // The own member goes in before the first page is asked for: addMemberToList takes the own uin
    // only into an empty list, so a copy arriving in a page is turned down.
    if (const auto own = m_env.subRooms.ownMember()) {
        addMemberToList(&*own);
    }
    // Set before the request, because onPullMemberResult drops answers while this is false.
    m_pulling = true;
    m_env.subRooms.pullRoomUserList(ownUin(), 0, 0);
}

void RoomMemberController::viewWillAppear() {
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate(weak_from_this());
    }
}

void RoomMemberController::viewWillDisappear() {
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate({});
    }
}

void RoomMemberController::click_return() {
    close();
    m_env.navigator.pop(true);
}

// Can run several times for one screen: from the back button, the view's pop hook and both
// destructors. m_attached lets only the first run after viewDidLoad empty the session slot, so a
// later run cannot clear a delegate somebody else has set since.
void RoomMemberController::close() {
    m_env.loop.cancelTimers(this, kNextPageTimer);
    m_pulling = false;
    if (!m_attached) {
        return;
    }
    m_attached = false;
    m_env.subRooms.removeAccountListener(this);
    m_env.subRooms.setRoomSessionDelegate({});
}

bool RoomMemberController::addMemberToList(const room::RoomMemberInfo* member) {
    // The size test refuses the entry that would be number 1001: with 999 listed one more fits,
    // with 1000 none does.
    if (member == nullptr || member->usertype < 0 || m_members.size() > kMaxListedMembers - 1) {
        return false;
    }
    const std::uint32_t own = ownUin();
    if (member->uin == own) {
        // An empty list is the only way in for the own uin, which keeps it at row 0 and stops
        // duplicates with one test.
        if (!m_members.empty()) {
            return false;
        }
        m_members.push_back({*member, m_env.subRooms.ownHeadUrl(), m_env.subRooms.ownHeadTimestamp(), false});
        return true;
    }
    // The newcomer goes before the first entry of lower rank, so equals stay in order of arrival.
    // With ranks 5, 3, 0 below the own row, a type 7 member (rank 4) lands between 5 and 3. The
    // own row is skipped, so even a higher rank is not placed above it.
    const std::int32_t rank = memberRank(member->usertype);
    auto at = m_members.begin();
    for (; at != m_members.end(); ++at) {
        if (at->info.uin == own) {
            continue;
        }
        if (at->info.uin == member->uin) {
            return false;
        }
        if (memberRank(at->info.usertype) < rank) {
            break;
        }
    }
    // A later entry may still hold the uin: the walk stopped early.
    if (std::any_of(at, m_members.end(),
                    [&](const MemberEntry& entry) { return entry.info.uin == member->uin; })) {
        return false;
    }
    // A head timestamp of 0 keeps cell from asking for the picture until the profile answer has
    // set a real one.
    m_members.insert(at, MemberEntry{*member, std::nullopt, 0, false});
    return true;
}

void RoomMemberController::onPullMemberResult(std::int32_t result, std::int32_t pageId, std::int32_t sequence,
                                              std::int32_t isOver,
                                              const std::vector<room::RoomMemberInfo>* members) {
    // Drops an answer that arrives after close, after the last page or after a failed one.
    if (!m_pulling) {
        return;
    }
    // A failed page ends the pulling without a retry; the members listed so far stay.
    if (result != 0) {
        m_pulling = false;
        return;
    }
    std::vector<std::uint32_t> batch;
    if (members != nullptr) {
        for (const auto& member : *members) {
            if (!addMemberToList(&member)) {
                continue;
            }
            batch.push_back(member.uin);
            // Only members that were really added are queried. 50 new ones go out as 21, 21 and,
            // after the loop, 8.
            if (batch.size() == kProfileBatch) {
                m_env.subRooms.batchQueryOtherUserInfo(batch);
                batch.clear();
            }
        }
    }
    if (!batch.empty()) {
        m_env.subRooms.batchQueryOtherUserInfo(batch);
    }
    reload();
    if (isOver != 0) {
        m_pulling = false;
        return;
    }
    // The timer holds the controller weakly and tests m_pulling again when it fires, so a pending
    // page request neither keeps a closed list alive nor restarts it. pageId and sequence go back
    // as this answer gave them.
    std::weak_ptr<RoomMemberController> weak = weak_from_this();
    m_env.loop.startTimer(kNextMemberPageDelay,
                          [weak, pageId, sequence] {
                              if (auto self = weak.lock(); self && self->m_pulling) {
                                  self->m_env.subRooms.pullRoomUserList(self->ownUin(), pageId, sequence);
                              }
                          },
                          {this, std::string(kNextPageTimer)});
}

void RoomMemberController::onBroadcastJoinRoom(std::uint32_t count, const room::RoomMemberInfo* member) {
    if (member == nullptr) {
        return;
    }
    // The count and title follow the broadcast even when the member is refused as a duplicate or
    // because the list is full.
    m_num = count;
    setCountTitle(count);
    if (addMemberToList(member)) {
        m_env.subRooms.batchQueryOtherUserInfo({member->uin});
        reload();
    }
}

void RoomMemberController::onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) {
    m_num = count;
    setCountTitle(count);
    const auto at = std::find_if(m_members.begin(), m_members.end(),
                                 [uin](const MemberEntry& entry) { return entry.info.uin == uin; });
    // Somebody who never made it into the list, for instance beyond the limit of 1000, changes the
    // title alone.
    if (at != m_members.end()) {
        m_members.erase(at);
        reload();
    }
}

void RoomMemberController::OnBatchOtherInfoResult(const std::vector<core::UserInfo>& users) {
    for (const auto& user : users) {
        const auto at = std::find_if(m_members.begin(), m_members.end(),
                                     [&](const MemberEntry& entry) { return entry.info.uin == user.uin; });
        // Members who left before their profile arrived are skipped. The reload after the loop is
        // what makes cell ask for the heads.
        if (at != m_members.end()) {
            at->headTimestamp = user.headtimestamp;
            at->headUrl = user.headlogo;
        }
    }
    reload();
}

std::size_t RoomMemberController::numberOfRows() {
    // m_num starts at 0, so before the first broadcast the title shows the pulled entries: 30 rows
    // give 30. Once a broadcast has said 500, those 30 rows leave the title alone.
    if (m_members.size() > m_num) {
        setCountTitle(m_members.size());
    }
    return m_members.size();
}

OnlineCellLook RoomMemberController::cell(std::size_t row) {
    OnlineCellLook look;
    if (row >= m_members.size()) {
        return look;
    }
    MemberEntry& entry = m_members[row];
    const auto& nick = entry.info.nickname;
    look.nick = nick && !nick->empty() ? *nick : "无名氏";
    // Reading a row can start a download. hasHead is remembered in the entry, so a head once there
    // is not asked for again, and one available at once already spares this row its placeholder.
    if (!entry.hasHead && entry.headTimestamp != 0 && m_display != nullptr) {
        entry.hasHead = m_display->loadHead(entry);
    }
    if (!entry.hasHead) {
        look.defaultHead = entry.info.sex == 2 ? "default_head_girl" : "default_head_boy";
    }
    look.vest = onlineVestIcon(entry.info.usertype, entry.info.sex);
    return look;
}

void RoomMemberController::onImageLoaded(std::uint32_t uin) {
    for (auto& entry : m_members) {
        if (entry.info.uin == uin) {
            entry.hasHead = true;
        }
    }
    reload();
}

void RoomMemberController::setCountTitle(std::size_t count) {
    if (m_display != nullptr) {
        m_display->setTitle(countTitle(count));
    }
}

void RoomMemberController::reload() {
    if (m_display != nullptr) {
        m_display->reloadData();
    }
}

}  // namespace roomui
