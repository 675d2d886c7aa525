#pragma once
// What the list screens' cells share: texts and pictures found by object name, the room logos,
// reused cells and the room cards. GUI thread only.

#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "hall/lists/CardList.h"
#include "kit/widgets/Controls.h"

namespace hall::listparts {

void setText(QWidget& cell, const char* name, const QString& text);
void setImage(QWidget& cell, const char* name, std::string_view image);
// A downloaded logo, else the default head.
void setLogo(QWidget& cell, const char* name, const kit::PictureHandle& picture);
// The table's spare cell of the identifier, else a new one.
kit::TableCell* reuseOr(kit::TableView& table, const std::string& identifier,
                        const std::function<kit::TableCell*()>& make);
// A recommended or category room: its background by its lines, name, brief, number, count and type.
void fillCard(kit::TableCell& cell, const RoomCard& card);
// The table's cell for a room card, reused by its lines' kind or made, filled with the card.
kit::TableCell* cardCell(kit::TableView& table, const RoomCard& card);

}  // namespace hall::listparts
