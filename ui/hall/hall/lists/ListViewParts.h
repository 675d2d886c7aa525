#pragma once
// What the list screens' cells share: reused cells and the room cards. GUI thread only.

#include <string>

#include "hall/lists/CardList.h"
#include "hall/lists/ListCells.h"
#include "kit/widgets/Controls.h"

namespace hall::listparts {

// The table's spare cell of the identifier, else a new one from make. An identifier is only ever
// given to cells of the one class.
template <class Cell, class Make>
Cell* reuseOr(kit::TableView& table, const std::string& identifier, Make&& make) {
    if (kit::TableCell* spare = table.dequeueReusableCell(identifier)) {
        return static_cast<Cell*>(spare);
    }
    return make();
}
// A recommended or category room: its background by its lines, name, brief, number, count and type.
void fillCard(RecommendRoomCell& cell, const RoomCard& card);
// The table's cell for a room card, reused by its lines' kind or made, filled with the card.
RecommendRoomCell* cardCell(kit::TableView& table, const RoomCard& card);

}  // namespace hall::listparts
