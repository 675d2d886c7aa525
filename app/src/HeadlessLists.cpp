/*
 * Runs the hall's list screens with no display and turns what they hold into lines of text.
 * start() brings up the recommended and inventory screens and asks for the user's own rooms. A
 * category or inventory reply queues settle(), which looks at the screens, not at the reply, and
 * prints each list that has stopped waiting; printing the inventory opens a screen per category.
 * Own rooms are printed straight from the session's list. onDone runs at most once, from
 * finishWhenDone() or onGivenUp().
 */
#include "HeadlessLists.h"

#include "core/RoomWireIds.h"
#include "hall/lists/CategoryController.h"
#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/SearchGotoController.h"

namespace app {

namespace {

const char* nameOr(const std::optional<std::string>& name) {
    return name ? name->c_str() : "-";
}

}  // namespace

HeadlessLists::HeadlessLists(std::ostream& out, platform::Loop& loop, hall::ListServices services,
                             std::function<void()> onDone)
    : m_out(out), m_loop(loop), m_services(services), m_onDone(std::move(onDone)) {}

HeadlessLists::~HeadlessLists() {
    // The timer and the queued settle() hold a bare this, so both must go even if stop() was never
    // called.
    m_liveness.end();
    m_loop.cancelTimers(this);
    m_services.session.unlisten(this);
}

void HeadlessLists::start(std::uint32_t uin) {
    m_services.session.listen(shared_from_this());

    m_recommended = hall::SearchGotoController::make(m_services);
    m_recommended->viewDidLoad();
    m_recommended->viewWillAppear();
    m_recommended->viewDidAppear();
    // Started after the screen's own refresh timer of the same delay, so it runs after it.
    m_loop.startTimer(
        hall::kRecommendRefreshDelay,
        [this] {
            // Before the screen's refresh has run, awaitingList() can be false merely because
            // nothing was asked; without this flag settle() could print an empty list as the final
            // one.
            m_recommendedAsked = true;
            settle();
        },
        platform::TimerTag{this, "recommended"});

    m_inventory = hall::CategoryInventoryController::make(m_services);
    m_inventory->viewDidLoad();
    m_inventory->viewWillAppear();

    if (core::IRoomList* list = m_services.session.roomList()) {
        (void)list->queryUserRoomInfo(0, uin, core::room_tlv::kBelongingRoomQuery);
    }
    settle();
}

void HeadlessLists::stop() {
    // Cut off first, so that nothing the screens do while leaving is printed. onDone is not
    // called, and the screens are null if start() never ran.
    m_liveness.end();
    m_loop.cancelTimers(this);
    m_services.session.unlisten(this);
    if (m_recommended) {
        m_recommended->viewWillDisappear();
        m_recommended->viewDidDisappear();
    }
    if (m_inventory) {
        m_inventory->viewWillDisappear();
    }
    for (auto& category : m_categories) {
        category.screen->viewWillDisappear();
    }
}

void HeadlessLists::onGetCategoryInventory(const core::CategoryInventory& /*inventory*/) {
    settleLater();
}

void HeadlessLists::onGetCategory(std::uint32_t, std::uint32_t, std::uint32_t,
                                  const std::optional<std::vector<core::TransferData>>&) {
    settleLater();
}

void HeadlessLists::onGetUserBelongRoom(std::uint32_t) {
    // Told by the session's list, which is there while it tells.
    const core::IRoomList* list = m_services.session.roomList();
    if (list == nullptr) {
        return;
    }
    // No screen stands between the reply and this list, so it is printed at once instead of
    // through settleLater().
    for (const auto& room : list->userBelongRooms()) {
        m_out << "own-room " << room.roomId << " " << nameOr(room.name) << std::endl;
    }
    m_out << "own-rooms-end " << list->userBelongRooms().size() << std::endl;
    m_ownDone = true;
    finishWhenDone();
}

void HeadlessLists::onGivenUp(const core::GiveUp& why) {
    // What the session makes anew after it is no longer waited for.
    m_services.session.unlisten(this);
    if (m_done || m_failed) {
        return;
    }
    m_failed = true;
    // Drops a settle() already queued, which could otherwise print list lines after lists-failed.
    m_liveness.end();
    m_loop.cancelTimers(this);
    m_out << "lists-failed " << why.reason() << std::endl;
    if (m_onDone) {
        m_onDone();
    }
}

void HeadlessLists::settleLater() {
    m_liveness.post(m_loop, [this] { settle(); });
}

void HeadlessLists::settle() {
    if (m_recommendedAsked && !m_recommendedPrinted && !m_recommended->awaitingList()) {
        m_recommendedPrinted = true;
        for (const auto& card : m_recommended->cards()) {
            m_out << "recommended " << card.info.ID << " " << nameOr(card.info.name) << std::endl;
            m_firstRooms.emplace(hall::kRecommendType, static_cast<std::uint32_t>(card.info.ID));
        }
        m_out << "recommended-end " << m_recommended->cards().size() << std::endl;
    }
    if (!m_inventoryPrinted && !m_inventory->awaitingList()) {
        m_inventoryPrinted = true;
        for (const auto& category : m_inventory->categories()) {
            m_out << "category " << category.type << " " << nameOr(category.name) << std::endl;
        }
        m_out << "categories-end " << m_inventory->categories().size() << std::endl;
        // Comes before the loop below, so a category that needs no reply is printed in this same
        // pass. m_inventoryPrinted keeps the screens from being opened twice.
        openCategories();
    }
    for (auto& category : m_categories) {
        if (category.printed || category.screen->awaitingList()) {
            continue;
        }
        category.printed = true;
        const auto type = static_cast<std::uint32_t>(category.screen->category()->type);
        for (const auto& card : category.screen->cards()) {
            m_out << "category-room " << type << " " << card.info.ID << " " << nameOr(card.info.name)
                  << std::endl;
            m_firstRooms.emplace(type, static_cast<std::uint32_t>(card.info.ID));
        }
    }
    finishWhenDone();
}

void HeadlessLists::openCategories() {
    for (std::size_t row = 0; row < m_inventory->categories().size(); ++row) {
        const auto& category = m_inventory->categories()[row];
        auto screen = hall::CategoryController::make(m_services);
        screen->setCategory(category);
        screen->setTimestamp(static_cast<std::uint32_t>(m_inventory->timestamp()));
        screen->viewDidLoad();
        screen->viewWillAppear();
        // Keeps the inventory's order, which m_firstRooms loses by sorting on type: categories 7
        // and 3 stay 7, 3 here but are 3, 7 there.
        m_categoryOrder.push_back(static_cast<std::uint32_t>(category.type));
        m_categories.push_back(Category{std::move(screen), false});
    }
}

void HeadlessLists::finishWhenDone() {
    // m_inventoryPrinted matters here: before the categories are opened, the loop below has
    // nothing to check and would pass. An inventory without categories passes it too, and is
    // complete.
    if (m_done || m_failed || !m_recommendedPrinted || !m_inventoryPrinted || !m_ownDone) {
        return;
    }
    for (const auto& category : m_categories) {
        if (!category.printed) {
            return;
        }
    }
    m_done = true;
    m_out << "lists-done" << std::endl;
    if (m_onDone) {
        m_onDone();
    }
}

std::optional<std::uint32_t> HeadlessLists::firstRoom() const {
    if (const auto it = m_firstRooms.find(hall::kRecommendType); it != m_firstRooms.end()) {
        return it->second;
    }
    // A list printed empty has no entry and is passed over: with no recommended rooms, order 7, 3
    // and only room 500 stored under 3, type 7 misses and 500 is returned. Until lists-done, a
    // list printed later can change the answer.
    for (const auto type : m_categoryOrder) {
        if (const auto it = m_firstRooms.find(type); it != m_firstRooms.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

}  // namespace app
