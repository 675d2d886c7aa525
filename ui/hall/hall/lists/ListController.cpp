#include "hall/lists/ListController.h"

#include <algorithm>

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"

namespace hall {

using namespace listcontrol;

kit::PictureHandle CachedListLogos::loadRoomHead(std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                                                 std::weak_ptr<kit::AsyncImageCallback> callback,
                                                 std::any tag) {
    kit::ImageUtil::loadRoomHeadImage(m_setup, roomId, size, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

kit::PictureHandle CachedListLogos::loadRecommendLogo(std::uint32_t roomId, std::uint32_t stamp,
                                                      std::weak_ptr<kit::AsyncImageCallback> callback,
                                                      std::any tag) {
    kit::ImageUtil::loadRecommendLogo(m_setup, roomId, stamp, std::move(callback), std::move(tag));
    return nullptr;
}

bool isFresh(std::int64_t now, std::int64_t since, std::int64_t limit) {
    return since <= now && now - since < limit;
}

// ListController

ListController::~ListController() {
    if (m_holdsKickOut) {
        m_services.session.releaseKickOut(this);
    }
    m_services.loop.cancelTimers(this);
}

void ListController::stateWillAppear() {
    if (m_currentRoom) {
        m_buttonShown = m_services.session.sessionState() == kSessionInRoom;
        m_currentRoom->viewWillAppear();
        return;
    }
    if (m_services.session.sessionState() == kSessionInRoom) {
        m_buttonShown = true;
        if (m_view != nullptr) {
            m_view->showStateButton(true);
        }
        return;
    }
    m_buttonShown = false;
    if (m_view != nullptr) {
        m_view->showStateButton(false);
    }
    hideActive();
}

void ListController::toggle() {
    if (m_currentRoom) {
        m_currentRoom->toggle();
        return;
    }
    if (m_activeShown) {
        hideActive();
        return;
    }
    m_activeShown = true;
    m_services.navigator.present<ActiveRoute>();
}

void ListController::hideActive() {
    if (m_currentRoom) {
        m_currentRoom->hideActive();
    }
    if (!m_activeShown) {
        return;
    }
    m_activeShown = false;
    m_services.navigator.dismiss<ActiveRoute>();
}

void ListController::stopVoiceStatus() {
    if (m_currentRoom) {
        m_currentRoom->stopVoiceStatus();
    }
    if (m_view != nullptr) {
        m_view->stopVoiceStatus();
    }
}

void ListController::holdKickOut() {
    if (m_services.session.sessionState() == kSessionInRoom) {
        m_holdsKickOut = m_services.session.holdKickOut(this) || m_holdsKickOut;
    }
}

void ListController::onKickOut(std::uint8_t /*reason*/, const std::string& message) {
    // The alert may outlive the screen: its button then does nothing.
    m_services.alerts.showAlert("RVX提示", message, "确定",
                                m_liveness.wrap([this] { alertView(kKickOutAlertTag); }));
}

void ListController::alertView(std::uint32_t tag) {
    if (tag != kKickOutAlertTag) {
        return;
    }
    if (core::IRoomList* list = roomList()) {
        list->exitMainRoom();
    }
    stateWillAppear();
}

void ListController::pushRoom(room::OperationBundle bundle, const char* enterType, int counter) {
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    track(kEnterEvent,
          stats::IDva::Properties{{"enter_type", enterType}, {"uid", signedText(m_services.session.uin())}});
    m_services.counters.reportEvent(counter);
}

void ListController::track(const std::string& event, std::optional<stats::IDva::Properties> props) {
    m_services.dva.trackCustomKeyValueEvent(event, props);
}

void ListController::reload() {
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

// Cards

void sortCards(std::vector<RoomCard>& cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const RoomCard& a, const RoomCard& b) { return a.info.order < b.info.order; });
}

std::vector<RoomCard> cardsFromReply(const std::vector<core::TransferData>& rooms,
                                     const std::vector<RoomCard>& old) {
    std::vector<RoomCard> cards;
    cards.reserve(rooms.size());
    for (const auto& room : rooms) {
        RoomCard card;
        auto& info = card.info;
        info.ID = room.uintValueForKey("RoomId");
        info.shortID = room.uintValueForKey("ShortId");
        info.order = room.uintValueForKey("Order");
        const auto* brief = room.valueForKeyAs<std::string>("Brief");
        info.setBrief(brief != nullptr ? std::optional<std::string>(*brief) : std::nullopt);
        if (const auto* name = room.valueForKeyAs<std::string>("Name")) {
            info.name = *name;
        }
        info.logoTimestamp = room.uintValueForKey("LogoTimestamp");
        info.type = room.intValueForKey("RoomMode");
        info.logoTimestampType = room.intValueForKey("LogoTimestampType");
        info.onlineCount = room.uintValueForKey("UserCount");
        const auto same = std::find_if(old.begin(), old.end(), [&](const RoomCard& before) {
            return roomId32(before.info.ID) == roomId32(info.ID) &&
                   before.info.logoTimestampType == info.logoTimestampType &&
                   before.info.logoTimestamp == info.logoTimestamp;
        });
        if (same != old.end()) {
            card.logo = same->logo;
        }
        cards.push_back(std::move(card));
    }
    sortCards(cards);
    return cards;
}

std::string cardNumberText(const core::RecommendRoomInfo& info) {
    return std::to_string(roomId32(info.shortID != 0 ? info.shortID : info.ID));
}

double cardRowHeight(const core::RecommendRoomInfo& info) {
    return info.lines() > 1 ? 140.0 : 115.0;
}

RoomCard* CardList::findByID(std::uint64_t id) {
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const RoomCard& card) {
        return roomId32(card.info.ID) == roomId32(id);
    });
    return found == m_cards.end() ? nullptr : &*found;
}

kit::PictureHandle CardList::cellLogo(std::size_t row, std::weak_ptr<kit::AsyncImageCallback> interest) {
    if (row >= m_cards.size()) {
        return nullptr;
    }
    RoomCard& card = m_cards[row];
    if (card.logo) {
        return card.logo;
    }
    const auto& info = card.info;
    const auto stamp = static_cast<std::uint32_t>(info.logoTimestamp);
    card.logo =
        info.logoTimestampType == 1
            ? m_logos.loadRoomHead(roomId32(info.ID), kListHeadSize, stamp, std::move(interest), info.ID)
            : m_logos.loadRecommendLogo(roomId32(info.ID), stamp, std::move(interest), info.ID);
    return card.logo;
}

void CardList::cardLogoLoaded(const kit::PictureHandle& image, const std::any& tag) {
    const auto* id = std::any_cast<std::uint64_t>(&tag);
    if (id == nullptr) {
        return;
    }
    if (RoomCard* card = findByID(*id)) {
        card->logo = image;
        cardsChanged();
    }
}

bool CardList::applyCounts(const std::vector<core::TransferData>& counts) {
    bool changed = false;
    for (const auto& count : counts) {
        RoomCard* card = findByID(count.uintValueForKey("RoomId"));
        const std::uint64_t users = count.uintValueForKey("UserCount");
        if (card != nullptr && card->info.onlineCount != users) {
            card->info.onlineCount = users;
            changed = true;
        }
    }
    return changed;
}

std::vector<std::uint32_t> CardList::ids() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(m_cards.size());
    for (const auto& card : m_cards) {
        ids.push_back(roomId32(card.info.ID));
    }
    return ids;
}

}  // namespace hall
