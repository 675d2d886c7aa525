#pragma once
// The client without screens: the platform services, the login library, the statistics library and
// the core, wired as the application wires them, driven from the command line.

#include <optional>
#include <ostream>
#include <string>

#include "ClientSettings.h"

namespace app {

struct HeadlessOptions {
    std::string account;
    std::string password;
    std::optional<std::string> pictureCode;
    // How long to stay connected after the login.
    int seconds = 0;
};

// Runs one session and prints its events to out, one line each:
//   login-result <code> <text>     picture-needed <bytes>     picture-sent <code>
//   channel-break <code>           channel-restore            session-end
// Answers 0 after a successful login, 1 after a refused one, 3 when no result came.
int runHeadless(const ClientSettings& settings, const HeadlessOptions& options, std::ostream& out);

}  // namespace app
