/*
 * Shows one category's room cards in a table, with row heights and logos taken from the card list.
 * Asking for a cell can start a logo download; when the picture arrives, the controller stores it
 * and reloads the table, and the next request for that cell finds it ready.
 */
#include "hall/lists/CategoryView.h"

#include <string>

#include "hall/lists/ListViewParts.h"
#include "kit/widgets/QtConvert.h"

namespace hall {

CategoryView::CategoryView() {
    setObjectName(QString::fromLatin1(CategoryRoute::kName.data(), CategoryRoute::kName.size()));
}

// Stops the controller from calling back into a destroyed view.
CategoryView::~CategoryView() {
    if (hasController()) {
        controller().setView(nullptr);
    }
}

void CategoryView::attached() {
    controller().viewDidLoad();
    // The controller's title is used directly, falling back to its default when the category has
    // no name.
    setWindowTitle(kit::qs(controller().title()));
}

void CategoryView::viewWillAppear() {
    controller().viewWillAppear();
    reloadData();
}

int CategoryView::numberOfRows(kit::TableView& /*table*/, int /*section*/) {
    return static_cast<int>(controller().cards().size());
}

int CategoryView::heightForRow(kit::TableView& /*table*/, kit::IndexPath path) {
    // The row must exist in cards(); a brief of more than one line gives 140, otherwise 115.
    return static_cast<int>(cardRowHeight(controller().cards()[static_cast<std::size_t>(path.row)].info));
}

kit::TableCell* CategoryView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    const auto& card = controller().cards()[row];
    RecommendRoomCell* cell = listparts::cardCell(table, card);
    // The logo may be null while it is loading. It is requested by row, but its arrival is matched
    // by room id.
    cell->setLogo(controller().cellLogo(row, logoInterest()));
    return cell;
}

void CategoryView::didSelectRow(kit::TableView& /*table*/, kit::IndexPath path) {
    controller().didSelectRow(static_cast<std::size_t>(path.row));
}

void CategoryView::viewWillDisappear() {
    controller().viewWillDisappear();
}

}  // namespace hall
