/*
 * Connects a table screen to CategoryController: table queries read the controller's cards, and
 * life cycle events and finished logos are forwarded to it.
 */
#pragma once
// One category's rooms, titled by the category. GUI thread only.

#include <memory>

#include "hall/lists/CategoryController.h"
#include "hall/lists/ListView.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

class CategoryView final : public kit::Controlled<CategoryController, ListView> {
public:
    CategoryView();
    // Detaches itself from the controller, which keeps just a raw pointer to its view.
    ~CategoryView() override;

    void viewWillAppear() override;
    int numberOfRows(kit::TableView& table, int section) override;
    int heightForRow(kit::TableView& table, kit::IndexPath path) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath path) override;

protected:
    // Loads the cached cards before the first appearance.
    void attached() override;
    void viewWillDisappear() override;
    // Ends in a table reload if the room is still listed, so the cell is not updated here
    // directly.
    void logoLoaded(const kit::PictureHandle& image, const std::any& tag) override {
        controller().onImageLoaded(image, tag);
    }
};

}  // namespace hall
