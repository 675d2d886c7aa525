/*
 * Declares the controller for a single category's room list, together with the route and selection
 * that open it. The card storage and logo handling come from CardList, and session replies arrive
 * through the RoomListListener overrides. A view calls viewDidLoad once the category is set, then
 * the appear and disappear calls in pairs, and reads cards() to draw its rows.
 */
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Caches.h"
#include "core/RoomDirectory.h"
#include "core/SessionObjects.h"
#include "hall/hall/TabSwitch.h"
#include "hall/lists/CardList.h"
#include "hall/lists/ListController.h"
#include "hall/login/LoginService.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

// Used by title() when there is no category or it has no name.
inline constexpr const char* kNoCategoryTitle = "测试类别";

// What the inventory hands the category screen.
struct CategorySelection {
    core::RoomCategory category;
    std::uint32_t timestamp = 0;
};

// One category's rooms.
struct CategoryRoute {
    // CategoryView also takes this as its object name.
    static constexpr std::string_view kName = "CategoryView";
    CategorySelection selection;
};

// One category's rooms.
class CategoryController final : public CardList,
                                 public core::RoomListListener,
                                 public std::enable_shared_from_this<CategoryController> {
public:
    // The constructor is private so that instances are owned by a shared_ptr, which listen() needs
    // for shared_from_this.
    [[nodiscard]] static std::shared_ptr<CategoryController> make(ListServices services);
    ~CategoryController() override;

    // The view is not owned. It must be reset to null before the view dies, as CategoryView's
    // destructor does.
    void setView(ListDisplay* view) { m_view = view; }
    void setCategory(std::optional<core::RoomCategory> category) { m_category = std::move(category); }
    void setTimestamp(std::uint32_t timestamp) { m_timestamp = timestamp; }
    [[nodiscard]] std::uint32_t timestamp() const { return m_timestamp; }
    [[nodiscard]] std::string title() const;
    [[nodiscard]] const std::optional<core::RoomCategory>& category() const { return m_category; }
    // True while a list query is pending; a matching reply or the screen's disappearance clears
    // it.
    [[nodiscard]] bool awaitingList() const { return m_awaitingList; }

    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    void loadCategory();
    void refreshCategory();
    void refreshOnlines();
    void didSelectRow(std::size_t row);
    void joinRoom(std::uint64_t roomId);
    void back() { m_services.navigator.pop(true); }

    void onGetCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType,
                       const std::optional<std::vector<core::TransferData>>& rooms) override;
    void onBatchQueryOnlines(const std::vector<core::TransferData>& counts) override;
    // Images go through the shared card code, which stores the logo and then calls cardsChanged.
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) { cardLogoLoaded(image, tag); }

private:
    explicit CategoryController(ListServices services);
    void cardsChanged() override;
    void listen();

    ListServices m_services;
    ListDisplay* m_view = nullptr;
    std::optional<core::RoomCategory> m_category;
    // The version of the held list: it is sent with the query, and a reply must exceed it to be
    // accepted.
    std::uint32_t m_timestamp = 0;
    // Unix seconds of the last accepted list, or the cache's file time; 0 when there has been
    // neither.
    std::uint64_t m_lastRefresh = 0;
    bool m_awaitingList = false;
};

}  // namespace hall
