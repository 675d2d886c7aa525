/*
 * Works out which folders the program keeps its files in, and makes them. Environment variables
 * become four paths, placed either below one given root or along the XDG layout. The tops of these
 * paths are remembered, so that create() can register them as home roots before it makes folders
 * below them.
 */
#include "platform/DataRoot.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {
constexpr const char* kName = "voicerooms";
}

DataRoot DataRoot::fromEnvironment() {
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

DataRoot DataRoot::fromEnvironment(const Environment& environment) {
    // Relative values are ignored, as the XDG rules ask: they would depend on the working folder.
    auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
        auto value = environment(name);
        if (!value || value->empty() || (*value)[0] != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(*value);
    };
    if (auto root = absolute("VOICEROOMS_HOME")) {
        return at(*root);
    }
    const std::filesystem::path home = absolute("HOME").value_or("/tmp");
    const auto data = absolute("XDG_DATA_HOME").value_or(home / ".local" / "share");
    const auto cache = absolute("XDG_CACHE_HOME").value_or(home / ".cache");
    // The fallback lies in the shared /tmp, so it carries the user id to keep users apart: user
    // 1000 gets /tmp/voicerooms-1000. That name is already complete, so the program's name is
    // appended further down only when XDG_RUNTIME_DIR is usable.
    const auto runtime =
        absolute("XDG_RUNTIME_DIR").value_or("/tmp/" + std::string(kName) + "-" + std::to_string(::getuid()));
    DataRoot root;
    root.m_home = data / kName;
    root.m_caches = cache / kName;
    root.m_keychain = data / (std::string(kName) + "-keychain");
    root.m_runtime = absolute("XDG_RUNTIME_DIR") ? runtime / kName : runtime;
    root.m_roots = {root.m_home, root.m_caches, root.m_keychain, root.m_runtime};
    return root;
}

DataRoot DataRoot::at(const std::filesystem::path& root) {
    DataRoot result;
    result.m_home = root / "home";
    result.m_caches = root / "caches";
    result.m_keychain = root / "keychain";
    result.m_runtime = root / "run";
    result.m_roots = {root};
    return result;
}

// The first folder that cannot be made ends the work, and its error is returned; folders made
// before it stay.
Result<void, StorageError> DataRoot::create() const {
    for (const auto& root : m_roots) {
        addHomeRoot(root);
    }
    for (const auto& folder : {documents(), library(), m_caches}) {
        if (auto made = makeFolders(folder); !made.ok()) {
            return made;
        }
    }
    return {};
}

}  // namespace platform
