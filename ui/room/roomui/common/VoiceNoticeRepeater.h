#pragma once
// Speaking notices for the screens. The voice session tells another member's speaking once when it
// starts and once when it ends, sparing the main loop a post per packet; the free-speech panel
// lights a speaker's mark from the speaker's second notice on and puts it out a second after the
// last one. This relay stands between them and tells the screen again every half second while the
// member speaks.
//
// Other members' notices arrive on the main loop; the user's own arrive on the voice thread,
// already repeated by the session, and pass straight through. The target is guarded by its mutex;
// the repeats are timers of the main loop.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Loop.h"
#include "room/VoiceManager.h"

namespace roomui {

class VoiceNoticeRepeater final : public room::VoiceDelegate {
public:
    static constexpr platform::Millis kRepeat{500};

    // The loop outlives the relay.
    explicit VoiceNoticeRepeater(platform::Loop& mainLoop) : m_main(mainLoop) {}
    ~VoiceNoticeRepeater() override;
    VoiceNoticeRepeater(const VoiceNoticeRepeater&) = delete;
    VoiceNoticeRepeater& operator=(const VoiceNoticeRepeater&) = delete;

    // Main loop. A new target starts without the repeats of the old one.
    void setTarget(std::weak_ptr<room::VoiceDelegate> target);
    [[nodiscard]] bool hasTarget() const;

    void onVoiceUin(std::uint32_t uin) override;
    void onEOSUin(std::uint32_t uin) override;

private:
    [[nodiscard]] std::shared_ptr<room::VoiceDelegate> target() const;
    void repeat(std::uint32_t uin);

    platform::Loop& m_main;
    mutable std::mutex m_targetMutex;
    std::weak_ptr<room::VoiceDelegate> m_target;  // guarded by m_targetMutex
};

}  // namespace roomui
