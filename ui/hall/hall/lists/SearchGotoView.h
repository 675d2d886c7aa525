/*
 * Declares a table screen that answers the table's questions about sections, rows, heights and
 * cells, and reaches its SearchGotoController through controller(). Pictures that finish loading
 * enter by logoLoaded and go straight to that controller, so the view keeps no picture state of
 * its own.
 */
#pragma once
// Tab 0: the recommended rooms under a search bar that opens join by number, and the "more" row.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hall/lists/ListView.h"
#include "hall/lists/SearchGotoController.h"
#include "kit/widgets/ScreenRegistry.h"

namespace kit {
class RVSearchBar;
}

namespace hall {

class SearchGotoView final : public kit::Controlled<SearchGotoController, ListView> {
public:
    SearchGotoView();
    ~SearchGotoView() override;

    void viewWillAppear() override;
    [[nodiscard]] std::optional<std::string> rightBarImage() const override;
    void onRightBarItem() override;
    // Stores the flag and nothing more; no redraw is asked for here.
    void showStateButton(bool shown) override { m_button = shown; }
    // The seconds are ignored, so a call changes nothing on this screen.
    void refreshLastUpdate(std::uint64_t /*seconds*/) override {}
    void doneLoading() override;

    int numberOfSections(kit::TableView& table) override;
    int numberOfRows(kit::TableView& table, int section) override;
    int heightForRow(kit::TableView& table, kit::IndexPath path) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath path) override;

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;
    void viewWillDisappear() override;
    void logoLoaded(const kit::PictureHandle& image, const std::any& tag) override {
        controller().onImageLoaded(image, tag);
    }

private:
    // Null from construction until the bar is made, so it must not be used before then.
    kit::RVSearchBar* m_search = nullptr;
    bool m_button = false;
};

}  // namespace hall
