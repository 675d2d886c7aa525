// voicerooms: the client executable. Without --headless it opens its window on the start screen:
//
//   voicerooms --settings FILE
//
// and with it runs without screens:
//
//   voicerooms --headless --settings FILE --account A (--password-file F | --password-stdin | --password P)
//              [--picture-code C] [--seconds N]
//              [--room ID [--sub-room ID]] [--no-join] [--say TEXT] [--talk IN.wav [--spurts S]]
//              [--record OUT.wav] [--anchor] [--commands]
//
// signs in through the login library and the core login chain, lists the room categories and
// rooms, and stays connected (heartbeats) for N seconds. For those N seconds it joins a room (the
// one given, else the first listed; --sub-room joins that sub-room of it directly; --no-join stays
// in the hall) and uses it as the room screen does: room state, audio configuration, properties,
// voice, and in video rooms the live video. It plays what it hears on the sound card, or with
// --talk or --record on a real-time virtual device: --talk speaks the file once the voice channel is
// joined (with --spurts S: S seconds on, S seconds off, again and again), --record writes what it
// hears to the file as it comes (a few seconds behind, in the same memory however long), on the
// wall-clock time line that starts at "record-start".
// --say sends a chat line ("[微笑]" and the other face names in brackets become faces) once the
// room shows; --commands reads "say TEXT", "mic" (a mic-order room's queue button: a place in the
// order taken or given up), "cancel" (the room screen's cancel of a join that timed out) and "quit"
// lines from standard input. --anchor speaks as
// a video room's anchor (the engine keeps its capture times in step with the video).
//
// One line per event on standard output, in a fixed form (see HeadlessClient.h and HeadlessRoom.h):
//   login-result 0 -   category 2 音乐   joined 30001 30002 1   voice joined 127.0.0.1:40000
//   speaking 20001   chat 10002 text 你好 face 14 text hi   video picture 320x240   av-offset 35 120
//   room-left ExitRoomWithReconnectFail   session-end
// Files live under $VOICEROOMS_HOME when it is set. SIGINT, SIGTERM and SIGHUP end the session in
// order (the recording is written); a kick-out (the account signed in elsewhere) ends it with
// status 4.

#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "GuiClient.h"
#include "HeadlessClient.h"
#include "RuntimeFolder.h"
#include "client/ClientSettings.h"

namespace {

int usage(const std::string& problem) {
    std::cerr
        << "voicerooms: " << problem << "\n"
        << "usage: voicerooms --settings FILE\n"
           "       voicerooms --headless --settings FILE --account A (--password-file F | --password-stdin | "
           "--password P)\n"
           "         [--picture-code C] [--seconds N]\n"
           "         [--room ID [--sub-room ID]] [--no-join] [--say TEXT] [--talk IN.wav [--spurts S]]\n"
           "         [--record OUT.wav] [--anchor] [--commands]\n";
    return 2;
}

// A whole number from min to max, or none.
std::optional<long long> numberIn(const std::string& text, long long min, long long max) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < min || value > max) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first line of a password file of the user's own (no other user may read or write it).
std::optional<std::string> readPasswordFile(const std::string& file, std::string& error) {
    constexpr std::size_t kPasswordFileLimit = 4096;
    const auto bytes = platform::readPrivateFile(file, kPasswordFileLimit);
    if (!bytes.ok()) {
        error = file + ": " + std::string(platform::describe(bytes.error()));
        if (bytes.error() == platform::StorageError::NotPrivate) {
            error += " (a password file must be readable by its owner only: chmod 600)";
        }
        return std::nullopt;
    }
    std::string text(bytes.value().begin(), bytes.value().end());
    text = text.substr(0, text.find_first_of("\r\n"));
    return text;
}

// The settings file over the built-in values; none after saying why. The built-in values alone name
// no login server key, so without a file nobody could sign in.
std::optional<client::ClientSettings> loadSettings(const std::string& file) {
    if (file.empty()) {
        const auto missing = client::missingForSignIn(client::ClientSettings{});
        if (missing) {
            std::cerr << "voicerooms: no settings file (--settings FILE): " << *missing << "\n";
            return std::nullopt;
        }
        return client::ClientSettings{};
    }
    auto read = client::readClientSettings(file);
    if (!read.settings) {
        std::cerr << "voicerooms: " << read.error << "\n";
    }
    return std::move(read.settings);
}

}  // namespace

int main(int argc, char** argv) {
    (void)app::provideRuntimeFolder();
    app::HeadlessOptions options;
    std::string settingsFile;
    bool headless = false;
    bool passwordFromInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
            continue;
        }
        if (arg == "--password-stdin") {
            passwordFromInput = true;
            continue;
        }
        if (arg == "--no-join" || arg == "--anchor" || arg == "--commands") {
            (arg == "--no-join"  ? options.noJoin
             : arg == "--anchor" ? options.room.anchor
                                 : options.commands) = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage("missing value after " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--settings") {
            settingsFile = value;
        } else if (arg == "--account") {
            options.account = value;
        } else if (arg == "--password") {
            std::cerr << "voicerooms: warning: --password puts the password on the command line, where other "
                         "local users can read it (ps); use --password-file F or --password-stdin\n";
            options.password = value;
        } else if (arg == "--password-file") {
            std::string error;
            const auto password = readPasswordFile(value, error);
            if (!password) {
                return usage(error);
            }
            options.password = *password;
        } else if (arg == "--picture-code") {
            options.pictureCode = value;
        } else if (arg == "--seconds") {
            const auto seconds = numberIn(value, 0, 24 * 3600);
            if (!seconds) {
                return usage("--seconds takes a number from 0 to 86400");
            }
            options.seconds = static_cast<int>(*seconds);
        } else if (arg == "--room" || arg == "--sub-room") {
            const auto id = numberIn(value, 1, UINT32_MAX);
            if (!id) {
                return usage(arg + " takes a room id");
            }
            (arg == "--room" ? options.room.room : options.room.subRoom) = static_cast<std::uint32_t>(*id);
        } else if (arg == "--spurts") {
            const auto seconds = numberIn(value, 1, 3600);
            if (!seconds) {
                return usage("--spurts takes a number of seconds from 1");
            }
            options.room.spurtSeconds = static_cast<int>(*seconds);
        } else if (arg == "--say") {
            options.room.say = value;
        } else if (arg == "--talk") {
            options.talkFile = value;
        } else if (arg == "--record") {
            options.recordFile = value;
        } else {
            return usage("unknown argument " + arg);
        }
    }
    if (!headless) {
        if (!options.account.empty() || !options.password.empty() || passwordFromInput) {
            return usage("the window signs in on its own screens: --account and passwords need --headless");
        }
        const auto settings = loadSettings(settingsFile);
        if (!settings) {
            return 2;
        }
        std::signal(SIGPIPE, SIG_IGN);
        return app::runGuiClient(*settings, app::GuiOptions{}, argc, argv);
    }
    if (passwordFromInput) {
        // The first line of standard input; what follows it stays for --commands.
        std::getline(std::cin, options.password);
        if (!options.password.empty() && options.password.back() == '\r') {
            options.password.pop_back();
        }
    }
    if (options.account.empty() || options.password.empty()) {
        return usage("--account and a password (--password-file, --password-stdin or --password) are needed");
    }
    if (options.room.subRoom && !options.room.room) {
        return usage("--sub-room needs --room");
    }
    const auto settings = loadSettings(settingsFile);
    if (!settings) {
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return app::runHeadlessClient(*settings, options, std::cout);
}
