#pragma once
// The screen that answers a channel's questions (may it use the mobile network?) and shows its
// break-downs and restores, and the channels that ask it (the account session, the voice and the
// video managers). Every callback is optional: the defaults do nothing. Main loop only.

#include <chrono>
#include <optional>

#include "platform/Liveness.h"

namespace core {

// Break-down codes.
inline constexpr int kChannelAttemptsUsedUp = -1;  // on an unchanged network
inline constexpr int kChannelNetworkLost = -2;
inline constexpr int kChannelVoiceJoinFailed = -4;
inline constexpr int kChannelVerifyTimedOut = -6;

// Channel types a channel answers.
inline constexpr int kChannelTypeVoice = 1;
inline constexpr int kChannelTypeVideo = 2;

class ChannelAsker {
public:
    virtual ~ChannelAsker() = default;
    // The user refused the mobile network.
    virtual void onDenied() {}
    // The user allowed the mobile network.
    virtual void onContinue() {}
    // 1 voice, 2 video; 0 for an asker that is neither.
    virtual int channelType() { return 0; }
    // The asker's life, for an asker that may end while its question is open; none for one that
    // outlives the channel delegate.
    [[nodiscard]] virtual std::optional<platform::LivenessToken> askerLife() const { return std::nullopt; }
};

class ChannelDelegate {
public:
    virtual ~ChannelDelegate() = default;
    // Keeps the asker and shows one mobile-network question at a time.
    virtual void askChannelSupportWWAN(ChannelAsker& /*asker*/) {}
    virtual void channelBreakDown(int /*code*/) {}
    virtual void channelRestore() {}
    // The proxy link broke, or a new one could not be made; the next one is tried after retryIn
    // (zero: at once). Once per break and per failed attempt.
    virtual void channelDown(std::chrono::milliseconds /*retryIn*/) {}
    // A new proxy link is being made after a break; channelRestore follows once its session is
    // back.
    virtual void channelRetry() {}
};

}  // namespace core
