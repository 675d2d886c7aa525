#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace platform {

// Named pasteboards that the applications of one user share: each pasteboard holds items keyed by
// a type name. One file per pasteboard under the runtime folder; a lock file serialises the
// processes that read and change it, so each call sees a whole pasteboard. The folder is kept
// private to the user; one that another user could have filled is neither read nor written.
// A pasteboard file that cannot be parsed is never written over: changes to it fail until
// moveDamagedAside() is called, or, for an owner that asks so, it is moved aside by the change that
// meets it. Whatever stands in a pasteboard's or its lock file's place that no file can be read
// from (a folder, a FIFO, a link that loops or leads nowhere, a file this user may not read) is
// moved aside as it is met, with a line, and the pasteboard starts empty. Names that cannot make a
// file name (empty, or too long once escaped) and texts that are not UTF-8 are refused with
// InvalidName. Usable from any thread.
class Pasteboards {
public:
    explicit Pasteboards(std::filesystem::path folder, DamagedFile damaged = DamagedFile::Keep);

    [[nodiscard]] bool exists(const std::string& pasteboard) const;
    // Nothing when the pasteboard or its item of that type does not exist, or cannot be read;
    // read() tells them apart.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> data(const std::string& pasteboard,
                                                                const std::string& type) const;
    [[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>, StorageError> read(
        const std::string& pasteboard, const std::string& type) const;
    // Creates the pasteboard when it does not exist.
    [[nodiscard]] Result<void, StorageError> setData(const std::string& pasteboard, const std::string& type,
                                                     const std::vector<std::uint8_t>& bytes);
    [[nodiscard]] Result<void, StorageError> remove(const std::string& pasteboard);
    // Moves an unreadable pasteboard file aside ("<file>.damaged-<time>"); answers where it went.
    [[nodiscard]] Result<std::filesystem::path, StorageError> moveDamagedAside(const std::string& pasteboard);

    // One read-modify-write of an item under the pasteboard's lock, so that a change made by another
    // process between the read and the write is not lost. change gets the current bytes (nothing when
    // there are none) and answers the new bytes, or nothing to leave the item as it is; the
    // pasteboard is created only when something is written.
    using Change = std::function<std::optional<std::vector<std::uint8_t>>(
        const std::optional<std::vector<std::uint8_t>>& current)>;
    [[nodiscard]] Result<void, StorageError> update(const std::string& pasteboard, const std::string& type,
                                                    const Change& change);

    // File name of a pasteboard: its name with every byte outside [A-Za-z0-9_.-] (and a leading
    // dot) written as %XX, so that no name reaches outside the folder.
    [[nodiscard]] static std::string fileNameOf(const std::string& pasteboard);

private:
    [[nodiscard]] std::filesystem::path fileOf(const std::string& pasteboard) const;

    const std::filesystem::path m_folder;
    const DamagedFile m_damaged;
};

}  // namespace platform
