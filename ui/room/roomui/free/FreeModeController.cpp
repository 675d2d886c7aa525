/*
 * Turns voice notices into the state of the speaker tiles. A user's first notice claims a tile and
 * asks for the profile; later ones refresh the tile's time and light its mark. Names and heads
 * arrive afterwards in separate callbacks, which find their tile by uin or by the index sent as a
 * tag, and changed() then tells the view. onShowView() registers the panel for these events and
 * onClosedView() takes it out again.
 */
#include "roomui/free/FreeModeController.h"
#include "roomui/members/RoomMemberController.h"

#include <algorithm>

namespace roomui {

// The base is built first, so it reads environment before the member initialiser moves from it.
// The body must use m_env, not the moved parameter.
FreeModeController::FreeModeController(Environment environment)
    : RoomModeController(environment.loop, environment.services), m_env(std::move(environment)) {
    for (std::size_t i = 0; i < kTiles; ++i) {
        m_tiles.push_back(std::make_unique<FreeUserView>(m_env.loop, m_env.sizer));
        // A mark goes out in a step of the tile's own, with no call from here, so the panel passes
        // that change on. The subscriptions are declared after the tiles and therefore end before
        // the tiles are destroyed.
        m_tileChanges.push_back(m_tiles.back()->changes().subscribe([this] { changed(); }));
    }
}

FreeModeController::~FreeModeController() = default;

// Needs a shared_ptr that already owns the panel: in the constructor shared_from_this() would
// throw std::bad_weak_ptr.
std::shared_ptr<FreeModeController> FreeModeController::self() {
    return std::static_pointer_cast<FreeModeController>(shared_from_this());
}

void FreeModeController::viewDidLoad() {
    RoomModeController::viewDidLoad();
    m_userInfos.clear();
    for (auto& tile : m_tiles) {
        tile->hide();
    }
    m_joinLabel = "欢迎您进入该房间";
    if (auto* room = m_env.services.room()) {
        // Kept as the filter for member replies: onBatchQueryRoomMemberInfo() drops those that
        // carry another room id.
        m_mainRoomId = room->mainRoomId();
        room->querySubRoomsOnlineCount();
    }
}

void FreeModeController::viewWillAppear(bool animated) {
    RoomModeController::viewWillAppear(animated);
    if (auto* room = m_env.speak.speakRoom()) {
        room->setSessionDelegate(self());
    }
}

void FreeModeController::onShowView() {
    auto me = self();
    if (auto* room = m_env.speak.speakRoom()) {
        room->setSessionDelegate(me);
    }
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate(me);
    }
    m_env.speak.profiles().addListener(me);
}

void FreeModeController::onClosedView() {
    if (auto* room = m_env.speak.speakRoom()) {
        room->setSessionDelegate({});
    }
    m_env.speak.profiles().removeListener(this);
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate({});
    }
}

std::shared_ptr<room::VoiceDelegate> FreeModeController::voiceDelegate() {
    return self();
}

void FreeModeController::click_join_bar() {
    m_env.navigator.push<MemberRoute>();
}

// The microphone mode counts only in mode 0: mode 0 with micMode 1 gives "管理员说话", with another
// micMode "自由说话". A mode without a case, such as 1, and a missing room also read "自由说话".
std::string FreeModeController::modeText() const {
    auto* room = m_env.services.room();
    if (room == nullptr) {
        return "自由说话";
    }
    switch (room->mode()) {
        case 0:
            return room->micMode() == 1 ? "管理员说话" : "自由说话";
        case 2:
            return "小队模式";
        case 3:
            return "主持模式";
        default:
            return "自由说话";
    }
}

void FreeModeController::onVoiceUin(std::uint32_t uin) {
    // Other members' notices come on the main loop, one per voice packet: taken at once. The user's
    // own come on the voice thread, which holds the panel while it calls; the step holds it weakly,
    // so a panel closed before the step runs is left alone.
    if (m_env.loop.isCurrent()) {
        showVoice(uin);
        return;
    }
    m_env.loop.post([weak = weak_from_this(), uin] {
        if (auto panel = weak.lock()) {
            // weak_from_this() gives a pointer to the base type, hence the cast down.
            static_cast<FreeModeController&>(*panel).showVoice(uin);
        }
    });
}

// Takes the same two paths as onVoiceUin(), so tiles are touched on the main loop only.
void FreeModeController::onEOSUin(std::uint32_t uin) {
    if (m_env.loop.isCurrent()) {
        stopVoice(uin);
        return;
    }
    m_env.loop.post([weak = weak_from_this(), uin] {
        if (auto panel = weak.lock()) {
            static_cast<FreeModeController&>(*panel).stopVoice(uin);
        }
    });
}

// Uin 0 would match the first free tile, so callers must rule it out before they ask.
std::optional<std::size_t> FreeModeController::tileIndexOf(std::uint32_t uin) const {
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i]->uin == uin) {
            return i;
        }
    }
    return std::nullopt;
}

void FreeModeController::showVoice(std::uint32_t uin) {
    // Free tiles carry uin 0: a notification for uin 0 would light an empty tile.
    if (uin == 0) {
        return;
    }
    if (const auto index = judgeFreeUserView(uin)) {
        // The mark lights with the user's next notification.
        showUserInfo(*index, uin);
        changed();
        return;
    }
    // One notice per voice packet: while the mark is lit, a notice only keeps it lit, and the view
    // is told nothing.
    if (auto* tile = getFreeUserView(uin)) {
        // Refreshed even while the mark is lit; otherwise someone who talks without a pause would
        // look idle and lose the tile to a new speaker.
        tile->lastSpeak = nowSeconds();
        if (tile->startSpeak()) {
            changed();
        }
    }
}

// Answers an index only for a user without a tile, and that tile has then already been emptied:
// the caller must fill it.
std::optional<std::size_t> FreeModeController::judgeFreeUserView(std::uint32_t uin) {
    if (tileIndexOf(uin)) {
        return std::nullopt;
    }
    // Free tiles have lastSpeak 0, so they fill first, in order; then the least recent speaker's
    // tile is taken, the lower one on equal seconds.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < m_tiles.size(); ++i) {
        // With times 100, 97, 103, 97, 101 the choice moves from 0 to 1 and stays there, as the
        // second 97 is not strictly smaller.
        if (m_tiles[i]->lastSpeak < m_tiles[chosen]->lastSpeak) {
            chosen = i;
        }
    }
    // From here on the former user's notices no longer find this tile; their next one claims a
    // tile anew.
    m_tiles[chosen]->resetView();
    return chosen;
}

FreeUserView* FreeModeController::getFreeUserView(std::uint32_t uin) {
    const auto index = tileIndexOf(uin);
    return index ? m_tiles[*index].get() : nullptr;
}

void FreeModeController::stopVoice(std::uint32_t uin) {
    if (uin == 0) {
        return;
    }
    if (auto* tile = getFreeUserView(uin)) {
        // No changed() here: the tile darkens in a posted step and reports it through its own
        // subscription.
        tile->stopSpeak();
    }
}

void FreeModeController::showUserInfo(std::size_t index, std::uint32_t uin) {
    auto& tile = *m_tiles[index];
    // Set at once: with the 0 left by the reset, the next new speaker would take this same tile.
    tile.lastSpeak = nowSeconds();
    tile.uin = uin;
    tile.show();
    const core::UserInfo own = m_env.speak.profiles().ownUser();
    // The user's own name and head are at hand, so no list entry is made and no query sent.
    if (uin == own.uin) {
        loadHead(index, own.headlogo, own.headtimestamp);
        tile.setUserName(own.nickname.value_or(""));
        return;
    }
    // One entry per uin, kept when the user loses the tile. It must exist before the reply comes,
    // because onBatchOtherInfoResult() skips users without one.
    const bool known = std::any_of(m_userInfos.begin(), m_userInfos.end(),
                                   [uin](const core::UserInfo& user) { return user.uin == uin; });
    if (!known) {
        core::UserInfo entry;
        entry.uin = uin;
        m_userInfos.push_back(entry);
    }
    // Carries the uin rather than the tile index, since the tile may belong to someone else when
    // the step runs.
    m_env.loop.post([weak = weak_from_this(), uin] {
        if (auto panel = weak.lock()) {
            static_cast<FreeModeController&>(*panel).queryProfile(uin);
        }
    });
}

// Asks twice, for the user as a member of the room and for the general profile. Without a room the
// first query goes out with room id 0.
void FreeModeController::queryProfile(std::uint32_t uin) {
    const std::vector<std::uint32_t> uins{uin};
    // The main room of the moment, not the one at load.
    const std::uint32_t mainRoomId =
        m_env.services.room() != nullptr ? m_env.services.room()->mainRoomId() : 0;
    auto& profiles = m_env.speak.profiles();
    profiles.batchQueryOtherUserInfoInRoom(mainRoomId, uins);
    profiles.batchQueryOtherUserInfo(uins);
}

void FreeModeController::loadHead(std::size_t index, const std::optional<std::string>& key,
                                  std::uint32_t stamp) {
    // Without a key the tile keeps the head it has, which after a reset is none.
    if (!key || key->empty()) {
        return;
    }
    // The index travels as the tag and must stay a std::size_t: the image callbacks cast to
    // exactly that type and ignore anything else. A picture returned here is set at once, and
    // announcing it is left to the callers.
    auto image = m_env.speak.heads().loadImage(*key, stamp, true, self(), index);
    if (image) {
        m_tiles[index]->setHead(std::move(image));
    }
}

void FreeModeController::onBatchQueryRoomMemberInfo(std::uint32_t roomId,
                                                    const std::vector<core::RoomMemberInfo>& members) {
    if (roomId != m_mainRoomId) {
        return;
    }
    for (const auto& member : members) {
        if (member.uin == 0) {
            continue;
        }
        if (auto* tile = getFreeUserView(member.uin)) {
            // A member without a nickname gets an empty name, which still replaces the one shown.
            tile->setUserName(member.nickname.value_or(""));
        }
    }
    changed();
}

void FreeModeController::onBatchOtherInfoResult(const std::vector<core::UserInfo>& users) {
    for (const auto& user : users) {
        core::UserInfo* entry = nullptr;
        for (auto& info : m_userInfos) {
            if (info.uin == user.uin) {
                // The entry is brought up to date even when the user has no tile any more, so a
                // later head change works from the current key.
                info.headtimestamp = user.headtimestamp;
                info.headlogo = user.headlogo;
                info.nickname = user.nickname;
                entry = &info;
            }
        }
        if (entry == nullptr || user.uin == 0) {
            continue;
        }
        const auto index = tileIndexOf(user.uin);
        if (!index) {
            continue;
        }
        auto& tile = *m_tiles[*index];
        // A name from the room's member reply stays.
        if (tile.state().nameText.empty()) {
            tile.setUserName(user.nickname.value_or(""));
        }
        loadHead(*index, entry->headlogo, entry->headtimestamp);
    }
    changed();
}

void FreeModeController::onImageLoaded(const kit::PictureHandle& image, const std::any& tag) {
    const auto* index = std::any_cast<std::size_t>(&tag);
    // The pointer form of any_cast gives null for a foreign tag instead of throwing; an index of 5
    // or more is dropped as well.
    if (index == nullptr || *index >= m_tiles.size()) {
        return;
    }
    auto& tile = *m_tiles[*index];
    for (const auto& info : m_userInfos) {
        // The entry is looked up by the user on the tile now, and it supplies both the stamp and
        // the key.
        if (info.uin == tile.uin && info.headlogo) {
            m_env.speak.heads().addValue(std::to_string(info.headtimestamp), *info.headlogo);
            break;
        }
    }
    tile.setHead(image);
    changed();
}

void FreeModeController::onCachedImage(const kit::PictureHandle& image, const std::any& tag) {
    const auto* index = std::any_cast<std::size_t>(&tag);
    if (index == nullptr || *index >= m_tiles.size()) {
        return;
    }
    m_tiles[*index]->setHead(image);
    changed();
}

void FreeModeController::onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) {
    if (type != kHeadStampChange) {
        return;
    }
    for (auto& info : m_userInfos) {
        if (info.uin != uin) {
            continue;
        }
        // Keeps the low 32 bits: 4294967297 becomes 1, and -1 becomes 4294967295.
        info.headtimestamp = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        if (const auto index = tileIndexOf(uin)) {
            loadHead(*index, info.headlogo, info.headtimestamp);
        }
        changed();
        return;
    }
}

// Whole seconds, so speakers within one second tie, and judgeFreeUserView() settles that by tile
// order.
std::uint32_t FreeModeController::nowSeconds() const {
    return static_cast<std::uint32_t>(m_env.wallClock.unixSeconds());
}

}  // namespace roomui
