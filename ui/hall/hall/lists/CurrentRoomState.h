#pragma once

namespace hall {

// The list tabs' current-room button (with its speaking mark) and floating panel, which the room
// screens supply. Main loop only.
class CurrentRoomState {
public:
    virtual ~CurrentRoomState() = default;
    // Installs the button while the session is in a room; otherwise removes the button and the panel.
    virtual void viewWillAppear() = 0;
    virtual void toggle() = 0;
    virtual void hideActive() = 0;
    virtual void stopVoiceStatus() = 0;
};

}  // namespace hall
