// voicerooms: the client executable. The screens come later; today it runs headless:
//
//   voicerooms --headless --settings FILE --account A --password P [--picture-code C] [--seconds N]
//
// signs in through the login library and the core login chain, prints one line per event, and
// stays connected (heartbeats) for N seconds. Files live under $VOICEROOMS_HOME when it is set.

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "ClientSettings.h"
#include "HeadlessClient.h"

namespace {

int usage(const std::string& problem) {
    std::cerr << "voicerooms: " << problem << "\n"
              << "usage: voicerooms --headless --settings FILE --account A --password P "
                 "[--picture-code C] [--seconds N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    app::HeadlessOptions options;
    std::string settingsFile;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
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
            options.password = value;
        } else if (arg == "--picture-code") {
            options.pictureCode = value;
        } else if (arg == "--seconds") {
            try {
                options.seconds = std::stoi(value);
            } catch (const std::exception&) {
                return usage("--seconds takes a number");
            }
            if (options.seconds < 0) {
                return usage("--seconds takes a number from 0");
            }
        } else {
            return usage("unknown argument " + arg);
        }
    }
    if (!headless) {
        return usage("only --headless runs in this build (the screens come later)");
    }
    if (options.account.empty() || options.password.empty()) {
        return usage("--account and --password are needed");
    }
    app::ClientSettings settings;
    if (!settingsFile.empty()) {
        auto read = app::readClientSettings(settingsFile);
        if (!read.settings) {
            std::cerr << "voicerooms: " << read.error << "\n";
            return 2;
        }
        settings = std::move(*read.settings);
    }
    std::signal(SIGPIPE, SIG_IGN);
    return app::runHeadless(settings, options, std::cout);
}
