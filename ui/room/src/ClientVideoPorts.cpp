/*
 * Connects the video screens to the client's room session, its anchor service and its video
 * pipeline. Requests go out through three small port objects, which look up the room, service or
 * manager at the time of the call and do nothing when it is absent. Answers come back through
 * relays: the room gets a plain pointer to a relay kept in Parts, and the relay passes the call to
 * a screen it holds weakly. For video, makeVideoManager must come before start, because it stores
 * the player that start hands to the session; dropVideoManager stops the session's video and
 * forgets the player.
 */
#include "roomui/ClientVideoPorts.h"

#include <algorithm>

#include "client/RoomSession.h"
#include "core/Account.h"
#include "core/AnchorService.h"
#include "core/InterfaceManager.h"
#include "room/Room.h"
#include "video/VideoDecoder.h"
#include "video/VideoManager.h"

namespace roomui {

namespace {

// Hands the room's callbacks of one slot on to a screen held weakly.
template <class Listener>
class Relay {
public:
    // Weak, so that being registered here does not keep a closed screen alive. A new target can be
    // set while the relay's own address, which the room may hold, stays the same.
    std::weak_ptr<Listener> target;

protected:
    // Runs fn on the target if it still exists and drops the callback otherwise.
    template <class Fn>
    void forward(Fn&& fn) {
        // The lock gives a strong reference for the length of the call, so a screen that is
        // released from inside its own callback is destroyed only after fn returns.
        if (auto t = target.lock()) {
            fn(*t);
        }
    }
};

// Implements the delegate for the room and forwards to the same interface on the screen, so one
// relay object can serve one screen after another.
class VideoRelay final : public room::VideoDelegate, public Relay<room::VideoDelegate> {
public:
    void onQueryGameVideoState(std::int32_t result, std::uint32_t uin, const std::string& name) override {
        forward([&](auto& t) { t.onQueryGameVideoState(result, uin, name); });
    }
    void onQueryVideoState(std::int32_t result, const room::AnchorInfo* anchor) override {
        forward([&](auto& t) { t.onQueryVideoState(result, anchor); });
    }
    void onVideoStateBroadcast(std::int32_t live, std::int32_t type,
                               const room::AnchorInfo* anchor) override {
        forward([&](auto& t) { t.onVideoStateBroadcast(live, type, anchor); });
    }
    void onGameVideoBroadcastAddPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override {
        forward([&](auto& t) { t.onGameVideoBroadcastAddPresent(source, user); });
    }
    void onGameVideoBroadcastDelPresent(const room::AnchorInfo& source,
                                        const room::AnchorInfo& user) override {
        forward([&](auto& t) { t.onGameVideoBroadcastDelPresent(source, user); });
    }
};

// Used for two separate slots of the room, the paid presents and the free gifts. Each slot has its
// own relay in Parts, so different screens can listen to them.
class GiftRelay final : public room::PresentGiftDelegate, public Relay<room::PresentGiftDelegate> {
public:
    void onPresentDelegate(std::int32_t result, std::uint32_t balance) override {
        forward([&](auto& t) { t.onPresentDelegate(result, balance); });
    }
    void onPresentFreeGift(std::int32_t value, std::int32_t unused) override {
        forward([&](auto& t) { t.onPresentFreeGift(value, unused); });
    }
    void onQueryFreeGift(std::uint32_t seconds) override {
        forward([&](auto& t) { t.onQueryFreeGift(seconds); });
    }
};

class VideoSessionRelay final : public room::RoomSessionDelegate, public Relay<room::RoomSessionDelegate> {
public:
    void onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) override {
        forward([&](auto& t) { t.onRoomUserInfoChange(type, uin, value); });
    }
    void onQueryLumoBanlance(std::uint32_t balance) override {
        forward([&](auto& t) { t.onQueryLumoBanlance(balance); });
    }
    void onUpdateGiftList(std::int32_t result, const std::vector<room::GiftInfo>& gifts) override {
        forward([&](auto& t) { t.onUpdateGiftList(result, gifts); });
    }
    void onQueryAnchorPopularity(std::int32_t result, std::uint32_t uin, std::uint32_t value) override {
        forward([&](auto& t) { t.onQueryAnchorPopularity(result, uin, value); });
    }
    void onQueryAnchorCharm(std::int32_t result, std::uint32_t uin, std::uint32_t value) override {
        forward([&](auto& t) { t.onQueryAnchorCharm(result, uin, value); });
    }
    void onBroadcastGift(std::uint32_t giftId, std::uint32_t count, std::uint32_t charm) override {
        forward([&](auto& t) { t.onBroadcastGift(giftId, count, charm); });
    }
    void onBroadcastFreeGift(std::uint32_t first, std::uint32_t second) override {
        forward([&](auto& t) { t.onBroadcastFreeGift(first, second); });
    }
};

// Made once for each registration and held by shared_ptr, unlike the room relays, because several
// screens may listen to the anchor service together.
class AnchorRelay final : public core::AnchorDelegate, public Relay<core::AnchorDelegate> {
public:
    void OnSubscribeAnchors(int result, int count) override {
        forward([&](auto& t) { t.OnSubscribeAnchors(result, count); });
    }
    void OnUnSubscribeAnchors(int result, int count) override {
        forward([&](auto& t) { t.OnUnSubscribeAnchors(result, count); });
    }
    void onQueryAnchorSubscribers(int result, std::uint32_t uin, int count, int sub) override {
        forward([&](auto& t) { t.onQueryAnchorSubscribers(result, uin, count, sub); });
    }
    void onQueryAnchorProfile(const std::string& text) override {
        forward([&](auto& t) { t.onQueryAnchorProfile(text); });
    }
};

}  // namespace

// Owns the relays and the three port objects. The ports hold a reference back to this object and
// the room holds addresses of its relays, so it must not be copied or moved; it lives on the heap
// behind m_parts for that reason.
struct ClientVideoPorts::Parts {
    explicit Parts(client::ClientServices& s) : services(s) {}

    // Asked anew on each use and never cached, since the session may have no room; callers must
    // test for null.
    room::Room* room() { return services.roomSession().room(); }
    core::AnchorService* anchorService() {
        // The account keeps its services by their common base; this one is always made as the
        // anchor service.
        return dynamic_cast<core::AnchorService*>(services.manager().account().anchorService());
    }

    // Sends the screens' requests to the current room and hooks their delegates into it. The
    // results of the requests are discarded here; answers arrive through the delegates.
    class RoomPart final : public VideoRoomPort {
    public:
        explicit RoomPart(Parts& parts) : m_parts(parts) {}
        void queryVideoStateNew() override {
            with([](room::Room& r) { (void)r.queryVideoStateNew(); });
        }
        void queryGamePresentList() override {
            with([](room::Room& r) { (void)r.queryGamePresentList(); });
        }
        void queryFreeGift() override {
            // The main and sub room ids are read from the room at the moment of the call, so the
            // caller need not know which room it is in.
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
        // Without a room the list is empty, which a caller cannot tell apart from a room that has
        // no gifts.
        std::vector<room::GiftInfo> giftArray() const override {
            auto* r = m_parts.room();
            return r != nullptr ? r->getGiftArray() : std::vector<room::GiftInfo>{};
        }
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

    private:
        // Runs fn on the current room, or skips it silently when there is none.
        template <class Fn>
        void with(Fn&& fn) {
            if (auto* r = m_parts.room()) {
                fn(*r);
            }
        }
        // The room holds the relay while a screen is set and nothing when it is cleared.
        template <class RelayT, class Target, class Listener>
        void attach(RelayT& relay, std::weak_ptr<Target> delegate, void (room::Room::*set)(Listener*)) {
            // The target is stored before the room is told, and delegate is empty after the move,
            // which is why the test below asks relay.target whether it has expired.
            relay.target = std::move(delegate);
            // The setter is passed as a member pointer and Listener is deduced from it, so one
            // body serves four slots. If the screen dies later without clearing its slot, the room
            // still points at the relay, which then forwards nothing.
            if (auto* r = m_parts.room()) {
                (r->*set)(relay.target.expired() ? nullptr : &relay);
            }
        }
        Parts& m_parts;
    };

    // Sends subscription requests to the account's anchor service and keeps one relay for each
    // delegate added.
    class AnchorPart final : public AnchorPort {
    public:
        explicit AnchorPart(Parts& parts) : m_parts(parts) {}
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
        // Wraps the delegate in a fresh relay. The relay goes to the service first and is then
        // moved into m_relays, so the order of these two steps matters: after the move the local
        // pointer is null.
        void addDelegate(std::weak_ptr<core::AnchorDelegate> delegate) override {
            auto relay = std::make_shared<AnchorRelay>();
            relay->target = std::move(delegate);
            with([&](core::AnchorService& s) { s.delegates().addDelegate(relay); });
            m_relays.push_back(std::move(relay));
        }
        // Takes out the relay of this delegate and, in the same pass, those whose screen is gone.
        // With relays for A, a dead B and C, removing A drops A and B and keeps C. A screen
        // calling this from its own destructor is covered too, because its weak pointer has
        // already expired.
        void removeDelegate(const core::AnchorDelegate* delegate) override {
            std::erase_if(m_relays, [&](const std::shared_ptr<AnchorRelay>& relay) {
                auto target = relay->target.lock();
                // Only a living target with another address is kept. The delegate is compared by
                // address and never dereferenced.
                if (target && target.get() != delegate) {
                    return false;
                }
                // The relay leaves the service while m_relays still owns it, so the pointer passed
                // is valid; erase_if releases it afterwards.
                with([&](core::AnchorService& s) { s.delegates().removeDelegate(relay.get()); });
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
        // Owns the relays from addDelegate until removeDelegate erases them.
        std::vector<std::shared_ptr<AnchorRelay>> m_relays;
    };

    // The session makes, stops and starts the manager in one step, and plays what it starts.
    class PipelinePart final : public VideoPipelinePort {
    public:
        explicit PipelinePart(Parts& parts) : m_parts(parts) {}
        // Does nothing until makeVideoManager has set a view, because the session needs one to
        // draw on.
        void start(std::uint32_t uin) override {
            if (view != nullptr) {
                (void)m_parts.services.roomSession().startVideo(uin, view);
            }
        }
        void play() override {}
        // Stops the running manager but leaves the view set, so start can be called again. Ending
        // the video for good goes through dropVideoManager.
        void stop() override {
            if (auto* manager = m_parts.services.roomSession().video()) {
                manager->stop();
            }
        }
        // Borrowed from the caller of makeVideoManager and null outside the span between that call
        // and dropVideoManager.
        video::VideoViewDelegate* view = nullptr;

    private:
        Parts& m_parts;
    };

    client::ClientServices& services;
    VideoRelay video;
    GiftRelay present;
    GiftRelay freeGift;
    VideoSessionRelay session;
    // The ports receive a reference to an object still under construction, so their constructors
    // may store it but must not use it.
    RoomPart roomPart{*this};
    AnchorPart anchorPart{*this};
    PipelinePart pipeline{*this};
};

ClientVideoPorts::ClientVideoPorts(client::ClientServices& services)
    : m_parts(std::make_unique<Parts>(services)) {}

// The room may outlive this object and holds plain pointers to the relays, so the four slots are
// cleared before m_parts is destroyed. Without this the next callback would reach freed memory.
ClientVideoPorts::~ClientVideoPorts() {
    if (auto* r = m_parts->room()) {
        r->setVideoDelegate(nullptr);
        r->setPresentDelegate(nullptr);
        r->setFreeGiftDelegate(nullptr);
        r->setDelegate(nullptr);
    }
}

// Null means there is no room now. A pointer returned earlier stays valid while this object lives,
// and its calls turn into no-ops if the room goes away.
VideoRoomPort* ClientVideoPorts::videoRoom() {
    return m_parts->room() != nullptr ? &m_parts->roomPart : nullptr;
}

AnchorPort* ClientVideoPorts::anchors() {
    return m_parts->anchorService() != nullptr ? &m_parts->anchorPart : nullptr;
}

// Null until the session has a manager, even after makeVideoManager; use the reference which that
// method returns to start the first one.
VideoPipelinePort* ClientVideoPorts::videoManager() {
    return m_parts->services.roomSession().video() != nullptr ? &m_parts->pipeline : nullptr;
}

// Creates nothing yet: it records the player and returns the port, and the session makes its
// manager when start is called. The player must stay alive until dropVideoManager.
VideoPipelinePort& ClientVideoPorts::makeVideoManager(video::VideoViewDelegate& player) {
    m_parts->pipeline.view = &player;
    return m_parts->pipeline;
}

void ClientVideoPorts::dropVideoManager() {
    (void)m_parts->services.roomSession().stopVideo();
    // Cleared after the session has stopped, since the session was handed this view by start.
    m_parts->pipeline.view = nullptr;
}

platform::NotificationCenter& ClientVideoPorts::notifications() {
    return m_parts->services.notifications();
}

// Reads the picture size from a notification's payload. The result is empty when the payload holds
// another type or a null decoder.
std::optional<VideoSize> ClientVideoPorts::decoderVideoSize(const std::any& payload) const {
    // The pointer form of any_cast returns null on a mismatch instead of throwing. It needs the
    // exact stored type, so a shared_ptr to a derived decoder would not match.
    const auto* decoder = std::any_cast<std::shared_ptr<video::VideoDecoder>>(&payload);
    if (decoder == nullptr || !*decoder) {
        return std::nullopt;
    }
    const auto size = (*decoder)->video_size();
    return VideoSize{size.width, size.height};
}

}  // namespace roomui
