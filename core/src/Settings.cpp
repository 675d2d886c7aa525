/*
 * Keeps settings in property list files: one shared set for the application, with three integers
 * mirrored in fields, and one dictionary for each account. The shared set is read once by load(),
 * altered through change(), which marks it as changed, and written by save(). The account set is
 * read in its constructor and written on every setValue(). Each class keeps its whole dictionary
 * in memory and writes all of it each time, so entries it does not know are carried along.
 */
#include "core/Settings.h"

#include <cmath>

#include "core/AccountFolder.h"
#include "platform/DataRoot.h"
#include "platform/Files.h"

namespace core {

namespace {

// The integer a stored value stands for: numbers and booleans as such, a text by its leading
// decimal number; anything else 0.
std::int32_t integerOf(const platform::PlistValue* value) {
    if (value == nullptr) {
        return 0;
    }
    // Only the low 32 bits are kept: a stored 4294967297 reads 1.
    if (const auto* integer = value->as<std::int64_t>()) {
        return static_cast<std::int32_t>(*integer);
    }
    // Casting a double the target cannot hold is undefined, so NaN, infinities and magnitudes of
    // 2147483648 or more give 0. A stored -3.9 gives -3.
    if (const auto* real = value->as<double>()) {
        return std::isfinite(*real) && std::fabs(*real) < 2147483648.0 ? static_cast<std::int32_t>(*real) : 0;
    }
    if (const auto* boolean = value->as<bool>()) {
        return *boolean ? 1 : 0;
    }
    if (const auto* text = value->as<std::string>()) {
        std::size_t at = 0;
        while (at < text->size() && (*text)[at] == ' ') {
            ++at;
        }
        const bool negative = at < text->size() && (*text)[at] == '-';
        if (at < text->size() && ((*text)[at] == '-' || (*text)[at] == '+')) {
            ++at;
        }
        std::int64_t number = 0;
        // Stops at the first character that is no digit, so "  -12abc" gives -12. The bound on
        // number ends the loop before the 64-bit product could overflow, however long the text is.
        while (at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9' && number < 2147483648LL) {
            number = number * 10 + ((*text)[at] - '0');
            ++at;
        }
        return static_cast<std::int32_t>(negative ? -number : number);
    }
    return 0;
}

// The answer points into the dictionary itself, so use it before the dictionary changes. A null
// pointer means the key is absent.
const platform::PlistValue* find(const platform::PlistDict& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found != dict.end() ? &found->second : nullptr;
}

}  // namespace

Config::Config(std::filesystem::path documents) : m_documents(std::move(documents)) {}

Config& Config::sharedConfig() {
    // Made once, the first caller's thread doing it while others wait.
    static Config instance(platform::DataRoot::fromEnvironment().documents());
    return instance;
}

bool Config::load() {
    if (m_loaded) {
        return true;
    }
    // Set before the read, so the disk is tried once: a second call answers true even where the
    // first answered false. It also lets save() write from here on.
    m_loaded = true;
    const auto file = folder() / "rv.plist";
    // Read by the rules its save keeps: a folder or a file behind a link is no settings of ours; it
    // is moved aside and the defaults stand, as on a first launch.
    auto read = platform::readPlistStore(file, "settings", "application settings");
    // Looked at after the read, which may have moved a bad file aside. symlink_status judges a
    // link itself and not its target. With no regular file there, the defaults go into the
    // dictionary so that the first save writes all three keys.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
        m_configs.insert_or_assign(std::string(kVideoNetworkMode), platform::PlistValue(m_videoNetworkMode));
        m_configs.insert_or_assign(std::string(kAudioNetworkMode), platform::PlistValue(m_audioNetworkMode));
        m_configs.insert_or_assign(std::string(kLastTabIndex), platform::PlistValue(m_lastTabIndex));
        return false;
    }
    if (read.ok()) {
        for (auto& [key, value] : read.value()) {
            m_configs.insert_or_assign(key, std::move(value));
        }
    }
    // The fields are taken from the merged dictionary, and a key it lacks sets its field to 0.
    m_videoNetworkMode = integerOf(find(m_configs, kVideoNetworkMode));
    m_audioNetworkMode = integerOf(find(m_configs, kAudioNetworkMode));
    m_lastTabIndex = integerOf(find(m_configs, kLastTabIndex));
    return true;
}

// Nothing to write counts as success. Before load() nothing is written either, so a file not yet
// read is not replaced. After a failure m_changed stays set, and the next call tries again.
bool Config::save() {
    if (!m_changed || !m_loaded) {
        return true;
    }
    const auto file = folder() / "rv.plist";
    auto written = platform::makeFolders(folder());
    if (written.ok()) {
        written = platform::writePlist(file, platform::PlistValue(m_configs));
    }
    if (!written.ok()) {
        m_writeFailure.failed(file, platform::describe(written.error()));
        return false;
    }
    m_writeFailure.succeeded();
    m_changed = false;
    return true;
}

// Field and dictionary must move together, so the key has to be the one that belongs to the field.
// An equal value leaves m_changed alone and costs no write.
void Config::change(std::int32_t& field, std::string_view key, std::int32_t value) {
    if (field == value) {
        return;
    }
    field = value;
    m_configs.insert_or_assign(std::string(key), platform::PlistValue(value));
    m_changed = true;
}

UserConfig::UserConfig(const std::filesystem::path& documents, std::string_view account) {
    const auto folder = accountFolder(documents, account);
    // Without a folder m_plistPath stays empty, and the object then works in memory only:
    // setValue() sees the empty path and skips the write.
    if (!folder || !platform::makeFolders(*folder).ok()) {
        return;
    }
    m_plistPath = *folder / "config.plist";
    // Read as every store of the home is: what no settings file can be is moved aside, named, and
    // the file made anew rather than being refused on every login.
    auto read = platform::readPlistStore(m_plistPath, "settings", "account settings");
    if (read.ok()) {
        m_dictionary = std::move(read).value();
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_plistPath, error))) {
        (void)platform::writeFileAtomically(m_plistPath, {});
    }
}

std::optional<platform::PlistValue> UserConfig::getValue(std::string_view key) const {
    const auto* value = find(m_dictionary, key);
    return value != nullptr ? std::optional<platform::PlistValue>(*value) : std::nullopt;
}

// No value means the key is removed. A failed write does not undo the change in memory, so the
// next successful write carries it too.
void UserConfig::setValue(std::optional<platform::PlistValue> value, std::string_view key) {
    if (value) {
        m_dictionary.insert_or_assign(std::string(key), std::move(*value));
    } else if (const auto found = m_dictionary.find(key); found != m_dictionary.end()) {
        m_dictionary.erase(found);
    }
    if (m_plistPath.empty()) {
        return;
    }
    if (auto written = platform::writePlist(m_plistPath, platform::PlistValue(m_dictionary)); !written.ok()) {
        m_writeFailure.failed(m_plistPath, platform::describe(written.error()));
    } else {
        m_writeFailure.succeeded();
    }
}

namespace TimeUtil {

std::uint32_t getCurrentTimeStamp(const platform::WallClock& clock) {
    return static_cast<std::uint32_t>(clock.unixSeconds());
}

std::string getCurrentTimeStampString(const platform::WallClock& clock) {
    return std::to_string(static_cast<std::uint64_t>(getCurrentTimeStamp(clock)));
}

}  // namespace TimeUtil

}  // namespace core
