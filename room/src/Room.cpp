/*
 * Holds the state of one room, connects its voice channel and decides whether audio may be used.
 * Voice server addresses are probed by the ping manager, whose results come back through a small
 * forwarder. A join that finds no address yet sets m_waitingJoiningVoiceServer, and the next
 * usable probe result completes it. Once a voice host is chosen it is kept and takes precedence
 * over later probe results. Channel traffic and joining belong on the main loop, while the video
 * fields have a lock of their own.
 */
#include "room/Room.h"

#include <utility>

namespace room {

namespace {

// Forwards probe results to the room; the room drops it before it goes away.
class RoomPingForwarder final : public PingCallback {
public:
    explicit RoomPingForwarder(Room& room) : m_room(room) {}
    void onPingSuccess(PingManager& manager, const std::vector<PingAddr>& addrs) override {
        m_room.onPingSuccess(manager, addrs);
    }
    void onPingFail(PingManager& manager, int code, const std::vector<PingAddr>& addrs) override {
        m_room.onPingFail(manager, code, addrs);
    }

private:
    Room& m_room;
};

// A voice host text shorter than this cannot be an address worth rejoining.
constexpr std::size_t kShortestVoiceHost = 5;

}  // namespace

Room::Room(RoomEnvironment env, std::uint32_t mainRoomId, std::uint32_t subRoomId) : m_env(std::move(env)) {
    m_mainRoomInfo.roomId = mainRoomId;
    m_subRoomInfo.roomId = subRoomId;
    m_subRoomInfo.parentRoomId = mainRoomId;
    if (m_env.makePingManager) {
        m_pingManager = m_env.makePingManager();
    }
    // The room holds the forwarder and the ping manager gets only a weak reference, so resetting
    // it is enough to stop further results.
    m_pingForwarder = std::make_shared<RoomPingForwarder>(*this);
    // The host-list service registers now, so that it is ahead of the room on the channel and sees
    // the host-list broadcasts first.
    m_masterService = std::make_unique<MasterService>(m_env.channel, m_env.accountUin);
    m_masterService->attachServer();
}

// Probe results are cut off first, by flag and by dropping the forwarder. The channel delegates
// are removed next, while the members they use still exist.
Room::~Room() {
    m_env.mainLoop.assertOnLoop();
    if (m_pingManager) {
        m_pingManager->SetRoomDeallocFlag();
    }
    m_pingForwarder.reset();
    m_masterService->unattachServer();
    if (m_attached) {
        m_env.channel.unregistDelegate(this);
    }
}

void Room::attach() {
    m_env.mainLoop.assertOnLoop();
    m_env.channel.registDelegate(this);
    m_attached = true;
}

void Room::unattch() {
    m_env.mainLoop.assertOnLoop();
    m_env.channel.unregistDelegate(this);
    m_attached = false;
}

void Room::removeAllDelegate() {
    m_delegate = nullptr;
    m_giftDelegate = nullptr;
    m_freeGiftDelegate = nullptr;
    m_micDelegate = nullptr;
    m_changeDelegate = nullptr;
    m_memberDelgate = nullptr;
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// value.
Bytes Room::tptm() const {
    std::lock_guard lock(m_videoLock);
    return m_tptm;
}

void Room::setTptm(const Bytes& tptm) {
    std::lock_guard lock(m_videoLock);
    m_tptm = tptm;
}

std::string Room::videoUrl() const {
    std::lock_guard lock(m_videoLock);
    return m_videoUrl;
}

void Room::setVideoUrl(const std::string& url) {
    std::lock_guard lock(m_videoLock);
    m_videoUrl = url;
}

bool Room::send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd) {
    m_env.mainLoop.assertOnLoop();
    return m_env.channel.sendData(payload, command, subcmd);
}

bool Room::sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                             std::uint8_t subcmd) {
    m_env.mainLoop.assertOnLoop();
    return m_env.channel.sendAwaitingReply(payload, command, subcmd);
}

// --- Voice channel

bool Room::needPing() const {
    const bool hostChosen = m_voiceHost.has_value() && !m_voiceHost->empty();
    const bool bestKnown = m_pingManager && m_pingManager->bestAddr().has_value();
    // Probing is needed only while neither a chosen host nor a best address from an earlier round
    // exists.
    return !hostChosen && !bestKnown;
}

void Room::startPing() {
    if (!needPing() || !m_pingManager) {
        return;
    }
    std::vector<PingHost> hosts;
    hosts.reserve(m_voiceiplist.size());
    // Each address is given in numeric form and is later paired with every port. If either list is
    // empty, the ping manager starts no round.
    for (const std::uint32_t ip : m_voiceiplist) {
        hosts.push_back(PingHost{ip, std::nullopt, 0});
    }
    std::vector<std::int32_t> ports(m_voiceportlist.begin(), m_voiceportlist.end());
    m_pingManager->pingWithHosts(hosts, ports, m_pingForwarder);
}

// Also discards the best address, so needPing() is true again unless a host was already chosen.
void Room::stopPing() {
    if (m_pingManager) {
        m_pingManager->clear();
    }
}

void Room::joinVoiceServer() {
    m_env.mainLoop.assertOnLoop();
    // The voice manager is created even if no address is known yet, because connectVoiceTo() only
    // looks for an existing one when the result arrives.
    core::IVoiceManager* voice = m_env.voice.voiceManager();
    if (voice == nullptr) {
        voice = m_env.voice.makeVoiceManager(getSubRoomId(), channelUin());
    }
    m_waitingJoiningVoiceServer = false;
    if (!m_voiceHost || m_voiceHost->empty()) {
        if (!m_pingManager || !m_pingManager->bestAddr()) {
            // Served by the next probe result.
            m_waitingJoiningVoiceServer = true;
            return;
        }
        // The best address is copied into the room, so a later clear() of the ping manager does
        // not lose it.
        m_voiceHost = dottedAddress(m_pingManager->bestAddr()->ip);
        m_voicePort = m_pingManager->bestAddr()->port;
    }
    if (voice != nullptr) {
        voice->connectToServer(*m_voiceHost, m_voicePort);
    }
}

void Room::connectVoiceTo(const PingAddr& addr) {
    m_voiceHost = dottedAddress(addr.ip);
    m_voicePort = addr.port;
    if (core::IVoiceManager* voice = m_env.voice.voiceManager()) {
        voice->connectToServer(*m_voiceHost, m_voicePort);
    }
}

// Results matter here only to a waiting join; otherwise the address simply stays available as the
// manager's best one. The list is sorted by delay, so the front is the fastest.
void Room::onPingSuccess(PingManager& /*manager*/, const std::vector<PingAddr>& addrs) {
    if (!m_waitingJoiningVoiceServer || addrs.empty()) {
        return;
    }
    m_waitingJoiningVoiceServer = false;
    connectVoiceTo(addrs.front());
}

void Room::onPingFail(PingManager& /*manager*/, int /*code*/, const std::vector<PingAddr>& addrs) {
    if (!m_waitingJoiningVoiceServer || addrs.empty()) {
        return;
    }
    // A round that nobody answered still joins, on the first address probed.
    m_waitingJoiningVoiceServer = false;
    connectVoiceTo(addrs.front());
}

// Returns 1 when reconnecting may go ahead, 0 when it may not, and 2 when the mobile data question
// has not been asked yet. A missing port or a host text under five characters gives 0 before the
// network is looked at.
int Room::checkVoiceNeedReconnect() {
    if (m_voicePort == 0 || !m_voiceHost || m_voiceHost->size() < kShortestVoiceHost) {
        return 0;
    }
    switch (m_env.reachability.statusForHost(*m_voiceHost)) {
        case platform::NetworkStatus::NotReachable:
            return 0;
        case platform::NetworkStatus::WiFi:
            return 1;
        case platform::NetworkStatus::MobileData:
            break;
    }
    // On mobile data this setting is checked first, so with a value of 3 the stored answer plays
    // no part.
    if (m_env.config.audio_network_mode() == 3) {
        return 1;
    }
    switch (m_env.wwanAnswer.get()) {
        case WwanAnswer::kAllowed:
            return 1;
        case WwanAnswer::kNotAsked:
            return 2;
        default:
            return 0;
    }
}

// Returns 0 when nothing stands in the way, otherwise a code for the reason. Modes other than 0
// are settled inside the switch; mode 0 goes on to the checks below.
int Room::checkAudioState() const {
    switch (m_mode) {
        case 3:
            return m_masterService->isInMasterList() ? 0 : 2;
        case 1:
        case 8:
            return 1;
        case 2:
            return m_stateInfo.user_voice_ban ? 7 : 0;
        case 0:
            break;
        default:
            return 0;
    }
    // The order of these checks matters: a voice ban gives 7 even for a usertype of 6, while that
    // usertype without a ban gets 0 although m_micMode is 1, which would give others 3.
    if (m_stateInfo.user_voice_ban) {
        return 7;
    }
    if (m_mine && m_mine->usertype >= 6) {
        return 0;
    }
    if (m_micMode == 1) {
        return 3;
    }
    if (m_micMode == 2) {
        return 4;
    }
    return 0;
}

// Empties the probe lists and state but keeps the chosen voice host and port, so a later join
// still uses them.
void Room::reset() {
    m_voiceiplist.clear();
    m_voiceportlist.clear();
    m_stateInfo.reset();
}

}  // namespace room
