#pragma once
// The session's runtime folder ($XDG_RUNTIME_DIR), which Qt asks for and, missing, warns of on
// standard error at every start: a login without a session manager (a container, a shell over
// ssh) has none.

#include <optional>
#include <string>

namespace app {

// Sets $XDG_RUNTIME_DIR to the client's own runtime folder (made private to the user) when it is
// unset or empty; every client process does so before it reads a folder of its own, so that all of
// them agree on where the runtime files are. The folder set, or none when nothing was changed.
std::optional<std::string> provideRuntimeFolder();

}  // namespace app
