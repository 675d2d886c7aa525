/*
 * Keeps a dictionary of preferences in memory, backed by a plist file that other holders of the
 * same file lock may also change. Reads are answered from memory, while each change goes through
 * update and applyChange, which read the file again, edit that fresh copy and write it back. Every
 * public method takes m_mutex, and where the file lock is needed too it is taken second. The last
 * load failure is kept for loadError.
 */
#include "platform/UserDefaults.h"

#include <charconv>

#include "StoreFile.h"
#include "platform/Log.h"

namespace platform {

namespace {

constexpr detail::StoreName kPreferencesStore{"defaults", "preferences"};
constexpr std::string_view kLogComponent = "defaults";
}  // namespace

using detail::FileLock;

// Loads at once, and only a BadFormat or TooLarge failure can lead to the file being moved, and
// then only if the caller did not ask to keep it. Other errors say nothing about the content, so
// the file stays and loadError reports them.
UserDefaults::UserDefaults(std::filesystem::path file, DamagedFile damaged) : m_file(std::move(file)) {
    const auto loaded = reload();
    if (damaged == DamagedFile::Keep || loaded.ok() ||
        (loaded.error() != StorageError::BadFormat && loaded.error() != StorageError::TooLarge)) {
        return;
    }
    const auto moved = moveDamagedAside();
    if (moved.ok()) {
        log(LogLevel::warn, kLogComponent,
            "damaged preferences " + m_file.string() + " (" + std::string(describe(loaded.error())) +
                ") moved aside to " + moved.value().string() + "; starting empty");
    } else {
        log(LogLevel::error, kLogComponent,
            "damaged preferences " + m_file.string() +
                " not moved aside: " + std::string(describe(moved.error())));
    }
}

std::optional<StorageError> UserDefaults::loadError() const {
    std::lock_guard lock(m_mutex);
    return m_loadError;
}

// Memory is replaced only when the read succeeds; after a failure the earlier values are still
// served and m_loadError holds the reason.
Result<void, StorageError> UserDefaults::reload() {
    std::lock_guard lock(m_mutex);
    auto loaded = detail::readStore(m_file, kPreferencesStore);
    if (!loaded.ok()) {
        m_loadError = loaded.error();
        return fail(loaded.error());
    }
    m_loadError.reset();
    m_values = std::move(loaded.value());
    return {};
}

// Returns a copy, so the result stays valid after the lock is released and the dictionary changes.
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

// Converts whatever type is stored, with 0 for a missing key or an unconvertible value. A real
// loses its fraction, so 2.9 gives 2.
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
        // from_chars reads a leading number and leaves the variable alone on failure: "42px" gives
        // 42, while "px" or a number too big for 64 bits gives 0.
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
    // Values that are not booleans follow the integer rules, so the text "2" is true and a real
    // 0.5, cut to 0, is false.
    return integer(key) != 0;
}

// Callers must already hold m_mutex. Each outcome is passed to m_writeFailure, so successes and
// failures are both tracked in one place.
template <class Change>
Result<void, StorageError> UserDefaults::update(Change&& change) {
    auto changed = applyChange(std::forward<Change>(change));
    if (changed.ok()) {
        m_writeFailure.succeeded();
    } else {
        m_writeFailure.failed(m_file, describe(changed.error()));
    }
    return changed;
}

// The change callback edits the dictionary it is given and returns whether anything needs writing.
// It is called at most once, which lets set move its value into the dictionary.
template <class Change>
Result<void, StorageError> UserDefaults::applyChange(Change&& change) {
    if (auto made = makeFolders(m_file.parent_path()); !made.ok()) {
        return made;
    }
    FileLock fileLock(detail::lockFileOf(m_file), FileLock::Mode::Exclusive);
    if (!fileLock.held()) {
        return fail(StorageError::AccessDenied);
    }
    // Reading again under the exclusive lock keeps entries that another lock holder wrote since
    // the last load; writing m_values back instead would drop them.
    auto values = detail::readStore(m_file, kPreferencesStore);
    if (!values.ok()) {
        m_loadError = values.error();
        return fail(values.error());
    }
    // Nothing to write, but the fresh read still replaces the older values in memory.
    if (!change(values.value())) {
        m_values = std::move(values.value());
        return {};
    }
    // Memory is updated only after the write succeeds, so a failed write leaves the earlier values
    // in place.
    if (auto written = writePlist(m_file, PlistValue(values.value())); !written.ok()) {
        return written;
    }
    m_loadError.reset();
    m_values = std::move(values.value());
    return {};
}

Result<void, StorageError> UserDefaults::set(const std::string& key, PlistValue value) {
    if (!detail::isStorableText(key) || !detail::isStorable(value)) {
        return fail(StorageError::InvalidName);
    }
    std::lock_guard lock(m_mutex);
    return update([&](PlistDict& values) {
        values.insert_or_assign(key, std::move(value));
        return true;
    });
}

Result<void, StorageError> UserDefaults::remove(std::string_view key) {
    if (!detail::isStorableText(key)) {
        return fail(StorageError::InvalidName);
    }
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    // If the existence check itself fails, ec is set and the full update path runs, so the removal
    // is not taken as done.
    if (!std::filesystem::exists(m_file, ec) && !ec) {
        m_values.erase(std::string(key));
        return {};  // nothing stored, nothing to write
    }
    return update([&](PlistDict& values) {
        auto it = values.find(key);
        if (it == values.end()) {
            return false;
        }
        values.erase(it);
        return true;
    });
}

// The constructor calls this after reload has released m_mutex, as both take it themselves. Values
// and load error are cleared only once the file has really moved.
Result<std::filesystem::path, StorageError> UserDefaults::moveDamagedAside() {
    std::lock_guard lock(m_mutex);
    FileLock fileLock(detail::lockFileOf(m_file), FileLock::Mode::Exclusive);
    if (!fileLock.held()) {
        return fail(StorageError::AccessDenied);
    }
    auto moved = detail::moveAside(m_file);
    if (moved.ok()) {
        m_values.clear();
        m_loadError.reset();
    }
    return moved;
}

}  // namespace platform
