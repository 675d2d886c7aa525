/*
 * Lets the video screens drive the open room, the login's anchor service and the session's video
 * through narrow ports that keep none of the three. A port looks its object up again on each call
 * and drops the call when there is none. Events come back through relays, which stand between the
 * source and a screen given as a weak pointer. For video, makeVideoManager must set the player
 * before start has any effect, and dropVideoManager stops the session's video and forgets the
 * player.
 */
#include "roomui/video/VideoPorts.h"

#include <algorithm>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/AnchorService.h"
#include "core/InterfaceManager.h"
#include "ports/Relays.h"
#include "ports/SessionListeners.h"
#include "room/Room.h"
#include "video/VideoDecoder.h"
#include "video/VideoManager.h"

namespace ports {

// Holds the relays and the ports at fixed addresses for as long as VideoPorts lives, since the
// room keeps plain pointers to the relays and callers keep plain pointers to the ports.
struct VideoPorts::Parts {
    explicit Parts(client::ClientServices& s) : services(s) {}

    // Null while no room is open; asked anew each time, so a port never holds on to a room that
    // has been replaced.
    room::Room* room() { return services.roomSession().room(); }
    core::AnchorService* anchorService() { return services.manager().account().anchorService(); }

    class RoomPart final : public roomui::VideoRoomPort {
    public:
        explicit RoomPart(Parts& parts) : m_parts(parts) {}
        void queryVideoStateNew() override {
            with([](room::Room& r) { (void)r.queryVideoStateNew(); });
        }
        void queryGamePresentList() override {
            with([](room::Room& r) { (void)r.queryGamePresentList(); });
        }
        void queryFreeGift() override {
            with([](room::Room& r) { (void)r.queryFreeGift(r.getMainRoomId(), r.getSubRoomId()); });
        }
        void presentFreeGift(std::uint32_t anchorUin, std::uint32_t count) override {
            with([&](room::Room& r) {
                (void)r.presentFreeGift(anchorUin, r.getMainRoomId(), r.getSubRoomId(), count);
            });
        }
        void presentChargeGift(std::uint32_t anchorUin, std::uint32_t giftId, std::uint32_t count) override {
            with([&](room::Room& r) {
                (void)r.presentChargeGift(anchorUin, r.getMainRoomId(), r.getSubRoomId(), giftId, count);
            });
        }
        // With no room the list is empty, so a caller can't tell that from a room without gifts.
        std::vector<room::GiftInfo> giftArray() const override {
            auto* r = m_parts.room();
            return r != nullptr ? r->getGiftArray() : std::vector<room::GiftInfo>{};
        }
        // The room has one slot for each kind of listener, so a new delegate takes the place of
        // the last one; an empty pointer clears the slot.
        void setVideoDelegate(std::weak_ptr<room::VideoDelegate> delegate) override {
            attach(m_parts.video, std::move(delegate), &room::Room::setVideoDelegate);
        }
        void setPresentDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) override {
            attach(m_parts.present, std::move(delegate), &room::Room::setPresentDelegate);
        }
        void setFreeGiftDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) override {
            attach(m_parts.freeGift, std::move(delegate), &room::Room::setFreeGiftDelegate);
        }
        void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override {
            attach(m_parts.session, std::move(delegate), &room::Room::setDelegate);
        }
        void setChatColor(std::uint32_t color) override {
            with([color](room::Room& r) { r.setChatColor(color); });
        }

    private:
        // Runs the call on the room open now, or does nothing; the caller isn't told which.
        template <class Fn>
        void with(Fn&& fn) {
            if (auto* r = m_parts.room()) {
                fn(*r);
            }
        }
        // The room holds the relay while a screen is set and nothing when it is cleared.
        template <class RelayT, class Target, class Listener>
        void attach(RelayT& relay, std::weak_ptr<Target> delegate, void (room::Room::*set)(Listener*)) {
            // The target is set first because the next step asks the relay whether it has one.
            // With no room open, only the relay's target changes.
            relay.setTarget(std::move(delegate));
            if (auto* r = m_parts.room()) {
                (r->*set)(relay.hasTarget() ? &relay : nullptr);
            }
        }
        Parts& m_parts;
    };

    class AnchorPart final : public roomui::AnchorPort {
    public:
        explicit AnchorPart(Parts& parts) : m_parts(parts), m_listeners(parts.services.manager()) {}
        void subcribeAnchor(std::uint32_t uin) override {
            with([&](core::AnchorService& s) { (void)s.subcribeAnchor(uin); });
        }
        void unSubcribeAnchor(std::uint32_t uin) override {
            with([&](core::AnchorService& s) { (void)s.unSubcribeAnchor(uin); });
        }
        void queryAnchorSubscriber(std::uint32_t uin, std::uint32_t subRoomId) override {
            with([&](core::AnchorService& s) { (void)s.queryAnchorSubscriber(uin, subRoomId); });
        }
        void queryAnchorProfile(std::uint32_t uin, const std::vector<std::uint32_t>& ids) override {
            with([&](core::AnchorService& s) { (void)s.queryAnchorProfile(uin, ids); });
        }
        void addSubcribeAnchor(const core::UserInfo& anchor) override {
            with([&](core::AnchorService& s) { s.addSubcribeAnchor(anchor); });
        }
        void removeSubcribeAnchor(const core::UserInfo& anchor) override {
            with([&](core::AnchorService& s) { s.removeSubcribeAnchor(anchor); });
        }
        void addDelegate(std::weak_ptr<core::AnchorDelegate> delegate) override {
            // Each delegate gets a relay of its own, so several can listen at once. One added
            // twice has two relays, and a single removeDelegate takes both away.
            auto relay = std::make_shared<AnchorRelay>();
            relay->setTarget(std::move(delegate));
            m_listeners.keepAnchors(relay);
            m_relays.push_back(std::move(relay));
        }
        void removeDelegate(const core::AnchorDelegate* delegate) override {
            std::erase_if(m_relays, [&](const std::shared_ptr<AnchorRelay>& relay) {
                // Only a relay that still has a target and serves another delegate stays; those
                // whose target is gone are cleared out on the way.
                if (relay->hasTarget() && !relay->serves(delegate)) {
                    return false;
                }
                // Dropped from the listeners while the vector's reference still keeps the relay
                // alive, as erasing it may free it.
                m_listeners.dropAnchors(relay.get());
                return true;
            });
        }

    private:
        template <class Fn>
        void with(Fn&& fn) {
            if (auto* s = m_parts.anchorService()) {
                fn(*s);
            }
        }
        Parts& m_parts;
        // Declared before the listeners, so it is destroyed after them and the relays outlast the
        // registration.
        std::vector<std::shared_ptr<AnchorRelay>> m_relays;
        // The anchor service is the login's: the relays follow it to the one a later login makes.
        SessionListeners m_listeners;
    };

    // The session makes, stops and starts the manager in one step, and plays what it starts.
    class PipelinePart final : public roomui::VideoPipelinePort {
    public:
        explicit PipelinePart(Parts& parts) : m_parts(parts) {}
        void start(std::uint32_t uin) override {
            // Without a player set by makeVideoManager there is nothing to draw into, so the
            // session isn't asked to start.
            if (view != nullptr) {
                (void)m_parts.services.roomSession().startVideo(uin, view);
            }
        }
        void play() override {}
        // Stops the manager but leaves the player set, so start can follow without another
        // makeVideoManager.
        void stop() override {
            if (auto* manager = m_parts.services.roomSession().video()) {
                manager->stop();
            }
        }
        // Not owned: the player must stay alive until dropVideoManager clears this.
        video::VideoViewDelegate* view = nullptr;

    private:
        Parts& m_parts;
    };

    // Must come before the ports: members are built in this order, and AnchorPart's constructor
    // already reads the services through Parts.
    client::ClientServices& services;
    VideoRelay video;
    GiftRelay present;
    GiftRelay freeGift;
    RoomSessionRelay session;
    RoomPart roomPart{*this};
    AnchorPart anchorPart{*this};
    PipelinePart pipeline{*this};
};

VideoPorts::VideoPorts(client::ClientServices& services, hall::AnchorFollows& follows)
    : m_parts(std::make_unique<Parts>(services)), m_follows(follows) {}

VideoPorts::~VideoPorts() {
    // The relays are freed with Parts once this body ends, so the room must let go of its four
    // pointers first.
    if (auto* r = m_parts->room()) {
        r->setVideoDelegate(nullptr);
        r->setPresentDelegate(nullptr);
        r->setFreeGiftDelegate(nullptr);
        r->setDelegate(nullptr);
    }
}

// Null tells the caller that no room is open at this moment. A port kept after the room closes
// remains a valid pointer, but its commands do nothing.
roomui::VideoRoomPort* VideoPorts::videoRoom() {
    return m_parts->room() != nullptr ? &m_parts->roomPart : nullptr;
}

roomui::AnchorPort* VideoPorts::anchors() {
    return m_parts->anchorService() != nullptr ? &m_parts->anchorPart : nullptr;
}

// Follows the session's manager, not the player: after makeVideoManager it can still be null until
// start has run.
roomui::VideoPipelinePort* VideoPorts::videoManager() {
    return m_parts->services.roomSession().video() != nullptr ? &m_parts->pipeline : nullptr;
}

// Only records the player and makes no manager; that happens when start is called on the port
// returned.
roomui::VideoPipelinePort& VideoPorts::makeVideoManager(video::VideoViewDelegate& player) {
    m_parts->pipeline.view = &player;
    return m_parts->pipeline;
}

void VideoPorts::dropVideoManager() {
    (void)m_parts->services.roomSession().stopVideo();
    // Cleared after the session has been told to stop; from here start does nothing until a new
    // player is given.
    m_parts->pipeline.view = nullptr;
}

platform::NotificationCenter& VideoPorts::notifications() {
    return m_parts->services.notifications();
}

std::optional<roomui::VideoSize> VideoPorts::decoderVideoSize(const std::any& payload) const {
    // The cast matches the exact type only: a payload holding a shared pointer to a derived
    // decoder, or nothing at all, gives null here, and so no size.
    const auto* decoder = std::any_cast<std::shared_ptr<video::VideoDecoder>>(&payload);
    // The first test catches a payload of another type, the second a payload of the right type
    // whose pointer is empty.
    if (decoder == nullptr || !*decoder) {
        return std::nullopt;
    }
    const auto size = (*decoder)->video_size();
    return roomui::VideoSize{size.width, size.height};
}

}  // namespace ports
