/*
 * Declares a table screen that holds almost no state: rows, loading state and pictures live in its
 * UserRoomController. Table callbacks and screen events are forwarded there, and the controller
 * answers by having the view reload. Finished pictures take the same way in, through logoLoaded.
 */
#pragma once
// Tab 1: the recent and pinned rooms, with a note while they load or when there are none. GUI
// thread only.

#include <memory>
#include <optional>
#include <string>

#include "hall/lists/ListView.h"
#include "hall/lists/UserRoomController.h"
#include "kit/widgets/ScreenRegistry.h"

namespace hall {

class UserRoomView final : public kit::Controlled<UserRoomController, ListView> {
public:
    UserRoomView();
    ~UserRoomView() override;

    void viewWillAppear() override;
    void reloadData() override;
    [[nodiscard]] std::optional<std::string> rightBarImage() const override;
    void onRightBarItem() override;
    // Takes effect when rightBarImage is next asked; nothing is refreshed here.
    void showStateButton(bool shown) override { m_button = shown; }

    int numberOfRows(kit::TableView& table, int section) override;
    int heightForRow(kit::TableView& table, kit::IndexPath path) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    bool canDeleteRow(kit::TableView& table, kit::IndexPath path) override;
    void commitDelete(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath path) override;

protected:
    void viewWillDisappear() override;
    void logoLoaded(const kit::PictureHandle& image, const std::any& tag) override {
        controller().onImageLoaded(image, tag);
    }

private:
    // While false, rightBarImage gives no image.
    bool m_button = false;
};

}  // namespace hall
