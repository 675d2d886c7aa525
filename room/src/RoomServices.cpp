/*
 * Keeps the mic's and the host list's current state and passes changes on. The mic service stores
 * each new value and then tells its delegates. The host service listens on the room channel
 * between attachServer and unattachServer, and works out from host broadcasts, single or bundled,
 * whether its own user is a host.
 */
#include "room/RoomServices.h"

#include "RoomWire.h"
#include "room/RoomChannel.h"

namespace room {

void MicService::onHeart(std::uint32_t /*uin*/, std::int32_t count) {
    m_currentMicHeartNum = count;
    delegates().dispatchEvent([&](MicDelegateEx& listener) { listener.onHeartNum(m_currentMicHeartNum); });
}

void MicService::changeControl(std::int32_t flag) {
    m_isUnderControl = flag != 0;
    delegates().dispatchEvent([&](MicDelegateEx& listener) { listener.onMicControl(m_isUnderControl); });
}

void MicService::changeBan(std::int32_t flag) {
    m_isBanMic = flag != 0;
    delegates().dispatchEvent([&](MicDelegateEx& listener) { listener.onMicBan(m_isBanMic); });
}

MasterService::~MasterService() {
    // The channel was given a raw pointer to this object, so it must be taken back before the
    // object goes.
    unattachServer();
}

void MasterService::attachServer() {
    m_channel.registDelegate(this);
    m_attached = true;
}

void MasterService::unattachServer() {
    // The guard lets the destructor follow an explicit detach without unregistering twice.
    if (m_attached) {
        m_channel.unregistDelegate(this);
        m_attached = false;
    }
}

bool MasterService::onReceviceData(core::Message& message) {
    if (message.command == 390) {
        return onMasterBroadcast(message);
    }
    if (message.command == 403) {
        return onMultiBroadcast(message);
    }
    return false;
}

bool MasterService::onMasterBroadcast(const core::Message& message) {
    if (message.subcmd != kHostAdded && message.subcmd != kHostRemoved) {
        return false;
    }
    wire::Reader in(message.payload);
    in.u32();
    const std::uint16_t count = in.u16();
    bool forUser = false;
    for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t uin = in.u32();
        const std::uint8_t n = in.u8();
        for (std::uint8_t k = 0; k < n && in.ok(); ++k) {
            // Items are skipped to reach the next uin.
            in.u8();
            in.wlen();
        }
        forUser = forUser || uin == m_ownUin;
    }
    if (!in.ok()) {
        // The host state is left as it was when the list is cut short.
        return true;  // dropped whole
    }
    if (forUser || count == 1) {
        m_inMasterList = message.subcmd == kHostAdded;
    }
    return true;
}

bool MasterService::onMultiBroadcast(const core::Message& message) {
    if (message.subcmd != 42) {
        return false;
    }
    const auto items = wire::unpackMultiBroadcast(message.payload);
    if (!items) {
        return true;
    }
    bool consumed = true;
    for (const core::Message& item : *items) {
        // The call stands first so that && cannot skip it: after one item returns false, the later
        // ones are still handled.
        consumed = onMasterBroadcast(item) && consumed;
    }
    return consumed;
}

}  // namespace room
