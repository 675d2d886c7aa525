#pragma once
// The category inventory behind the "more" row: one row a category. GUI thread only.

#include <memory>

#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/ListView.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

class CategoryInventoryView final : public kit::Controlled<CategoryInventoryController, ListView> {
public:
    CategoryInventoryView();
    ~CategoryInventoryView() override;

    void viewWillAppear() override;
    int numberOfRows(kit::TableView& table, int section) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath path) override;

protected:
    void attached() override;
    void viewWillDisappear() override;
};

}  // namespace hall
