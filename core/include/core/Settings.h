#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Plist.h"
#include "platform/WriteFailureNote.h"

namespace core {

// The application-wide settings, Documents/config/rv.plist. Read once at launch, written back when
// the application leaves the foreground; keys the client does not know are kept and written back.
// Used on the main thread.
class Config {
public:
    static constexpr std::string_view kVideoNetworkMode = "video_network_mode";
    static constexpr std::string_view kAudioNetworkMode = "audio_network_mode";
    static constexpr std::string_view kLastTabIndex = "last_tab_index";

    explicit Config(std::filesystem::path documents);

    // The process's instance, made on first use with the documents folder of the environment's
    // data root.
    [[nodiscard]] static Config& sharedConfig();

    // False when the folder or the file is missing (the defaults, 0, stand); true otherwise, also
    // for a file that holds no readable dictionary. Runs once.
    bool load();
    // Writes the file when a value changed since the last save; true when nothing needed saving
    // or the write succeeded. A failure keeps the change for the next save.
    bool save();

    [[nodiscard]] std::int32_t video_network_mode() const { return m_videoNetworkMode; }
    [[nodiscard]] std::int32_t audio_network_mode() const { return m_audioNetworkMode; }
    [[nodiscard]] std::int32_t last_tab_index() const { return m_lastTabIndex; }
    void setVideo_network_mode(std::int32_t value) { change(m_videoNetworkMode, kVideoNetworkMode, value); }
    void setAudio_network_mode(std::int32_t value) { change(m_audioNetworkMode, kAudioNetworkMode, value); }
    void setLast_tab_index(std::int32_t value) { change(m_lastTabIndex, kLastTabIndex, value); }

    [[nodiscard]] const platform::PlistDict& configDictionary() const { return m_configs; }

private:
    void change(std::int32_t& field, std::string_view key, std::int32_t value);
    [[nodiscard]] std::filesystem::path folder() const { return m_documents / "config"; }

    std::filesystem::path m_documents;
    bool m_loaded = false;
    bool m_changed = false;
    std::int32_t m_videoNetworkMode = 0;
    std::int32_t m_audioNetworkMode = 0;
    std::int32_t m_lastTabIndex = 0;
    platform::PlistDict m_configs;
    platform::WriteFailureNote m_writeFailure{"settings"};
};

// The settings of one account, Documents/<account>/config.plist; every change writes the whole
// file. Used on the main thread.
class UserConfig {
public:
    // Makes the folder and an empty file when they are missing. An account text that is not a
    // number keeps the settings in memory only.
    UserConfig(const std::filesystem::path& documents, std::string_view account);

    [[nodiscard]] const std::filesystem::path& plistPath() const { return m_plistPath; }
    [[nodiscard]] std::optional<platform::PlistValue> getValue(std::string_view key) const;
    // Sets the key (nothing removes it) and writes the file; a failed write leaves the value in
    // memory for the session.
    void setValue(std::optional<platform::PlistValue> value, std::string_view key);
    [[nodiscard]] const platform::PlistDict& dictionary() const { return m_dictionary; }

private:
    std::filesystem::path m_plistPath;
    platform::PlistDict m_dictionary;
    platform::WriteFailureNote m_writeFailure{"settings"};
};

// The current time in whole seconds since 1970, the base of every stored time stamp.
namespace TimeUtil {
[[nodiscard]] std::uint32_t getCurrentTimeStamp(
    const platform::WallClock& clock = platform::systemWallClock());
[[nodiscard]] std::string getCurrentTimeStampString(
    const platform::WallClock& clock = platform::systemWallClock());
}  // namespace TimeUtil

}  // namespace core
