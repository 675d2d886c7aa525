#pragma once
// A headless client's talking through the talk panel, as a user's thumb does it: once the panel
// has prepared the engine, each spurt plays the talk file into the microphone and holds the talk
// button down, and lets go when the spurt ends. Prints "spurt <epoch-ms>" as each begins, with
// " video <ms>" for an anchor (the wall clock's milliseconds, 32 bits, as his video is stamped).
// An anchor keeps the button held between spurts, silent then, as a live anchor's open microphone.
// Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "kit/Changes.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "roomui/talk/VoiceController.h"

namespace app {

class HeadlessTalk {
public:
    struct Environment {
        platform::Loop& loop;
        std::ostream& out;
        const platform::WallClock& wallClock;
        // Plays the talk file into the microphone from its start (true), or stops it.
        std::function<void(bool play)> microphone;
        // The talk file's length: the one spurt when spurtSeconds is 0.
        platform::Millis fileLength{0};
        // Above 0: spurts of that many seconds with as long a pause between them, while a panel
        // shows; 0: the file once.
        int spurtSeconds = 0;
        bool anchor = false;
        // An anchor's engine, as he first presses the button of a panel: its capture is stamped with
        // the clock his video is stamped with.
        std::function<void()> stampCapture;
    };

    explicit HeadlessTalk(Environment environment);
    ~HeadlessTalk();
    HeadlessTalk(const HeadlessTalk&) = delete;
    HeadlessTalk& operator=(const HeadlessTalk&) = delete;

    // The talk panel host's two calls.
    void shown(const std::shared_ptr<roomui::VoiceController>& panel);
    void dismissed(const roomui::VoiceController& panel);
    // Stops the talking and closes the panel (the voice channel went, or the room).
    void close();
    // The panel while it shows.
    [[nodiscard]] std::shared_ptr<roomui::VoiceController> panel() const;

private:
    void panelChanged();
    void startSpurt();
    // Ends the spurt; the button stays held when `keepHeld` is set (an anchor between spurts).
    void endSpurt(bool keepHeld = false);

    Environment m_env;
    std::weak_ptr<roomui::VoiceController> m_panel;
    kit::Changes::Subscription m_panelChanges;
    // The panel that started the talking: a panel is ready again after each spurt.
    std::weak_ptr<roomui::VoiceController> m_readied;
    bool m_talkedOnce = false;
    bool m_talking = false;
};

}  // namespace app
