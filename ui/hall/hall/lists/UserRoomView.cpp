/*
 * Draws the controller's rows as room cells and hands the user's actions back to it. The table
 * asks for counts and cells, both read from controller().rows(), and selecting or deleting passes
 * only the row index on. After a change the controller calls for a reload, and reloadData also
 * brings the note in line with the controller's state.
 */
#include "hall/lists/UserRoomView.h"

#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListViewParts.h"
#include "kit/widgets/QtConvert.h"

namespace hall {

UserRoomView::UserRoomView() {
    setObjectName(QString::fromLatin1(UserRoomRoute::kName.data(), UserRoomRoute::kName.size()));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(219, 222, 225));
    setPalette(palette);
    // A child widget paints its palette's background by itself only with auto-fill on, so both
    // surfaces need the flag as well as the colour.
    for (QWidget* surface : {table().viewport(), table().widget()}) {
        if (surface != nullptr) {
            surface->setAutoFillBackground(true);
            surface->setPalette(palette);
        }
    }
}

UserRoomView::~UserRoomView() {
    // The controller is shared and may outlive this view, so its pointer back is cleared. The
    // check covers a view destroyed before it was given a controller.
    if (hasController()) {
        controller().setView(nullptr);
    }
}

void UserRoomView::viewWillAppear() {
    controller().viewWillAppear();
}

void UserRoomView::reloadData() {
    ListView::reloadData();
    switch (controller().state()) {
        case RecentState::Loading:
            showNote(QStringLiteral("正在加载…"));
            break;
        case RecentState::Empty:
            showNote(QStringLiteral("还没有访问过的房间"));
            break;
        case RecentState::List:
            // Passes an empty note, so that a text from Loading or Empty does not stay over the
            // rows.
            showNote({});
            break;
    }
}

std::optional<std::string> UserRoomView::rightBarImage() const {
    return m_button ? std::optional<std::string>("nv_bar_button_normal") : std::nullopt;
}

void UserRoomView::onRightBarItem() {
    controller().toggle();
}

int UserRoomView::numberOfRows(kit::TableView& /*table*/, int /*section*/) {
    return static_cast<int>(controller().rows().size());
}

int UserRoomView::heightForRow(kit::TableView& /*table*/, kit::IndexPath /*path*/) {
    return 62;
}

kit::TableCell* UserRoomView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    // Not range-checked: the index is valid because numberOfRows counts this same vector, so each
    // change of the rows must be followed by a reload.
    const auto& room = controller().rows()[row].info;
    auto* cell = listparts::reuseOr<RoomCell>(table, "RoomCell", [] { return new RoomCell(nullptr); });
    // Every field is set each time, because a reused cell still shows the room it held before.
    cell->setName(kit::qs(room.name.value_or("")));
    cell->setNumber(kit::qs(recentNumberText(room)));
    cell->setOnlineCount(QString::number(room.roomNum));
    cell->setFavor(room.favor);
    cell->setHead(controller().cellLogo(row, logoInterest()));
    return cell;
}

bool UserRoomView::canDeleteRow(kit::TableView& /*table*/, kit::IndexPath /*path*/) {
    return true;
}

void UserRoomView::commitDelete(kit::TableView& /*table*/, kit::IndexPath path) {
    controller().deleteRow(static_cast<std::size_t>(path.row));
}

void UserRoomView::didSelectRow(kit::TableView& /*table*/, kit::IndexPath path) {
    controller().didSelectRow(static_cast<std::size_t>(path.row));
}

void UserRoomView::viewWillDisappear() {
    controller().viewWillDisappear();
}

}  // namespace hall
