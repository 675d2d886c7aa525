#pragma once
// What the mic-order panel tells its action bar. Plain C++, main loop only.

#include <cstdint>

namespace roomui {

// What the mic-order panel tells its action bar about the user's place in the order.
class MicStatusDelegate {
public:
    virtual ~MicStatusDelegate() = default;
    // Position 0 holds the mic; turnTime is the wait in seconds, leftTime the seconds of the turn.
    virtual void onTimeChanged(std::int32_t /*position*/, std::int32_t /*turnTime*/,
                               std::int32_t /*leftTime*/) {}
    virtual void onVoiceEnd(bool /*othersRemain*/) {}
    virtual void onMicOrderChanged(bool /*changed*/) {}
    // False: an administrator took control of the mic.
    virtual void onMicInCharge(bool /*free*/) {}
    virtual void onCurrentMicChanged(std::uint32_t /*uin*/) {}
};

}  // namespace roomui
