/*
 * Builds, orders and updates the room cards that a list screen shows, and supplies their logos. A
 * reply becomes cards through cardsFromReply, which carries over logos that are still valid and
 * sorts at the end. After that, counts and downloaded images are merged into m_cards by id, so
 * they still reach the right card after a reorder. Changes to a card's logo are announced through
 * cardsChanged, while applyCounts leaves that call to its caller.
 */
#include "hall/lists/CardList.h"

#include <algorithm>

#include "hall/lists/ListControllerParts.h"

namespace hall {

using namespace listcontrol;

// With orders 2, 1, 2 the result is the second card, then the first, then the third: the sort has
// to be stable for the two equal ones to stay in place.
void sortCards(std::vector<RoomCard>& cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const RoomCard& a, const RoomCard& b) { return a.info.order < b.info.order; });
}

std::vector<RoomCard> cardsFromReply(const std::vector<core::TransferData>& rooms,
                                     const std::vector<RoomCard>& old) {
    std::vector<RoomCard> cards;
    cards.reserve(rooms.size());
    for (const auto& room : rooms) {
        RoomCard card;
        auto& info = card.info;
        info.ID = room.uintValueForKey("RoomId");
        info.shortID = room.uintValueForKey("ShortId");
        info.order = room.uintValueForKey("Order");
        const auto* brief = room.valueForKeyAs<std::string>("Brief");
        info.setBrief(brief != nullptr ? std::optional<std::string>(*brief) : std::nullopt);
        if (const auto* name = room.valueForKeyAs<std::string>("Name")) {
            info.name = *name;
        }
        info.logoTimestamp = room.uintValueForKey("LogoTimestamp");
        info.type = room.intValueForKey("RoomMode");
        info.logoTimestampType = room.intValueForKey("LogoTimestampType");
        info.onlineCount = room.uintValueForKey("UserCount");
        // All three parts must match. If the same room comes back with a new time stamp, its card
        // starts without a logo and cellLogo requests the new picture.
        const auto same = std::find_if(old.begin(), old.end(), [&](const RoomCard& before) {
            return roomId32(before.info.ID) == roomId32(info.ID) &&
                   before.info.logoTimestampType == info.logoTimestampType &&
                   before.info.logoTimestamp == info.logoTimestamp;
        });
        if (same != old.end()) {
            card.logo = same->logo;
        }
        cards.push_back(std::move(card));
    }
    sortCards(cards);
    return cards;
}

// A shortID of 0 counts as none, so shortID 0 with ID 123456 gives "123456".
std::string cardNumberText(const core::RecommendRoomInfo& info) {
    return std::to_string(roomId32(info.shortID != 0 ? info.shortID : info.ID));
}

double cardRowHeight(const core::RecommendRoomInfo& info) {
    return info.lines() > 1 ? 140.0 : 115.0;
}

// The pointer goes into m_cards, so use it at once: replacing or growing the vector invalidates
// it. Null means that no card has the id.
RoomCard* CardList::findByID(std::uint64_t id) {
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const RoomCard& card) {
        return roomId32(card.info.ID) == roomId32(id);
    });
    return found == m_cards.end() ? nullptr : &*found;
}

// A row past the end gives a null picture, not an out-of-range read.
kit::PictureHandle CardList::cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest) {
    if (row >= m_cards.size()) {
        return nullptr;
    }
    RoomCard& card = m_cards[row];
    if (card.logo) {
        return card.logo;
    }
    const auto& info = card.info;
    const auto stamp = static_cast<std::uint32_t>(info.logoTimestamp);
    // Type 1 loads the room's head at the list size; other types load the recommendation logo. The
    // result is stored even when it is null, so a later request for the same row tries again.
    card.logo =
        info.logoTimestampType == 1
            ? m_logos.loadRoomHead(roomId32(info.ID), kListHeadSize, stamp, std::move(interest), info.ID)
            : m_logos.loadRecommendLogo(roomId32(info.ID), stamp, std::move(interest), info.ID);
    return card.logo;
}

void CardList::cardLogoLoaded(const kit::PictureHandle& image, const std::any& tag) {
    // any_cast needs the exact type, so a tag holding another integer type gives null here and the
    // image is dropped.
    const auto* id = std::any_cast<std::uint64_t>(&tag);
    if (id == nullptr) {
        return;
    }
    // The card is looked up by id because its row may have changed during the download. If the
    // room has left the list, the image is ignored.
    if (RoomCard* card = findByID(*id)) {
        card->logo = image;
        cardsChanged();
    }
}

// Rooms that are not in the list are skipped, and a count equal to the held one does not set the
// result, so callers can avoid a needless reload.
bool CardList::applyCounts(const std::vector<core::TransferData>& counts) {
    bool changed = false;
    for (const auto& count : counts) {
        RoomCard* card = findByID(count.uintValueForKey("RoomId"));
        const std::uint64_t users = count.uintValueForKey("UserCount");
        if (card != nullptr && card->info.onlineCount != users) {
            card->info.onlineCount = users;
            changed = true;
        }
    }
    return changed;
}

std::vector<std::uint32_t> CardList::ids() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(m_cards.size());
    for (const auto& card : m_cards) {
        ids.push_back(roomId32(card.info.ID));
    }
    return ids;
}

}  // namespace hall
