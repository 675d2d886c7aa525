#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Plist.h"
#include "platform/WriteFailureNote.h"

namespace platform {

// Small settings kept in one property-list file, read once and written through on every change,
// so that nothing set is lost by a crash. Every change re-reads the file under a lock file beside
// it, so that settings changed by another process are kept. A file that cannot be read or parsed
// is never written over: changes fail until moveDamagedAside() is called, or, for an owner that
// asks so, the file is moved aside as it is first read. Whatever stands in the file's or the lock
// file's place that no file can be read from (a folder, a FIFO, a link that loops or leads
// nowhere, a file this user may not read) is moved aside as it is met, with a line, and the
// settings start anew; a file the disk fails to read is kept. Usable from any thread.
class UserDefaults {
public:
    // What the first read does with a file whose content cannot be settings: bytes that are not a
    // property list of them, or more bytes than any the client writes.
    using DamagedFile = ::platform::DamagedFile;

    // A missing file starts empty and the first change writes it; an unreadable one reads as empty
    // and loadError() says why.
    explicit UserDefaults(std::filesystem::path file, DamagedFile damaged = DamagedFile::Keep);

    // Why the file could not be read when it was last loaded; nothing when it was read or absent.
    [[nodiscard]] std::optional<StorageError> loadError() const;
    // Reads the file again, taking the changes other processes made.
    [[nodiscard]] Result<void, StorageError> reload();
    // Moves an unreadable file aside ("<file>.damaged-<time>") and starts empty; answers where it
    // went.
    [[nodiscard]] Result<std::filesystem::path, StorageError> moveDamagedAside();

    [[nodiscard]] std::optional<PlistValue> value(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    // An integer, a real (cut), a boolean or a decimal text; 0 for anything else or nothing.
    [[nodiscard]] std::int64_t integer(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;

    [[nodiscard]] Result<void, StorageError> set(const std::string& key, PlistValue value);
    [[nodiscard]] Result<void, StorageError> remove(std::string_view key);

private:
    // Re-reads the file under the lock, applies the change and writes the file; a failure is logged
    // once until a change succeeds again.
    template <class Change>
    [[nodiscard]] Result<void, StorageError> update(Change&& change);
    template <class Change>
    [[nodiscard]] Result<void, StorageError> applyChange(Change&& change);

    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    PlistDict m_values;                           // guarded by m_mutex
    std::optional<StorageError> m_loadError;      // guarded by m_mutex
    WriteFailureNote m_writeFailure{"defaults"};  // guarded by m_mutex
};

}  // namespace platform
