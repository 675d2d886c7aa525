#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace platform {

// Where the client keeps its files. The application's own home holds the Documents and Library
// folders; caches may be thrown away by the user; the keychain stand-in lives apart from the home;
// the runtime folder holds what applications of the same user share while the session lasts.
//
// By default: home under $XDG_DATA_HOME (~/.local/share)/voicerooms, caches under
// $XDG_CACHE_HOME (~/.cache)/voicerooms, the keychain under $XDG_DATA_HOME/voicerooms-keychain
// and the runtime folder under $XDG_RUNTIME_DIR (else /tmp/voicerooms-<uid>). $VOICEROOMS_HOME
// puts all of them below one folder instead, as at() does for tests.
class DataRoot {
public:
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    [[nodiscard]] static DataRoot fromEnvironment();
    [[nodiscard]] static DataRoot fromEnvironment(const Environment& environment);
    [[nodiscard]] static DataRoot at(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& home() const { return m_home; }
    [[nodiscard]] std::filesystem::path documents() const { return m_home / "Documents"; }
    [[nodiscard]] std::filesystem::path library() const { return m_home / "Library"; }
    [[nodiscard]] const std::filesystem::path& caches() const { return m_caches; }
    [[nodiscard]] const std::filesystem::path& keychain() const { return m_keychain; }
    [[nodiscard]] const std::filesystem::path& runtime() const { return m_runtime; }

    // Makes the home's folders and the caches folder, and names the roots below which every folder
    // is the client's own (addHomeRoot): the one folder given to at() or by $VOICEROOMS_HOME, else
    // the home, the caches, the keychain and the runtime folders each.
    [[nodiscard]] Result<void, StorageError> create() const;

private:
    std::vector<std::filesystem::path> m_roots;
    std::filesystem::path m_home;
    std::filesystem::path m_caches;
    std::filesystem::path m_keychain;
    std::filesystem::path m_runtime;
};

}  // namespace platform
