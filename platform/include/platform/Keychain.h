#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace platform {

// One generic-password item. The fields are secrets or close to them: nothing of ours prints or
// logs them.
struct GenericPassword {
    std::vector<std::uint8_t> account;
    std::vector<std::uint8_t> data;
    std::string label;
    std::string description;
    friend bool operator==(const GenericPassword&, const GenericPassword&) = default;
};

// A stand-in for the system keychain: generic-password items, found by identifier and access
// group, in one file only its user can read (0600) inside a folder only its user can enter (0700).
// Every change re-reads the file under a lock file beside it, so that keychains in several threads
// or processes lose nothing of each other's. A file that cannot be read or parsed is never
// written over: changes fail until moveDamagedAside() is called. Usable from any thread.
class Keychain {
public:
    explicit Keychain(std::filesystem::path folder);

    // Nothing when the item does not exist or the file cannot be read; lookup() tells them apart.
    [[nodiscard]] std::optional<GenericPassword> find(const std::string& identifier,
                                                      const std::string& accessGroup = {}) const;
    [[nodiscard]] Result<std::optional<GenericPassword>, StorageError> lookup(
        const std::string& identifier, const std::string& accessGroup = {}) const;
    // Adds the item or replaces the one with the same identifier and access group.
    [[nodiscard]] Result<void, StorageError> store(const std::string& identifier,
                                                   const std::string& accessGroup,
                                                   const GenericPassword& item);
    [[nodiscard]] Result<void, StorageError> remove(const std::string& identifier,
                                                    const std::string& accessGroup = {});

    // Moves an unreadable file aside ("items.plist.damaged-<time>") so that the keychain starts
    // empty; answers where it went.
    [[nodiscard]] Result<std::filesystem::path, StorageError> moveDamagedAside();

    [[nodiscard]] std::filesystem::path file() const { return m_folder / "items.plist"; }

private:
    const std::filesystem::path m_folder;
    mutable std::mutex
        m_mutex;  // serialises this object's reads and changes; the lock file serialises the rest
};

}  // namespace platform
