/*
 * Turns a room card's data into a filled table cell, reusing a spare one where the table has it.
 * The line count picks both the background and the reuse identifier, so the two tests must stay
 * alike.
 */
#include "hall/lists/ListViewParts.h"

#include <cstdint>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall::listparts {

// Missing texts are written as empty ones, which clears a reused cell. The logo is not touched and
// has to be set separately.
void fillCard(RecommendRoomCell& cell, const RoomCard& card) {
    cell.setBackgroundImage(kit::QtImageStore::shared()
                                .named(card.info.lines() > 1 ? "rc_room_multiple_bg" : "rc_room_single_bg")
                                .toImage());
    cell.setName(kit::qs(card.info.name.value_or("")));
    cell.setBrief(kit::qs(card.info.brief().value_or("")));
    cell.setNumber(kit::qs(cardNumberText(card.info)));
    cell.setOnlineCount(QString::number(static_cast<std::uint32_t>(card.info.onlineCount)));
    cell.setTypeImage(card.info.type == 1 ? "rc_room_type_video" : "rc_room_type_broadcast");
}

RecommendRoomCell* cardCell(kit::TableView& table, const RoomCard& card) {
    const std::string identifier = card.info.lines() > 1 ? "RC_Multiple_RoomCell" : "RC_Single_RoomCell";
    auto* cell = reuseOr<RecommendRoomCell>(table, identifier,
                                            [&] { return new RecommendRoomCell(identifier, nullptr); });
    fillCard(*cell, card);
    return cell;
}

}  // namespace hall::listparts
