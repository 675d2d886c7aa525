#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "FileWrite.h"
#include "platform/Pasteboard.h"
#include "platform/Plist.h"

namespace platform {

namespace {

// Holds a lock on the pasteboard's lock file for its lifetime.
class FileLock {
public:
    FileLock(const std::filesystem::path& file, int operation)
        : m_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd.get() >= 0) {
            while (::flock(m_fd.get(), operation) != 0 && errno == EINTR) {
            }
        }
    }
    [[nodiscard]] bool held() const { return m_fd.get() >= 0; }

private:
    detail::Fd m_fd;  // closing it releases the lock
};

}  // namespace

Pasteboards::Pasteboards(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::string Pasteboards::fileNameOf(const std::string& pasteboard) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < pasteboard.size(); ++i) {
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

bool Pasteboards::exists(const std::string& pasteboard) const {
    return isOwnFolder(m_folder) && std::filesystem::exists(fileOf(pasteboard));
}

std::optional<std::vector<std::uint8_t>> Pasteboards::data(const std::string& pasteboard,
                                                           const std::string& type) const {
    const auto file = fileOf(pasteboard);
    if (!isOwnFolder(m_folder) || !std::filesystem::exists(file)) {
        return std::nullopt;
    }
    FileLock lock(m_folder / (fileNameOf(pasteboard) + ".lock"), LOCK_SH);
    auto items = readPlistDict(file);
    if (!items.ok()) {
        return std::nullopt;
    }
    auto it = items.value().find(type);
    if (it == items.value().end()) {
        return std::nullopt;
    }
    if (const auto* bytes = it->second.as<PlistData>()) {
        return *bytes;
    }
    return std::nullopt;
}

Result<void, StorageError> Pasteboards::setData(const std::string& pasteboard, const std::string& type,
                                                const std::vector<std::uint8_t>& bytes) {
    if (auto made = makePrivateFolder(m_folder); !made.ok()) {
        return made;
    }
    FileLock lock(m_folder / (fileNameOf(pasteboard) + ".lock"), LOCK_EX);
    if (!lock.held()) {
        return fail(StorageError::AccessDenied);
    }
    const auto file = fileOf(pasteboard);
    auto items = readPlistDict(file);
    PlistDict dict = items.ok() ? std::move(items.value()) : PlistDict{};
    dict.insert_or_assign(type, PlistValue(PlistData(bytes)));
    return writePlist(file, PlistValue(std::move(dict)), 0600);
}

Result<void, StorageError> Pasteboards::remove(const std::string& pasteboard) {
    if (!std::filesystem::exists(m_folder)) {
        return {};
    }
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::AccessDenied);
    }
    FileLock lock(m_folder / (fileNameOf(pasteboard) + ".lock"), LOCK_EX);
    std::error_code ec;
    std::filesystem::remove(fileOf(pasteboard), ec);
    if (ec) {
        return fail(detail::storageErrorFromErrno(ec.value()));
    }
    return {};
}

Result<void, StorageError> Pasteboards::update(const std::string& pasteboard, const std::string& type,
                                               const Change& change) {
    if (auto made = makePrivateFolder(m_folder); !made.ok()) {
        return made;
    }
    FileLock lock(m_folder / (fileNameOf(pasteboard) + ".lock"), LOCK_EX);
    if (!lock.held()) {
        return fail(StorageError::AccessDenied);
    }
    const auto file = fileOf(pasteboard);
    PlistDict dict;
    if (std::filesystem::exists(file)) {
        auto items = readPlistDict(file);
        if (!items.ok()) {
            // Writing now would drop every other item of the damaged pasteboard.
            return fail(items.error());
        }
        dict = std::move(items.value());
    }
    std::optional<std::vector<std::uint8_t>> current;
    if (const auto it = dict.find(type); it != dict.end()) {
        if (const auto* bytes = it->second.as<PlistData>()) {
            current = *bytes;
        }
    }
    auto next = change(current);
    if (!next) {
        return {};
    }
    dict.insert_or_assign(type, PlistValue(PlistData(std::move(*next))));
    return writePlist(file, PlistValue(std::move(dict)), 0600);
}

}  // namespace platform
