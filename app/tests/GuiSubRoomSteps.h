#pragma once
// The room menu's steps of the room run: the member list, then the move into the locked sub-room
// through the tree with the demo password, then the room details and their moves.

#include <string>

#include "client/ClientServices.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// In a joined room: the menu's tile of the index (0 pin ... 5 leave), tapped after the bar item
// opened the menu.
void tapMenuTile(kit::Shell& shell, int index);

// In the joined free room: the first visit's guide, shown over the whole window, tapped away.
void closeTheGuide(kit::Shell& shell, const std::string& screens);

// In the joined free room: the member list from the menu (the own uin on top, 10002 listed) and back;
// the tree from the menu, the password sub-room tapped, the demo password typed: the room screen
// rebuilt for that sub-room.
void membersAndSubRoomMove(kit::Shell& shell, client::ClientServices& services, const std::string& screens);

// In the password sub-room: the room details from the title, the pin switched on and off, the
// member list and the tree from their entries, a move to the room's lobby by its recent row, and
// back into the password sub-room by its row with the password asked again. Each move ends when
// the header shows the sub-room's own online count.
void roomDetails(kit::Shell& shell, client::ClientServices& services, const std::string& screens);

}  // namespace guidriver
