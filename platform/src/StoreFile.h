#pragma once
// What the stores kept in one property-list file share (keychain, pasteboards, user defaults):
// a lock file beside the store that serialises every read-modify-write across threads and
// processes, and a read that tells "no file yet" from "file unreadable", so that a change never
// writes over items it could not read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FileWrite.h"
#include "platform/Plist.h"

namespace platform::detail {

// Holds an advisory lock (flock) on a lock file for its lifetime. The lock file is opened as every
// file of the home is written (openForWriting): whatever stands in its place that is no file it can
// open (a link, a folder, a FIFO, a file it may not open) is moved aside first.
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

// What stands in a store's place that no store can ever be kept in: a link (wherever it leads: a
// write through it would land out of the home), a folder, a FIFO, a socket, a device, or a file this
// process may not open. Nothing when the place is empty or holds a regular file it can open.
[[nodiscard]] std::optional<std::string> misplacedReason(const std::filesystem::path& place);

// The same for a folder's place: anything but a folder (a link, wherever it leads, a file, a FIFO).
[[nodiscard]] std::optional<std::string> misplacedFolderReason(const std::filesystem::path& place);

// Moves what misplacedReason() names aside (as moveAside() does), with a warning of the component
// naming the store, what stood there and where it went, so that the store can be made anew and
// nothing is lost. Answers whether the place is free now; nothing is moved, and false answered,
// when the place holds no such thing.
bool clearMisplaced(const std::filesystem::path& place, std::string_view component, std::string_view what);
// Moves what stands in the place aside for the reason given, with the same line.
bool moveAsideNamed(const std::filesystem::path& place, std::string_view reason, std::string_view component,
                    std::string_view what);

// Names a store in the lines about its file: the log component and what the file holds.
struct StoreName {
    std::string_view component;
    std::string_view what;
};

// The items of a store: none when there is no file yet, nor when a link or something else that no
// store can be stood in its place (moved aside, see clearMisplaced); any other failure (unreadable content,
// not a property list, not a dictionary, the disk) is reported so that the caller leaves the file as it is.
[[nodiscard]] Result<PlistDict, StorageError> readStore(const std::filesystem::path& file,
                                                        const StoreName& name);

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
