#pragma once
// What the stores kept in one property-list file share (keychain, pasteboards, user defaults):
// a lock file beside the store that serialises every read-modify-write across threads and
// processes, and a read that tells "no file yet" from "file unreadable", so that a change never
// writes over items it could not read.
#include <filesystem>
#include <string_view>

#include "FileWrite.h"
#include "platform/Plist.h"

namespace platform::detail {

// Holds an advisory lock (flock) on a lock file for its lifetime.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock(const std::filesystem::path& lockFile, Mode mode);
    [[nodiscard]] bool held() const { return m_held; }

private:
    Fd m_fd;  // closing it releases the lock
    bool m_held = false;
};

// The lock file that guards a store file: "<file>.lock" beside it.
[[nodiscard]] std::filesystem::path lockFileOf(const std::filesystem::path& file);

// The items of a store: none when there is no file yet; any other failure (unreadable, not a
// property list, not a dictionary) is reported so that the caller leaves the file as it is.
[[nodiscard]] Result<PlistDict, StorageError> readStore(const std::filesystem::path& file);

// Moves the file aside to "<name>.damaged-<unix time>" (with "-N" added when that exists), so that
// a store whose file cannot be read can start again without destroying what may be recovered.
// Answers the new path; NotFound when there is no file.
[[nodiscard]] Result<std::filesystem::path, StorageError> moveAside(const std::filesystem::path& file);

// Whether text can be kept in a property list as it is: UTF-8 without NUL (the list's writer
// would cut the text at a NUL, and its reader may refuse invalid UTF-8).
[[nodiscard]] bool isStorableText(std::string_view text);
// The same for every text and key inside a value.
[[nodiscard]] bool isStorable(const PlistValue& value);

}  // namespace platform::detail
