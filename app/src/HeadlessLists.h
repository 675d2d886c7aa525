#pragma once
// The hall's lists as text: the recommended rooms, the category inventory and each category's
// rooms through the hall's list controllers, and the user's own rooms, each printed once its
// screen shows what it will show. Main loop only.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoomDirectory.h"
#include "hall/lists/CategoryController.h"
#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/ListServices.h"
#include "hall/lists/SearchGotoController.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace app {

// The screens' navigation and dialogs where nothing is shown: the text view opens no screen.
class SilentScreens final : public kit::Navigator, public kit::Dialogs, public hall::Alerts {
public:
    void pop(bool) override {}
    void open(kit::RouteRequest, kit::Presentation, bool) override {}
    void dismissRoute(kit::RouteKey, bool) override {}
    void showDialog(const std::string&, const std::string&, const std::string&) override {}
    void showModel(kit::ConfirmDialogRequest, std::weak_ptr<kit::DialogInterfaceDelegate>) override {}
    void showToast(const std::string&, std::int32_t) override {}
    void showWaiting() override {}
    void hideWaiting() override {}
    void showActionSheet(const std::string&, std::vector<std::string>, std::function<void(std::int32_t)>,
                         const std::string&) override {}
    void showAlert(const std::string&, const std::string&, const std::string&,
                   std::function<void()>) override {}
};

// Prints
//   category <type> <name> ... categories-end <n>
//   recommended <id> <name> ... recommended-end <n>
//   category-room <type> <id> <name> (no end line of its own)
//   own-room <id> <name> ... own-rooms-end <n>
// and lists-done once all are in, then calls onDone; or, when the channel gives up on what they
// wait for, lists-failed <reason> (core::GiveUp::reason()) and onDone.
class HeadlessLists final : public core::RoomListListener,
                            public std::enable_shared_from_this<HeadlessLists> {
public:
    // The services outlive this. Their session's room list is read as each step needs it: a logout
    // (the hall's kick-out) takes it while the lists wait, telling nobody.
    HeadlessLists(std::ostream& out, platform::Loop& loop, hall::ListServices services,
                  std::function<void()> onDone);
    ~HeadlessLists() override;
    HeadlessLists(const HeadlessLists&) = delete;
    HeadlessLists& operator=(const HeadlessLists&) = delete;

    // Must be held by a shared pointer: the room list holds it weakly.
    void start(std::uint32_t uin);
    // The screens leave; replies after this are not printed.
    void stop();
    [[nodiscard]] bool done() const { return m_done; }
    // Gave up: the answers will not come.
    [[nodiscard]] bool failed() const { return m_failed; }

    // The first recommended room, else the first room of the first category that has one.
    [[nodiscard]] std::optional<std::uint32_t> firstRoom() const;

    void onGetCategoryInventory(const core::CategoryInventory& inventory) override;
    void onGetCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType,
                       const std::optional<std::vector<core::TransferData>>& rooms) override;
    void onGetUserBelongRoom(std::uint32_t nextStart) override;
    void onGivenUp(const core::GiveUp& why) override;

private:
    struct Category {
        std::shared_ptr<hall::CategoryController> screen;
        bool printed = false;
    };

    // Runs after the reply's fan-out, so that the screens have taken it.
    void settleLater();
    void settle();
    void openCategories();
    void finishWhenDone();

    std::ostream& m_out;
    platform::Loop& m_loop;
    hall::ListServices m_services;
    std::function<void()> m_onDone;
    std::shared_ptr<hall::SearchGotoController> m_recommended;
    std::shared_ptr<hall::CategoryInventoryController> m_inventory;
    std::vector<Category> m_categories;
    bool m_recommendedAsked = false;
    bool m_recommendedPrinted = false;
    bool m_inventoryPrinted = false;
    bool m_ownDone = false;
    bool m_done = false;
    bool m_failed = false;
    // The first room each list showed, by list type (emplace keeps the first).
    std::map<std::uint32_t, std::uint32_t> m_firstRooms;
    std::vector<std::uint32_t> m_categoryOrder;
    platform::Liveness m_liveness;
};

}  // namespace app
