/*
 * Reads, writes and replaces files and folders through POSIX calls, turning errno into
 * StorageError values. Writers and home readers first pass the containing folder to
 * openHomeFolder, which walks the folders below a registered home root one by one and moves a
 * misplaced one aside; only then is the file's own place cleared or opened. Readers meet in
 * readLimited, which judges the opened descriptor instead of the path. The list of home roots is
 * shared between threads under a mutex, and a root has to be added with addHomeRoot before folders
 * below it get the strict walk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "FileWrite.h"
#include "StoreFile.h"
#include "platform/Log.h"

namespace platform {

// Io leaves the switch and shares the final text with values outside the enumeration. Having no
// default lets a compiler warn when an enumerator is added without a text.
std::string_view describe(StorageError error) {
    switch (error) {
        case StorageError::NotFound:
            return "not found";
        case StorageError::AccessDenied:
            return "access denied";
        case StorageError::NoSpace:
            return "no space left";
        case StorageError::BadFormat:
            return "unreadable content";
        case StorageError::InvalidName:
            return "invalid name";
        case StorageError::NotAFile:
            return "not a regular file";
        case StorageError::TooLarge:
            return "too large";
        case StorageError::NotPrivate:
            return "open to other users";
        case StorageError::Io:
            break;
    }
    return "input/output error";
}

namespace detail {

// Folds errno values into the few cases callers tell apart. ENOTDIR counts as NotFound because a
// path that runs through a regular file, such as "a.txt/b", names nothing. Whatever is not listed
// becomes Io.
StorageError storageErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return StorageError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return StorageError::AccessDenied;
        case ENAMETOOLONG:
            return StorageError::InvalidName;
        case ENOSPC:
        case EDQUOT:
            return StorageError::NoSpace;
        case EISDIR:
            return StorageError::NotAFile;
        default:
            return StorageError::Io;
    }
}

namespace {

// Repeats write until the whole range is taken, since one call may accept less: of 10 bytes with 4
// accepted, data moves on by 4 and 6 remain. On false, errno is still that of the failed write. A
// size of zero succeeds without touching data, so an empty span may have a null pointer.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new temporary file beside `base` with a fresh random suffix (mode 0600). Made with a
// plain open(O_EXCL) rather than mkostemp, which the thread checker does not see: it would take a
// reused descriptor number for the socket that had it before.
int createTempBeside(const std::string& base, std::string& temp) {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = std::random_device{}();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Shift and multiplication bind tighter than ^, so the shifted process id, the multiplied
        // counter and the clock are each mixed in whole. The counter varies the value between
        // calls that read the same clock tick.
        std::uint64_t value =
            seed ^ static_cast<std::uint64_t>(::getpid()) << 32 ^
            counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        temp = base;
        // Takes six base-62 digits, lowest first: a value of 64 gives "c" (64 % 62 = 2), then "b"
        // (64 / 62 = 1), then four times "a".
        for (int i = 0; i < 6; ++i) {
            temp += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[value % 62];
            value /= 62;
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name already in use is worth another suffix. Other failures return -1 at once,
        // with errno left for the caller.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

// Writes the bytes to a temporary file in the same folder and renames it over the path, so a
// reader finds the old content or the new, never a part. When interrupt answers true at a step,
// the function returns success there and leaves the disk as it is, temporary file included; an
// empty interrupt never stops it.
Result<void, StorageError> writeFileAtomically(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes, mode_t mode,
                                               const WriteInterruption& interrupt,
                                               FileDurability durability) {
    const bool flush = durability == FileDurability::Flushed;
    auto stop = [&](WriteStep step) { return interrupt && interrupt(step); };
    // A bare name such as "a.txt" has an empty parent path, which could not be opened as a folder.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (auto opened = openHomeFolder(folder, MissingFolder::Fail); !opened.ok()) {
        return opened;
    }
    std::string temp;
    // For "dir/a.txt" the temporary file is "dir/.a.txt." plus six characters: hidden, and beside
    // its target, because rename cannot cross file systems.
    Fd fd(createTempBeside((folder / ("." + path.filename().string() + ".")).string(), temp));
    if (fd.get() < 0) {
        return fail(storageErrorFromErrno(errno));
    }
    bool renamed = false;
    // Takes the error as an argument so that it is read before unlink can overwrite errno.
    auto failWith = [&](int error) -> Result<void, StorageError> {
        if (!renamed) {
            ::unlink(temp.c_str());
        }
        return fail(storageErrorFromErrno(error));
    };
    if (stop(WriteStep::TempCreated)) {
        return {};
    }
    // The mode given to open is narrowed by the umask, while fchmod sets it exactly. Until this
    // call the file has no more than the 0600 it was created with.
    if (::fchmod(fd.get(), mode) != 0) {
        return failWith(errno);
    }
    // Split so that interrupt can be asked between the halves: 5 bytes go out as 2 and 3. With no
    // bytes both writes do nothing and the file ends up empty.
    const std::size_t half = bytes.size() / 2;
    if (!writeAll(fd.get(), bytes.data(), half)) {
        return failWith(errno);
    }
    if (stop(WriteStep::HalfWritten)) {
        return {};
    }
    if (!writeAll(fd.get(), bytes.data() + half, bytes.size() - half)) {
        return failWith(errno);
    }
    if (stop(WriteStep::Written)) {
        return {};
    }
    // The content has to reach the disk before the rename does, or a power cut could leave the new
    // name on incomplete data. Without Flushed that order is left to the file system.
    if (flush && ::fsync(fd.get()) != 0) {
        return failWith(errno);
    }
    if (stop(WriteStep::Flushed)) {
        return {};
    }
    // Ownership is given up before closing, so the destructor does not close the same number
    // again, even when close fails. A failure here may be a delayed write error, so the old file
    // is kept.
    if (::close(fd.release()) != 0) {
        return failWith(errno);
    }
    // A folder in the file's place would refuse the rename for ever; a FIFO, a link or a file this
    // user may not read would vanish under it unseen. Each is moved aside, named, as openForWriting
    // moves them.
    (void)clearMisplaced(path, "files", "file");
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return failWith(errno);
    }
    renamed = true;
    if (stop(WriteStep::Renamed)) {
        return {};
    }
    if (!flush) {
        return {};
    }
    // The rename itself lives in the folder: flush it so that the new name survives a power cut.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the new file is already in place, so failing to open or flush the folder is not
    // reported as a failed write.
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return {};
}

}  // namespace detail

Result<void, StorageError> writeFileAtomically(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes, mode_t mode,
                                               FileDurability durability) {
    return detail::writeFileAtomically(path, bytes, mode, nullptr, durability);
}

WritableFile::~WritableFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The source is left with -1, which the destructor skips, so just one object closes the
// descriptor.
WritableFile::WritableFile(WritableFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    // Without this check, assigning an object to itself would close its descriptor and then keep
    // the closed number.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// From here on the caller has to close the descriptor; this object holds -1.
int WritableFile::release() {
    return std::exchange(m_fd, -1);
}

namespace {

// PlaceTaken means something unsuitable may stand at the name and openForWriting may try to move
// it aside; Failed means that moving would not help.
enum class Opened { File, PlaceTaken, Failed };

// Opens the name in the folder: never through a link (O_NOFOLLOW), never waiting on a FIFO (which
// read and write open at once, and fstat refuses), and only a regular file.
Opened openInFolder(int folder, const std::string& name, int flags, mode_t mode, int& out, int& error) {
    detail::Fd fd(::openat(folder, name.c_str(), flags, mode));
    if (fd.get() < 0) {
        error = errno;
        switch (error) {
            case ELOOP:   // a link
            case EISDIR:  // a folder
            case ENXIO:   // a socket
            case EACCES:  // a file this user may not open
            case EPERM:
            // A program being executed gives ETXTBSY, and a conflicting lease gives EWOULDBLOCK
            // because of O_NONBLOCK.
            case ETXTBSY:
            case EWOULDBLOCK:
                return Opened::PlaceTaken;
            default:
                return Opened::Failed;
        }
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
        return Opened::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        // Zero tells the caller that the open worked but found no regular file; with no errno to
        // translate, openForWriting reports NotAFile.
        error = 0;
        return Opened::PlaceTaken;
    }
    out = fd.release();
    return Opened::File;
}

}  // namespace

// Opens the file for reading and writing, creating it when missing. Existing content stays in
// either write mode, as nothing truncates it; Append only makes writes go to the end. An obstacle
// at the name is moved aside once and the open repeated.
Result<WritableFile, StorageError> openForWriting(const std::filesystem::path& path, WriteMode how,
                                                  mode_t mode, const PlaceName& name) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::string file = path.filename().string();
    // A path such as "dir/" has an empty file name, and "." and ".." name folders, so none of them
    // can be a file to create.
    if (file.empty() || file == "." || file == "..") {
        return fail(StorageError::InvalidName);
    }
    if (auto cleared = detail::openHomeFolder(folder, detail::MissingFolder::Fail); !cleared.ok()) {
        return fail(cleared.error());
    }
    // Both attempts open the name relative to this descriptor, so they use the same folder even if
    // its path is changed in between.
    const detail::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return fail(detail::storageErrorFromErrno(errno));
    }
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                      (how == WriteMode::Append ? O_APPEND : 0);
    for (int attempt = 0;; ++attempt) {
        int openedFd = -1;
        int error = 0;
        const Opened opened = openInFolder(dir.get(), file, flags, mode, openedFd, error);
        if (opened == Opened::File) {
            detail::Fd fd(openedFd);
            // Opened without waiting only so that a FIFO could not hold the open up; writes to the
            // regular file it is wait as usual.
            const int status = ::fcntl(fd.get(), F_GETFL);
            if (status >= 0) {
                (void)::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
            }
            return WritableFile(fd.release());
        }
        // One retry only: if the place is taken again after a move, the error is returned instead
        // of looping.
        if (opened == Opened::Failed || attempt > 0) {
            return fail(error == 0 ? StorageError::NotAFile : detail::storageErrorFromErrno(error));
        }
        // What stood there is moved aside, named, and the file made anew.
        auto reason = detail::misplacedReason(path);
        // Lack of permission shows in the failed open, so when misplacedReason finds nothing, that
        // error supplies the reason for the move.
        if (!reason && (error == EACCES || error == EPERM)) {
            reason = "a file this user may not read and write";
        }
        if (!reason || !detail::moveAsideNamed(path, *reason, name.component, name.what)) {
            return fail(error == 0 ? StorageError::NotAFile : detail::storageErrorFromErrno(error));
        }
    }
}

// Follows links and drops the nanoseconds, so two changes within one second give the same value.
// An empty result stands for every stat failure, not just a missing file.
std::optional<std::int64_t> modificationTime(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

namespace {

// Reads what is left of an open file; more than limit bytes fail with TooLarge (a file that grows
// while it is read is held to the limit too).
Result<std::vector<std::uint8_t>, StorageError> readToEnd(int fd, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(detail::storageErrorFromErrno(errno));
        }
        if (n == 0) {
            return bytes;
        }
        // Checked before appending, so the result never grows past the limit: with a limit of 10
        // and 8 bytes held, reading 3 more fails, while reading 2 more fits.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            return fail(StorageError::TooLarge);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

Result<std::vector<std::uint8_t>, StorageError> readLimited(const std::filesystem::path& path,
                                                            std::size_t limit, bool secret) {
    // Non-blocking, so that opening a FIFO with no writer does not wait for one.
    detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return fail(detail::storageErrorFromErrno(errno));
    }
    // Type, owner and size are taken from the open descriptor, so replacing the path after the
    // open cannot change what was judged. The open itself follows links.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return fail(detail::storageErrorFromErrno(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(StorageError::NotAFile);
    }
    // The mask 077 covers all group and other permissions: 0640 leaves 040 and is refused, 0600
    // leaves 0 and passes.
    if (secret && (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)) {
        return fail(StorageError::NotPrivate);
    }
    // Refuses an oversized file before reading any of it. The negative case is tested first
    // because the cast would turn it into a huge number. readToEnd applies the limit again, since
    // the size may change after fstat.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        return fail(StorageError::TooLarge);
    }
    return readToEnd(fd.get(), limit);
}

}  // namespace

// Only a wrong type or an excessive size is logged; other errors, such as a missing file, are just
// returned.
Result<std::vector<std::uint8_t>, StorageError> readFile(const std::filesystem::path& path,
                                                         const FileKind& kind) {
    auto bytes = readLimited(path, kind.limit, false);
    if (!bytes.ok() && (bytes.error() == StorageError::NotAFile || bytes.error() == StorageError::TooLarge)) {
        const std::string why = bytes.error() == StorageError::NotAFile
                                    ? "not a regular file"
                                    : "larger than the " + std::to_string(kind.limit) + " bytes one holds";
        log(LogLevel::warn, "files", std::string(kind.name) + " " + path.string() + " refused: " + why);
    }
    return bytes;
}

Result<std::vector<std::uint8_t>, StorageError> readRegularFile(const std::filesystem::path& path,
                                                                std::size_t limit) {
    return readLimited(path, limit, false);
}

// Adds to readRegularFile the demand that the file belongs to the effective user and is closed to
// group and others.
Result<std::vector<std::uint8_t>, StorageError> readPrivateFile(const std::filesystem::path& path,
                                                                std::size_t limit) {
    return readLimited(path, limit, true);
}

namespace {

std::mutex g_homeRootsMutex;
std::vector<std::filesystem::path> g_homeRoots;  // guarded by g_homeRootsMutex

// Works on the text alone and resolves no links: "a/./b/../c/" becomes "a/c". Roots and folders
// both pass through here, so different spellings of one path compare equal.
std::filesystem::path normalFolder(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // "/" has no file name either, but no relative part, so it is kept whole.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();  // "a/b/" names the folder "a/b"
    }
    return normal;
}

struct BelowRoot {
    std::filesystem::path root;
    std::filesystem::path folders;  // from the root down
};

// The nearest root of the home the folder lies below: what lies between the roots and the home is
// the user's choice.
std::optional<BelowRoot> belowHomeRoot(const std::filesystem::path& folder) {
    const auto normal = normalFolder(folder);
    std::optional<BelowRoot> found;
    std::lock_guard lock(g_homeRootsMutex);
    for (const auto& root : g_homeRoots) {
        auto folders = normal.lexically_relative(root);
        // A leading ".." means the folder lies outside this root: for "/data/x", "/data/y" gives
        // "../y". Whole components are compared, so "/data/xy" is not below "/data/x" either. An
        // empty result means the two have no relative form, as with one absolute and one relative
        // path.
        if (folders.empty() || *folders.begin() == "..") {
            continue;
        }
        if (folders == ".") {
            // The folder is a root itself: nothing between it and the home to judge, even when it
            // lies below another root through a link of the user's.
            return BelowRoot{root, {}};
        }
        // Each match is an ancestor of the same path, so the longer text is the nearer root: of
        // "/d" and "/d/x", the folder "/d/x/y" gets "/d/x" and the rest "y".
        if (!found || root.native().size() > found->root.native().size()) {
            found = BelowRoot{root, std::move(folders)};
        }
    }
    return found;
}

// Makes each missing folder along the path, following whatever the path holds.
Result<void, StorageError> makeFollowing(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path built;
    for (const auto& part : path) {
        // For "/a/b" this tries "/", "/a" and "/a/b". EEXIST is accepted for whatever has the
        // name, even a file, which is why makeFolders checks the final path itself. Existing
        // folders keep their mode.
        built /= part;
        if (::mkdir(built.c_str(), mode) != 0 && errno != EEXIST) {
            return fail(detail::storageErrorFromErrno(errno));
        }
    }
    return {};
}

}  // namespace

void addHomeRoot(const std::filesystem::path& root) {
    const auto normal = normalFolder(root);
    std::lock_guard lock(g_homeRootsMutex);
    // Adding the same root again, also in another spelling, changes nothing.
    if (std::find(g_homeRoots.begin(), g_homeRoots.end(), normal) == g_homeRoots.end()) {
        g_homeRoots.push_back(normal);
    }
}

namespace detail {

Result<void, StorageError> openHomeFolder(const std::filesystem::path& folder, MissingFolder missing,
                                          mode_t mode) {
    const auto below = belowHomeRoot(folder);
    if (!below) {
        // Outside the roots, Fail checks nothing and reports success even for a missing folder;
        // the caller's own open then finds that out.
        return missing == MissingFolder::Make ? makeFollowing(folder, mode) : Result<void, StorageError>{};
    }
    if (missing == MissingFolder::Make) {
        if (auto made = makeFollowing(below->root, mode); !made.ok()) {
            return made;
        }
    }
    // The root may be reached through a link, unlike the folders below it. O_PATH gives a starting
    // point for openat without needing read permission on the folder.
    Fd dir(::open(below->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return fail(storageErrorFromErrno(errno));
    }
    std::filesystem::path place = below->root;
    // Once a folder is made anew, what lay below it (through the link) is made anew too.
    bool remade = false;
    for (const auto& part : below->folders) {
        place /= part;
        const std::string name = part.string();
        // Each step from the folder just opened, never through a link: a link put in a folder's
        // place after this looks is not followed either.
        Fd next(-1);
        // A missing folder takes two tries, one to make it and one to open it. A misplaced one
        // takes three: move aside, make, open.
        for (int attempt = 0; next.get() < 0 && attempt < 4; ++attempt) {
            next.reset(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {};
            if (next.get() >= 0 && ::fstat(next.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
                break;
            }
            // Read before the reset, which may change errno. A descriptor that could not be
            // confirmed as a folder is handled like a non-folder.
            const int error = next.get() >= 0 ? ENOTDIR : errno;
            next.reset(-1);
            if (error == ENOENT) {
                if (missing == MissingFolder::Fail && !remade) {
                    return fail(StorageError::NotFound);
                }
                // EEXIST means the name appeared since the open; the next try opens and judges it
                // like any other.
                if (::mkdirat(dir.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
                    return fail(storageErrorFromErrno(errno));
                }
                continue;
            }
            if (error != ENOTDIR && error != ELOOP) {
                return fail(storageErrorFromErrno(error));
            }
            const auto reason = misplacedFolderReason(place);
            // Without a reason nothing is moved and the name is simply tried again. If the move
            // fails the walk stops, as the folder cannot be made while its place is taken.
            if (reason && !moveAsideNamed(place, *reason, "files", "folder")) {
                return fail(StorageError::AccessDenied);
            }
            remade = true;
        }
        if (next.get() < 0) {
            return fail(StorageError::Io);
        }
        // The folder just opened becomes the parent for the next part.
        dir.reset(next.release());
    }
    return {};
}

}  // namespace detail

Result<void, StorageError> makeFolders(const std::filesystem::path& path, mode_t mode) {
    if (auto made = detail::openHomeFolder(path, detail::MissingFolder::Make, mode); !made.ok()) {
        return made;
    }
    // Needed because outside the roots a file at the path passes as already existing. stat follows
    // links, so a link to a folder is accepted here.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail(StorageError::NotFound);
    }
    return {};
}

Result<std::vector<std::uint8_t>, StorageError> readHomeFile(const std::filesystem::path& path,
                                                             const FileKind& kind, const PlaceName& name) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (auto opened = detail::openHomeFolder(folder, detail::MissingFolder::Fail); !opened.ok()) {
        return fail(opened.error());
    }
    // When clearMisplaced answers true, the caller gets NotFound and can handle it like a missing
    // file.
    if (detail::clearMisplaced(path, name.component, name.what)) {
        return fail(StorageError::NotFound);
    }
    return readFile(path, kind);
}

bool moveFileAside(const std::filesystem::path& path, std::string_view why, const PlaceName& name) {
    return detail::moveAsideNamed(path, why, name.component, name.what);
}

Result<void, StorageError> makePrivateFolder(const std::filesystem::path& path) {
    if (auto made = makeFolders(path, 0700); !made.ok()) {
        return made;
    }
    // lstat looks at the path itself, so a link to a folder, which makeFolders lets through, is
    // refused here. The owner is checked before the mode is touched.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return fail(detail::storageErrorFromErrno(errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return fail(StorageError::AccessDenied);
    }
    // Tightens only a folder open to others: 0755 leaves 055 and becomes 0700, while 0500 leaves 0
    // and stays.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return fail(StorageError::AccessDenied);
    }
    return {};
}

// Others may read the folder but not write to it: 0755 passes, 0775 leaves 020 and fails. A link
// or a failed lstat also gives false.
bool isOwnFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 022) == 0;
}

}  // namespace platform
