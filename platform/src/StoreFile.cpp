/*
 * Keeps store files usable: it locks them, judges whether what stands in a store's place can be a
 * store at all, moves aside what cannot, and checks text before it is written. A read goes through
 * readStore(), which leans on misplacedReason() for the verdict, clearMisplaced() for the decision
 * and moveAside() for the rename that keeps the old content under a new name. FileLock is separate
 * from these: readStore() takes no lock, so a caller that reads, changes and writes has to hold
 * one across all three steps.
 */
#include "StoreFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Log.h"

namespace platform::detail {

namespace {

// Hands the raw descriptor over with release(), so the caller must take ownership; FileLock does
// so by putting it straight into its Fd. A failed open becomes -1, which the constructor tests
// for.
int openLockFile(const std::filesystem::path& lockFile) {
    auto opened = openForWriting(lockFile, WriteMode::InPlace, 0600, {"files", "lock file"});
    return opened.ok() ? opened.value().release() : -1;
}

}  // namespace

// Blocks until the lock is granted. The constructor reports no failure by itself: when the file
// cannot be opened or flock() fails, held() stays false and the caller has to ask before touching
// the store.
FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode) : m_fd(openLockFile(lockFile)) {
    if (m_fd.get() < 0) {
        return;
    }
    const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    int result = 0;
    // A signal can interrupt the wait with EINTR, which says nothing about the lock, so the call
    // is repeated. Any other error ends the loop with a non-zero result.
    while ((result = ::flock(m_fd.get(), operation)) != 0 && errno == EINTR) {
    }
    m_held = result == 0;
}

// Appends to the whole name rather than replacing the extension: "a/b.plist" gives
// "a/b.plist.lock", so two stores that differ only in extension get different locks.
std::filesystem::path lockFileOf(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

namespace {

// What a link in the place is, for the line that moves it aside.
std::string linkReason(const std::filesystem::path& place) {
    // stat() follows the link, so its failure means that the target cannot be reached. ELOOP gets
    // its own wording; every other error is told as a link that leads nowhere.
    struct stat target {};
    if (::stat(place.c_str(), &target) != 0) {
        return errno == ELOOP ? "a link that loops" : "a link that leads nowhere";
    }
    // The link can change between the two calls, so a failed read_symlink() falls back to general
    // words instead of an empty name.
    std::error_code error;
    const auto leads = std::filesystem::read_symlink(place, error);
    return "a link to " + (error ? std::string("another file") : leads.string());
}

}  // namespace

// The order of the tests matters. lstat() looks at the name itself, so a link is caught before
// anything follows it, and the types that must not be opened for a probe are sorted out before the
// open() at the end.
std::optional<std::string> misplacedReason(const std::filesystem::path& place) {
    struct stat link {};
    if (::lstat(place.c_str(), &link) != 0) {
        return std::nullopt;  // nothing there (or a folder above it that cannot be searched)
    }
    if (S_ISLNK(link.st_mode)) {
        // Never written through: a write would land wherever the link leads, out of the home.
        return linkReason(place);
    }
    struct stat info {};
    if (::stat(place.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    if (!S_ISREG(info.st_mode)) {
        return "a device";
    }
    // Permission is tested by really opening the file. O_NONBLOCK keeps the open from waiting if a
    // FIFO took the place since the check, and O_NOCTTY keeps a terminal from becoming the
    // controlling one. Only EACCES and EPERM count: a passing failure, such as running out of
    // descriptors, must not get a good file moved away.
    const Fd fd(::open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0 && (errno == EACCES || errno == EPERM)) {
        return "a file this user may not read";
    }
    return std::nullopt;
}

// Because lstat() does not follow links, S_ISDIR holds only for a real folder here; a link to a
// folder goes on to linkReason(). An empty place gives no reason either.
std::optional<std::string> misplacedFolderReason(const std::filesystem::path& place) {
    struct stat info {};
    if (::lstat(place.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        return linkReason(place);
    }
    if (S_ISREG(info.st_mode)) {
        return "a file";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    return S_ISSOCK(info.st_mode) ? "a socket" : "a device";
}

// False has two meanings, nothing misplaced here or the move failed. A caller that must tell them
// apart asks misplacedReason() first, as SqliteDb::openChecked() does.
bool clearMisplaced(const std::filesystem::path& place, std::string_view component, std::string_view what) {
    const auto reason = misplacedReason(place);
    if (!reason) {
        return false;
    }
    return moveAsideNamed(place, *reason, component, what);
}

bool moveAsideNamed(const std::filesystem::path& place, std::string_view reason, std::string_view component,
                    std::string_view what) {
    auto moved = moveAside(place);
    if (!moved.ok()) {
        // Another process may have moved it meanwhile.
        if (moved.error() == StorageError::NotFound) {
            // The place is free, which is what the caller wanted, whoever emptied it. No line is
            // logged, as this call moved nothing.
            return true;
        }
        log(LogLevel::error, component,
            std::string(what) + " " + place.string() + " is " + std::string(reason) +
                ", not moved aside: " + std::string(describe(moved.error())));
        return false;
    }
    log(LogLevel::warn, component,
        std::string(what) + " " + place.string() + " was " + std::string(reason) + ": moved aside to " +
            moved.value().string() + "; starting anew");
    return true;
}

// An empty dictionary means that a fresh store may be written; an error means that the file must
// be left alone. Each early return therefore follows either a NotFound or a successful move aside.
Result<PlistDict, StorageError> readStore(const std::filesystem::path& file, const StoreName& name) {
    // Nor in a folder behind a link: the folder is moved aside as a write would move it.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // Only a missing folder settles the matter here. Other failures fall through, and the read
    // below reports what it meets. A bare file name has no parent path, so "." stands in for it.
    if (auto opened = openHomeFolder(folder, MissingFolder::Fail);
        !opened.ok() && opened.error() == StorageError::NotFound) {
        return PlistDict{};
    }
    // A store never lives behind a link: its next write would replace the link, so what the link
    // leads to is no store of ours to read from.
    struct stat link {};
    if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        clearMisplaced(file, name.component, name.what)) {
        return PlistDict{};
    }
    auto items = readPlistDict(file);
    if (!items.ok() && items.error() == StorageError::NotFound) {
        return PlistDict{};
    }
    // BadFormat and TooLarge concern the content of a file that was reached, so they go back to
    // the caller untouched. For other errors the place is examined: a folder there is moved aside
    // and the store starts empty, while a regular file that fails to read makes clearMisplaced()
    // answer false and keeps its error.
    if (!items.ok() && items.error() != StorageError::BadFormat && items.error() != StorageError::TooLarge &&
        clearMisplaced(file, name.component, name.what)) {
        return PlistDict{};
    }
    return items;
}

Result<std::filesystem::path, StorageError> moveAside(const std::filesystem::path& file) {
    struct stat info {};
    // lstat() lets a link that leads nowhere be moved too; stat() would report it as missing.
    if (::lstat(file.c_str(), &info) != 0) {
        return fail(storageErrorFromErrno(errno));
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string base = file.string() + ".damaged-" + std::to_string(now);
    // Files moved within the same second share a base name. With second 1000, the names tried are
    // "x.damaged-1000", then "x.damaged-1000-1", up to "x.damaged-1000-999".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never over an existing name. A folder cannot be linked, so the rename that refuses to
        // replace comes first; a file system without it takes link() and unlink().
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EEXIST) {
            continue;
        }
        // EINVAL and ENOSYS say that the no-replace rename is not supported here, so link() gets
        // its turn. Other errors concern the file itself and end the attempt.
        if (errno != EINVAL && errno != ENOSYS) {
            return fail(storageErrorFromErrno(errno));
        }
        if (::link(file.c_str(), target.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                // The second unlink() may overwrite errno, so the first error is saved. Removing
                // the new name undoes the link, leaving the file under its old name only.
                const int error = errno;
                ::unlink(target.c_str());
                return fail(storageErrorFromErrno(error));
            }
            return target;
        }
        // link() also refuses an existing target, and then the next suffix is tried.
        if (errno != EEXIST) {
            return fail(storageErrorFromErrno(errno));
        }
    }
    return fail(StorageError::Io);
}

// Decodes one sequence per round: the lead byte gives the length and the top bits, each
// continuation byte adds six more. For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC. Empty
// text is storable.
bool isStorableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        // C0 and C1 are left out because they could only spell points below 0x80 in two bytes.
        // That is why the overlong test further down needs no case for length 2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read: E2 82 alone needs three bytes and has two.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        // E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 decodes to 0xD800, a
        // surrogate. Both pass the byte checks above and are caught only here.
        if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// Recurses through arrays and dictionaries and stops at the first bad text. Values of other types
// hold no text to check and pass, as do empty containers.
bool isStorable(const PlistValue& value) {
    if (const auto* text = value.as<std::string>()) {
        return isStorableText(*text);
    }
    if (const auto* array = value.as<PlistArray>()) {
        for (const auto& item : *array) {
            if (!isStorable(item)) {
                return false;
            }
        }
        return true;
    }
    if (const auto* dict = value.as<PlistDict>()) {
        for (const auto& [key, item] : *dict) {
            if (!isStorableText(key) || !isStorable(item)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace platform::detail
