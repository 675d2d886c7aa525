#include "StoreFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace platform::detail {

FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode)
    : m_fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (m_fd.get() < 0) {
        return;
    }
    const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    int result = 0;
    while ((result = ::flock(m_fd.get(), operation)) != 0 && errno == EINTR) {
    }
    m_held = result == 0;
}

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

Result<PlistDict, StorageError> readStore(const std::filesystem::path& file) {
    auto items = readPlistDict(file);
    if (!items.ok() && items.error() == StorageError::NotFound) {
        return PlistDict{};
    }
    return items;
}

Result<std::filesystem::path, StorageError> moveAside(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        return fail(storageErrorFromErrno(errno));
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string base = file.string() + ".damaged-" + std::to_string(now);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // link() never replaces an existing file, unlike rename(); the name is then dropped.
        if (::link(file.c_str(), target.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                const int error = errno;
                ::unlink(target.c_str());
                return fail(storageErrorFromErrno(error));
            }
            return target;
        }
        if (errno != EEXIST) {
            return fail(storageErrorFromErrno(errno));
        }
    }
    return fail(StorageError::Io);
}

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
        if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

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
