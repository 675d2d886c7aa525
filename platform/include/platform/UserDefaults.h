#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Plist.h"

namespace platform {

// Small settings kept in one property-list file, read once and written through on every change,
// so that nothing set is lost by a crash. Usable from any thread.
class UserDefaults {
public:
    // A missing or unreadable file starts empty; the first change writes it.
    explicit UserDefaults(std::filesystem::path file);

    [[nodiscard]] std::optional<PlistValue> value(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    // An integer, a real (cut), a boolean or a decimal text; 0 for anything else or nothing.
    [[nodiscard]] std::int64_t integer(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;

    [[nodiscard]] Result<void, StorageError> set(const std::string& key, PlistValue value);
    [[nodiscard]] Result<void, StorageError> remove(std::string_view key);

private:
    [[nodiscard]] Result<void, StorageError> save() const;

    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    PlistDict m_values;  // guarded by m_mutex
};

}  // namespace platform
