#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace platform {

enum class StorageError : int {
    NotFound = 1,
    AccessDenied = 2,
    NoSpace = 3,
    Io = 4,
    // The bytes are not what the reader expects (not a property list, not a dictionary).
    BadFormat = 5,
    // A name that cannot be stored: empty where a name is needed, too long for a file name, or
    // text that is not UTF-8 or holds a NUL.
    InvalidName = 6,
    // Not a regular file (a folder, a FIFO, a device), or larger than the reader takes.
    NotAFile = 7,
    TooLarge = 8,
    // A secret's file that another user may read or write, or that belongs to another user.
    NotPrivate = 9,
};

[[nodiscard]] std::string_view describe(StorageError error);

// What a store does with a file whose content cannot be its own (bytes that are not its format, or
// more than it ever writes): Keep leaves it and its changes fail until the owner moves it aside;
// MoveAside moves it aside ("<file>.damaged-<time>", with a line naming both) and starts anew.
enum class DamagedFile { Keep, MoveAside };

// A kind of file the client keeps (platform/HomeFiles.h lists them): its name, for the line that
// refuses one, and the most bytes a sound one holds.
struct FileKind {
    std::string_view name;
    std::size_t limit;
};

// Reads a file of the client's home or caches, which anyone with the user's rights (another
// program, a damaged disk) may have put there. Only a regular file of at most the kind's limit is
// read; a FIFO (opened without waiting for a writer), a device, a folder or a larger file is
// refused before it is read whole, and a line names the file and why. A missing file is no fault
// and says nothing. Any thread.
[[nodiscard]] Result<std::vector<std::uint8_t>, StorageError> readFile(const std::filesystem::path& path,
                                                                       const FileKind& kind);

// Reads a regular file of at most limit bytes: anything else (a FIFO, which would block, a device
// that never ends, a folder) or a larger file is refused without reading it whole. Says nothing:
// the caller tells the user.
[[nodiscard]] Result<std::vector<std::uint8_t>, StorageError> readRegularFile(
    const std::filesystem::path& path, std::size_t limit);
// The same for a file that holds a secret: it must be this user's and closed to everyone else
// (mode 0600 or narrower), else it is refused with NotPrivate before a byte is read.
[[nodiscard]] Result<std::vector<std::uint8_t>, StorageError> readPrivateFile(
    const std::filesystem::path& path, std::size_t limit);

// When the file was last modified, in whole seconds since 1970; nothing when it is missing or its
// attributes cannot be read.
[[nodiscard]] std::optional<std::int64_t> modificationTime(const std::filesystem::path& path);

// Whether a write waits for the disk. Unflushed suits files that can be fetched again (caches): a
// reader never sees a torn file, but a power cut may leave an empty or an older one, which such a
// reader must tell from a good one; the flushes cost milliseconds a file.
enum class FileDurability { Flushed, Unflushed };

// Replaces the file as a whole: a crash at any moment leaves either the old content or the new,
// never a mix. The bytes go to a temporary file in the same folder, are flushed to the disk, and
// the temporary file is renamed over the target; the folder is flushed too (neither flush when
// Unflushed). What stands in the target's place that is no file to write (a link, a folder, a FIFO,
// a file this user may not read) is first moved aside to "<file>.damaged-<time>", with a line naming
// both, as openForWriting does: a link is replaced, never written through.
[[nodiscard]] Result<void, StorageError> writeFileAtomically(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode = 0644,
    FileDurability durability = FileDurability::Flushed);

// A file of the home opened for writing; closed when it goes.
class WritableFile {
public:
    WritableFile() = default;
    explicit WritableFile(int fd) : m_fd(fd) {}
    ~WritableFile();
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    // Hands the descriptor over: the caller closes it.
    [[nodiscard]] int release();

private:
    int m_fd = -1;
};

// How a file of the home is written once opened: at its end (a log) or where the writer chooses,
// its content kept (a lock file, a report prepared ahead).
enum class WriteMode { Append, InPlace };

// Names a file in the lines about its place: the log component and what the file holds.
struct PlaceName {
    std::string_view component;
    std::string_view what;
};

// The one way the client opens a file of its home for writing (logs, locks, the crash report; the
// atomic writes and the databases clear their place by the same rule). It never follows a link and
// never waits: whatever stands in the file's place that is no regular file this user may read and
// write (a link, wherever it leads, a folder, a FIFO, a socket, a device, a file it may not open) is
// moved aside to "<file>.damaged-<time>", with a line naming what stood there and where it went, and
// the file is made anew with the mode. Nothing outside the home is written through it. Opened for
// reading too, so that a file this user may not read back counts as one it may not open.
[[nodiscard]] Result<WritableFile, StorageError> openForWriting(const std::filesystem::path& path,
                                                                WriteMode how, mode_t mode,
                                                                const PlaceName& name);

// Names a folder the client keeps its files below (DataRoot::create names the home's). The folder
// and the path to it are the user's choice and are taken as they are, links included; no folder
// below it is ever taken through a link. makeFolders makes the folders below it one at a time, each
// opened without following a link, and the writes of the home and the reads of its stores open
// their folder the same way: whatever stands in a folder's place that is no folder (a link, wherever
// it leads, a file, a FIFO) is moved aside to "<folder>.damaged-<time>", with a line naming it and
// where it went, and the folder made anew, so that nothing outside the home is written or removed
// through it. Any thread.
void addHomeRoot(const std::filesystem::path& root);

// Makes the folder and its missing parents; new folders get the mode. Below a root of the home
// (addHomeRoot) no link is followed and whatever is no folder is moved aside and the folder made
// anew; elsewhere the path is taken as it is.
[[nodiscard]] Result<void, StorageError> makeFolders(const std::filesystem::path& path, mode_t mode = 0755);

// Reads a store of the home that can be fetched again (a cache) by the rules its writes keep: the
// folder opened as addHomeRoot says, and whatever stands in the file's place that no store can be
// read from (a link, wherever it leads, a folder, a FIFO, a socket, a device, a file this user may
// not read) moved aside with a line naming it and where it went, and answered NotFound, so that
// the store is made anew. A file larger than the kind holds is refused as readFile refuses it.
[[nodiscard]] Result<std::vector<std::uint8_t>, StorageError> readHomeFile(const std::filesystem::path& path,
                                                                           const FileKind& kind,
                                                                           const PlaceName& name);

// Moves a file of the home whose content is not what it holds aside to "<file>.damaged-<time>", kept
// for whoever wants to look, with a line naming why, the file and where it went. Answers whether
// the place is free now.
bool moveFileAside(const std::filesystem::path& path, std::string_view why, const PlaceName& name);

// A folder for files that only this user may see: made with mode 0700, or narrowed to it when it
// exists. In a place that other users share (/tmp) one of them may have put a folder or a link
// there first: whatever is not a folder of this user is refused with AccessDenied.
[[nodiscard]] Result<void, StorageError> makePrivateFolder(const std::filesystem::path& path);
// Whether the path is a folder of this user (not a link) that no other user may write into, so
// that what is read from it was not put there by someone else.
[[nodiscard]] bool isOwnFolder(const std::filesystem::path& path);

}  // namespace platform
