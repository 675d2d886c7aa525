#pragma once
// The room cards of the recommended and category lists. Main loop only.

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RoomModels.h"
#include "core/TransferData.h"
#include "hall/lists/ListServices.h"
#include "kit/AsyncImageLoader.h"

namespace hall {

// One room card of the recommended and category lists, with the logo the screens hold.
struct RoomCard {
    core::RecommendRoomInfo info;
    kit::PictureHandle logo;
};

// Orders cards by `order` alone; equal orders keep reply order.
void sortCards(std::vector<RoomCard>& cards);
// The cards of a category reply; a card takes over the logo of an old one with the same id, logo
// type and time stamp.
[[nodiscard]] std::vector<RoomCard> cardsFromReply(const std::vector<core::TransferData>& rooms,
                                                   const std::vector<RoomCard>& old);
// Short number, or the room id when there is none.
[[nodiscard]] std::string cardNumberText(const core::RecommendRoomInfo& info);
[[nodiscard]] double cardRowHeight(const core::RecommendRoomInfo& info);

// What the two card lists share: the cards, their counts and their logos.
class CardList {
public:
    virtual ~CardList() = default;
    [[nodiscard]] const std::vector<RoomCard>& cards() const { return m_cards; }
    // The first card with the id (compared as 32-bit ids).
    [[nodiscard]] RoomCard* findByID(std::uint64_t id);
    // A cell's logo: the loaded one, or the cache's, else a download whose result reaches the
    // cell's interest (held by the cell and dropped when it is reused) and then onImageLoaded.
    kit::PictureHandle cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest);
    // A logo arrived for the card of the id (the tag).
    void cardLogoLoaded(const kit::PictureHandle& image, const std::any& tag);

protected:
    explicit CardList(ListLogos& logos) : m_logos(logos) { m_cards.reserve(100); }
    // Answers whether a count changed.
    bool applyCounts(const std::vector<core::TransferData>& counts);
    [[nodiscard]] std::vector<std::uint32_t> ids() const;
    virtual void cardsChanged() = 0;

    std::vector<RoomCard> m_cards;

private:
    ListLogos& m_logos;
};

}  // namespace hall
