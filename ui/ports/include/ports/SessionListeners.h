#pragma once
// The listeners a port keeps on the signed-in session's services: the account, the room list and
// the login's anchor and ticket services. A failed session check drops the room list and the two
// services, and the fresh proxy login after it makes them anew, as every sign-in does; a logout
// drops the account's listeners. Each listener kept here is added to the services of the moment
// and again to those of every later login (core::kSessionServicesMade), until it is dropped: no
// screen stays deaf to the session made anew, and none is left on services that went (they took
// their listener lists with them). Main loop only.

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Account.h"
#include "core/AnchorService.h"
#include "core/DelegateProxy.h"
#include "core/InterfaceManager.h"
#include "platform/NotificationCenter.h"

namespace ports {

class SessionListeners {
public:
    // The locator outlives the listeners.
    explicit SessionListeners(core::InterfaceManager& manager)
        : m_manager(manager),
          m_made(manager.environment().notifications.observe(
              core::kSessionServicesMade, [this](const platform::Notification&) { bindAll(); })) {}
    // Takes every listener kept off the services of the moment.
    ~SessionListeners() {
        for (core::AccountDelegate* listener : m_account) {
            m_manager.account().removeDelegate(listener);
        }
        unbind(m_roomList, roomList());
        unbind(m_anchors, anchors());
        unbind(m_tickets, tickets());
    }
    SessionListeners(const SessionListeners&) = delete;
    SessionListeners& operator=(const SessionListeners&) = delete;

    // Each kept until dropped; kept again, it keeps its one place. The account holds a plain
    // pointer: its listener is dropped before it goes. The others are held weakly.
    void keepAccount(core::AccountDelegate& listener) {
        if (std::find(m_account.begin(), m_account.end(), &listener) == m_account.end()) {
            m_account.push_back(&listener);
        }
        m_manager.account().addDelegate(&listener);
    }
    void keepRoomList(const std::shared_ptr<core::RoomListListener>& listener) {
        keep(m_roomList, listener, roomList());
    }
    void keepAnchors(const std::shared_ptr<core::AnchorDelegate>& listener) {
        keep(m_anchors, listener, anchors());
    }
    void keepTickets(const std::shared_ptr<core::TicketDelegate>& listener) {
        keep(m_tickets, listener, tickets());
    }

    void dropAccount(core::AccountDelegate* listener) {
        std::erase(m_account, listener);
        m_manager.account().removeDelegate(listener);
    }
    void dropRoomList(const core::RoomListListener* listener) { drop(m_roomList, listener, roomList()); }
    void dropAnchors(const core::AnchorDelegate* listener) { drop(m_anchors, listener, anchors()); }
    void dropTickets(const core::TicketDelegate* listener) { drop(m_tickets, listener, tickets()); }

private:
    template <class Listener>
    using Kept = std::vector<std::weak_ptr<Listener>>;

    [[nodiscard]] core::DelegateProxy<core::RoomListListener>* roomList() {
        core::IRoomList* list = m_manager.roomList();
        return list != nullptr ? &list->getDelegateProxy() : nullptr;
    }
    [[nodiscard]] core::DelegateProxy<core::AnchorDelegate>* anchors() {
        core::AnchorService* service = m_manager.account().anchorService();
        return service != nullptr ? &service->delegates() : nullptr;
    }
    [[nodiscard]] core::DelegateProxy<core::TicketDelegate>* tickets() {
        core::TicketService* service = m_manager.account().ticketService();
        return service != nullptr ? &service->delegates() : nullptr;
    }

    template <class Listener>
    static void keep(Kept<Listener>& kept, const std::shared_ptr<Listener>& listener,
                     core::DelegateProxy<Listener>* service) {
        if (!listener) {
            return;
        }
        forget<Listener>(kept, nullptr);
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const std::weak_ptr<Listener>& weak) {
            return weak.lock() == listener;
        });
        if (!known) {
            kept.push_back(listener);
        }
        if (service != nullptr) {
            service->addDelegate(listener);
        }
    }
    template <class Listener>
    static void drop(Kept<Listener>& kept, const Listener* listener, core::DelegateProxy<Listener>* service) {
        forget(kept, listener);
        if (service != nullptr && listener != nullptr) {
            service->removeDelegate(listener);
        }
    }
    // Forgets the listener given and every one that has gone.
    template <class Listener>
    static void forget(Kept<Listener>& kept, const Listener* listener) {
        std::erase_if(kept, [listener](const std::weak_ptr<Listener>& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == listener;
        });
    }
    template <class Listener>
    static void bind(Kept<Listener>& kept, core::DelegateProxy<Listener>* service) {
        forget<Listener>(kept, nullptr);
        for (const auto& weak : kept) {
            if (auto listener = weak.lock(); listener && service != nullptr) {
                service->addDelegate(listener);
            }
        }
    }
    template <class Listener>
    static void unbind(Kept<Listener>& kept, core::DelegateProxy<Listener>* service) {
        for (const auto& weak : kept) {
            if (auto listener = weak.lock(); listener && service != nullptr) {
                service->removeDelegate(listener.get());
            }
        }
    }

    // A login made the services: every listener kept goes onto them.
    void bindAll() {
        for (core::AccountDelegate* listener : m_account) {
            m_manager.account().addDelegate(listener);
        }
        bind(m_roomList, roomList());
        bind(m_anchors, anchors());
        bind(m_tickets, tickets());
    }

    core::InterfaceManager& m_manager;
    std::vector<core::AccountDelegate*> m_account;
    Kept<core::RoomListListener> m_roomList;
    Kept<core::AnchorDelegate> m_anchors;
    Kept<core::TicketDelegate> m_tickets;
    platform::NotificationCenter::Observation m_made;
};

}  // namespace ports
