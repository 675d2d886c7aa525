/*
 * Draws the category inventory as table rows and passes the screen's life cycle and row choices to
 * the controller. The controller owns the data; each cell is filled from categories() when the
 * table asks for it.
 */
#include "hall/lists/CategoryInventoryView.h"

#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListViewParts.h"
#include "kit/widgets/QtConvert.h"

namespace hall {

CategoryInventoryView::CategoryInventoryView() {
    // The size is passed along because a string_view need not end in a null character.
    setObjectName(
        QString::fromLatin1(CategoryInventoryRoute::kName.data(), CategoryInventoryRoute::kName.size()));
}

// The controller may outlive this view, so its raw pointer is cleared, provided that one was
// attached.
CategoryInventoryView::~CategoryInventoryView() {
    if (hasController()) {
        controller().setView(nullptr);
    }
}

void CategoryInventoryView::attached() {
    controller().viewDidLoad();
    setWindowTitle(QStringLiteral("更多类别"));
}

void CategoryInventoryView::viewWillAppear() {
    controller().viewWillAppear();
    // Loading from the cache does not notify the view, so this reload brings those rows in.
    reloadData();
}

int CategoryInventoryView::numberOfRows(kit::TableView& /*table*/, int /*section*/) {
    return static_cast<int>(controller().categories().size());
}

kit::TableCell* CategoryInventoryView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    // The index is unchecked and relies on the table's row count matching categories().
    const auto& category = controller().categories()[static_cast<std::size_t>(path.row)];
    auto* cell =
        listparts::reuseOr<CategoryCell>(table, "CategoryCell", [] { return new CategoryCell(nullptr); });
    // A reused cell still carries its previous row, so both name and icon are set; a missing name
    // becomes empty text.
    cell->setName(kit::qs(category.name.value_or("")));
    cell->setIcon(categoryIcon(category.type));
    return cell;
}

void CategoryInventoryView::didSelectRow(kit::TableView& /*table*/, kit::IndexPath path) {
    controller().didSelectRow(static_cast<std::size_t>(path.row));
}

void CategoryInventoryView::viewWillDisappear() {
    controller().viewWillDisappear();
}

}  // namespace hall
