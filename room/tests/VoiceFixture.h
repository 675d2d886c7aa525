#pragma once
// A voice channel on a manual loop and a fake voice server, both on loopback, sharing key K.

#include <gtest/gtest.h>

#include <vector>

#include "core/ServerDelegate.h"
#include "login/MemSig.h"
#include "peers/VoicePeer.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "room/VoiceServer.h"

namespace roomtest {

inline constexpr peers::VoiceKey kKey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
inline constexpr std::uint32_t kUin = 10001;
inline constexpr std::uint32_t kSubRoom = 2000;

inline login::MemSig stSig(const peers::VoiceKey& key = kKey) {
    login::MemSig sig;
    sig.sigName = "ST";
    sig.sig = std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44};
    sig.sigKey = std::vector<std::uint8_t>(key.begin(), key.end());
    return sig;
}

struct Consumer : core::ServerDelegate {
    bool wants = true;
    std::vector<core::Message> got;
    // Whether each one was read where it lay in its datagram.
    std::vector<bool> inPlace;
    bool interested(std::uint32_t command) override { return wants && command == 388; }
    bool onReceviceData(core::Message& message) override {
        got.push_back(message);
        inPlace.push_back(false);
        return true;
    }
    bool onReceiveDataInPlace(const core::MessageView& message) override {
        got.push_back(message.toMessage());
        inPlace.push_back(true);
        return true;
    }
};

}  // namespace roomtest
