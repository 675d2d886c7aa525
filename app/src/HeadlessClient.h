#pragma once
// The client without screens: the platform services, the login library, the statistics library and
// the core, wired as the application wires them, driven from the command line.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "HeadlessAudio.h"
#include "HeadlessRoom.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "platform/ThreadLoop.h"

namespace app {

struct HeadlessOptions {
    std::string account;
    std::string password;
    std::optional<std::string> pictureCode;
    // How long to stay connected after the login; a room is joined only when it is above 0.
    int seconds = 0;
    // Stay in the hall: no room is joined.
    bool noJoin = false;
    HeadlessRoomOptions room;
    // Sound: the file talked through the engine and where what was heard is written. Either one
    // puts the engine on the real-time virtual device; without both it plays on the sound card.
    std::string talkFile;
    std::string recordFile;
    // Read commands from standard input, one a line: "say TEXT", "mic" (the mic-order panel's
    // button), "quit".
    bool commands = false;
};

// The exit status of a session whose account was signed in elsewhere (the kick-out).
inline constexpr int kKickedOutStatus = 4;

// Runs one session and prints its events to out, one line each:
//   login-result <code> <text>     picture-needed <bytes>     picture-sent <code>
//   channel-down <ms>              channel-retry              channel-restore
//   channel-break <code>           session-end
//   record-start <epoch-ms>        recorded <file>
//   record-dropped <ms>            (sound that came after its place had gone to the file: silence
//                                  there; before "recorded")
// the hall's lists (category, recommended, own-room lines and their ends, lists-done, or
// lists-timeout when a list never answered, lists-failed <reason> when the channel gave up on
// them), the hall's kicked-out line (HeadlessHall.h), and in a room the lines of HeadlessRoom.h.
// Answers 0 after a successful login, 1 after a refused one, 3 when no result came, kKickedOutStatus
// when the account was signed in elsewhere meanwhile. SIGINT, SIGTERM and SIGHUP end it in order,
// as requestStop does. The services run on mainLoop; audio, when given, is the device the services'
// engines play on.
int runHeadless(client::ClientServices& services, platform::MainLoop& mainLoop,
                const HeadlessOptions& options, std::shared_ptr<HeadlessAudio> audio, std::ostream& out);

// Asks the running session to end as SIGTERM does: from any thread, a signal handler's included.
void requestStop();

// The whole headless client: the main loop, the sound device the options ask for, the client's
// services from the settings, and the session above; 2 when the sound device cannot be made.
int runHeadlessClient(const client::ClientSettings& settings, const HeadlessOptions& options,
                      std::ostream& out);

}  // namespace app
