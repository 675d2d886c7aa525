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
// Usable from any thread.
class Keychain {
public:
    explicit Keychain(std::filesystem::path folder);

    [[nodiscard]] std::optional<GenericPassword> find(const std::string& identifier,
                                                      const std::string& accessGroup = {}) const;
    // Adds the item or replaces the one with the same identifier and access group.
    [[nodiscard]] Result<void, StorageError> store(const std::string& identifier,
                                                   const std::string& accessGroup,
                                                   const GenericPassword& item);
    [[nodiscard]] Result<void, StorageError> remove(const std::string& identifier,
                                                    const std::string& accessGroup = {});

    [[nodiscard]] std::filesystem::path file() const { return m_folder / "items.plist"; }

private:
    const std::filesystem::path m_folder;
    mutable std::mutex m_mutex;  // serialises this process's reads and writes of the file
};

}  // namespace platform
