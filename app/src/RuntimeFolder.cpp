#include "RuntimeFolder.h"

#include <cstdlib>

#include "platform/DataRoot.h"
#include "platform/Files.h"

namespace app {

std::optional<std::string> provideRuntimeFolder() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set != nullptr && *set != '\0') {
        return std::nullopt;
    }
    // Under $VOICEROOMS_HOME its own run folder, else /tmp/voicerooms-<uid>: a folder of another
    // user there is refused, and Qt's own fallback stays.
    const auto folder = platform::DataRoot::fromEnvironment().runtime();
    if (!platform::makePrivateFolder(folder).ok()) {
        return std::nullopt;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder.string();
}

}  // namespace app
