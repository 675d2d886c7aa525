#include "platform/UserDefaults.h"

#include <charconv>

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
    if (auto loaded = readPlistDict(m_file); loaded.ok()) {
        m_values = std::move(loaded.value());
    }
}

std::optional<PlistValue> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto found = value(key);
    if (found) {
        if (const auto* text = found->as<std::string>()) {
            return *text;
        }
    }
    return std::nullopt;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    auto found = value(key);
    if (!found) {
        return 0;
    }
    if (const auto* number = found->as<std::int64_t>()) {
        return *number;
    }
    if (const auto* real = found->as<double>()) {
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* flag = found->as<bool>()) {
        return *flag ? 1 : 0;
    }
    if (const auto* text = found->as<std::string>()) {
        std::int64_t number = 0;
        std::from_chars(text->data(), text->data() + text->size(), number);
        return number;
    }
    return 0;
}

bool UserDefaults::boolean(std::string_view key) const {
    auto found = value(key);
    if (found) {
        if (const auto* flag = found->as<bool>()) {
            return *flag;
        }
    }
    return integer(key) != 0;
}

Result<void, StorageError> UserDefaults::set(const std::string& key, PlistValue value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(key, std::move(value));
    return save();
}

Result<void, StorageError> UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return {};
    }
    m_values.erase(it);
    return save();
}

Result<void, StorageError> UserDefaults::save() const {
    if (auto made = makeFolders(m_file.parent_path()); !made.ok()) {
        return made;
    }
    return writePlist(m_file, PlistValue(m_values));
}

}  // namespace platform
