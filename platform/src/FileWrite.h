#pragma once

#include <unistd.h>

#include <functional>
#include <utility>

#include "platform/Files.h"

namespace platform::detail {

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// The steps of an atomic write, for tests that stop a write part-way as a crash would.
enum class WriteStep { TempCreated, HalfWritten, Written, Flushed, Renamed };

// Answers true to stop the write at that step, leaving everything as a killed process would.
using WriteInterruption = std::function<bool(WriteStep)>;

[[nodiscard]] Result<void, StorageError> writeFileAtomically(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode,
    const WriteInterruption& interrupt, FileDurability durability = FileDurability::Flushed);

[[nodiscard]] StorageError storageErrorFromErrno(int error);

// Opens the folder for a file of the home to be read or written in it. Below a root of the home
// (addHomeRoot) each folder is opened without following a link, and what stands in a folder's place
// that is no folder is moved aside, named, and the folder made anew (with mode 0700: the client's
// own); a folder that is missing is made only when asked. Elsewhere the path is taken as it is.
enum class MissingFolder { Make, Fail };
[[nodiscard]] Result<void, StorageError> openHomeFolder(const std::filesystem::path& folder,
                                                        MissingFolder missing, mode_t mode = 0700);

}  // namespace platform::detail
