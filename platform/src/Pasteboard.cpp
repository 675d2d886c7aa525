/*
 * Keeps each named pasteboard as a property-list file in one folder, a dictionary from type to
 * bytes. Names are checked and escaped before they become file names, and the folder must pass an
 * ownership check before its files are used. Reads take a shared lock on the file, while changes
 * go through an exclusive one. Writing is a read-modify-write in update, which setData also uses,
 * so the other types on a pasteboard survive.
 */
#include "platform/Pasteboard.h"

#include <cctype>

#include "StoreFile.h"
#include "platform/Log.h"
#include "platform/Plist.h"

namespace platform {

namespace {

constexpr detail::StoreName kPasteboardStore{"pasteboards", "pasteboard"};

using detail::FileLock;

// The longest escaped name: the file name with ".plist" and a ".damaged-<time>-N" suffix stays
// within the 255 bytes a file name may have.
constexpr std::size_t kMaxFileName = 200;

}  // namespace

Pasteboards::Pasteboards(std::filesystem::path folder, DamagedFile damaged)
    : m_folder(std::move(folder)), m_damaged(damaged) {}

// Letters, digits, underscore, hyphen and any dot but a leading one stay; every other byte becomes
// a percent sign and two hex digits. So "a/b" gives "a%2Fb" and ".x" gives "%2Ex", which keeps
// separators and hidden or parent-folder names out. The percent sign is escaped too, as "%25", so
// two different names cannot share a file.
std::string Pasteboards::fileNameOf(const std::string& pasteboard) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < pasteboard.size(); ++i) {
        // std::isalnum is undefined for negative values, which a plain char above 127 may have.
        const auto c = static_cast<unsigned char>(pasteboard[i]);
        const bool plain = std::isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

std::filesystem::path Pasteboards::fileOf(const std::string& pasteboard) const {
    return m_folder / (fileNameOf(pasteboard) + ".plist");
}

namespace {

bool validName(const std::string& pasteboard) {
    // The limit applies after escaping, which can triple the length: 66 slashes give 198
    // characters and pass, 67 give 201 and are refused.
    return !pasteboard.empty() && Pasteboards::fileNameOf(pasteboard).size() <= kMaxFileName;
}

}  // namespace

bool Pasteboards::exists(const std::string& pasteboard) const {
    std::error_code ec;
    // With the error code overload, a failing lookup counts as absent instead of throwing.
    return validName(pasteboard) && isOwnFolder(m_folder) && std::filesystem::exists(fileOf(pasteboard), ec);
}

std::optional<std::vector<std::uint8_t>> Pasteboards::data(const std::string& pasteboard,
                                                           const std::string& type) const {
    auto found = read(pasteboard, type);
    // Errors become nullopt as well, so a caller who must tell a failed read from a missing type
    // needs read.
    return found.ok() ? std::move(found.value()) : std::nullopt;
}

Result<std::optional<std::vector<std::uint8_t>>, StorageError> Pasteboards::read(
    const std::string& pasteboard, const std::string& type) const {
    using Found = std::optional<std::vector<std::uint8_t>>;
    if (!validName(pasteboard) || !detail::isStorableText(type)) {
        return fail(StorageError::InvalidName);
    }
    const auto file = fileOf(pasteboard);
    std::error_code ec;
    // This comes before the ownership check so that a folder not made yet reads as empty rather
    // than as AccessDenied.
    if (!std::filesystem::exists(m_folder, ec)) {
        return Found();
    }
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::AccessDenied);
    }
    if (!std::filesystem::exists(file, ec)) {
        return Found();
    }
    FileLock lock(detail::lockFileOf(file), FileLock::Mode::Shared);
    auto items = detail::readStore(file, kPasteboardStore);
    if (!items.ok()) {
        return fail(items.error());
    }
    auto it = items.value().find(type);
    if (it == items.value().end()) {
        return Found();
    }
    // An entry of another plist kind is reported as nothing stored, not as an error.
    if (const auto* bytes = it->second.as<PlistData>()) {
        return Found(*bytes);
    }
    return Found();
}

Result<void, StorageError> Pasteboards::setData(const std::string& pasteboard, const std::string& type,
                                                const std::vector<std::uint8_t>& bytes) {
    // The present bytes are ignored and replaced.
    return update(pasteboard, type, [&](const std::optional<std::vector<std::uint8_t>>&) {
        return std::optional<std::vector<std::uint8_t>>(bytes);
    });
}

Result<void, StorageError> Pasteboards::remove(const std::string& pasteboard) {
    if (!validName(pasteboard)) {
        return fail(StorageError::InvalidName);
    }
    std::error_code ec;
    if (!std::filesystem::exists(m_folder, ec)) {
        return {};
    }
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::AccessDenied);
    }
    const auto file = fileOf(pasteboard);
    FileLock lock(detail::lockFileOf(file), FileLock::Mode::Exclusive);
    // Removing a file that does not exist sets no error, so removing twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) {
        return fail(detail::storageErrorFromErrno(ec.value()));
    }
    return {};
}

// The change gets the present bytes, or nullopt if there are none, and returns the new ones, or
// nullopt to write nothing. It runs with the exclusive lock held, so no other holder of that lock
// can write between the read and the write.
Result<void, StorageError> Pasteboards::update(const std::string& pasteboard, const std::string& type,
                                               const Change& change) {
    if (!validName(pasteboard) || !detail::isStorableText(type)) {
        return fail(StorageError::InvalidName);
    }
    if (auto made = makePrivateFolder(m_folder); !made.ok()) {
        return made;
    }
    const auto file = fileOf(pasteboard);
    FileLock lock(detail::lockFileOf(file), FileLock::Mode::Exclusive);
    if (!lock.held()) {
        return fail(StorageError::AccessDenied);
    }
    auto items = detail::readStore(file, kPasteboardStore);
    // Only unreadable or oversized content counts as damage. Other errors, such as denied access,
    // say nothing about the content, so the file stays where it is.
    const bool damaged =
        !items.ok() && (items.error() == StorageError::BadFormat || items.error() == StorageError::TooLarge);
    if (damaged && m_damaged == DamagedFile::MoveAside) {
        // Its items stay in the file moved aside for whoever repairs it.
        auto moved = detail::moveAside(file);
        if (!moved.ok()) {
            log(LogLevel::error, kPasteboardStore.component,
                "damaged pasteboard " + file.string() +
                    " not moved aside: " + std::string(describe(moved.error())));
            return fail(items.error());
        }
        log(LogLevel::warn, kPasteboardStore.component,
            "damaged pasteboard " + file.string() + " (" + std::string(describe(items.error())) +
                ") moved aside to " + moved.value().string() + "; starting empty");
        // The update goes on as if the pasteboard were new. If the change then returns nullopt, no
        // new file is written.
        items = PlistDict{};
    }
    if (!items.ok()) {
        // Writing now would drop every other item of the damaged pasteboard.
        return fail(items.error());
    }
    std::optional<std::vector<std::uint8_t>> current;
    if (const auto it = items.value().find(type); it != items.value().end()) {
        // A value of another kind is passed on as nullopt, and replaced if the change returns
        // bytes.
        if (const auto* bytes = it->second.as<PlistData>()) {
            current = *bytes;
        }
    }
    auto next = change(current);
    if (!next) {
        return {};
    }
    items.value().insert_or_assign(type, PlistValue(PlistData(std::move(*next))));
    // Mode 0600 lets only the owner read or write the file.
    return writePlist(file, PlistValue(std::move(items.value())), 0600);
}

Result<std::filesystem::path, StorageError> Pasteboards::moveDamagedAside(const std::string& pasteboard) {
    if (!validName(pasteboard)) {
        return fail(StorageError::InvalidName);
    }
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::NotFound);
    }
    const auto file = fileOf(pasteboard);
    FileLock lock(detail::lockFileOf(file), FileLock::Mode::Exclusive);
    if (!lock.held()) {
        return fail(StorageError::AccessDenied);
    }
    // The content is not examined here, so callers should first have learned from a read that the
    // file is damaged.
    return detail::moveAside(file);
}

}  // namespace platform
