/*
 * Tests the file layer that the client's stored data goes through: writes that replace a file
 * whole or not at all, and reads that refuse anything but a regular file of acceptable size.
 * Interruption is tried in two ways, by stopping a write at a chosen step and by killing a child
 * process in the middle of its writes. The reading tests put FIFOs, devices, folders and oversized
 * files in the way, and compare the error and, for the kinds of home file, the log line as well.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "FileWrite.h"
#include "TempDir.h"
#include "platform/HomeFiles.h"
#include "testsupport/LogCapture.h"

using namespace platform;
using storagetest::TempDir;

namespace {

std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t value) {
    return std::vector<std::uint8_t>(size, value);
}

// One point at which a write is cut short, and whether a reader should find the new content
// afterwards.
struct StepCase {
    std::string name;
    detail::WriteStep step;
    bool newContent;
};

// GoogleTest finds this through the type's own namespace, so it must stay beside StepCase; without
// it a failing case would be printed as raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class InterruptedWrite : public ::testing::TestWithParam<StepCase> {};

// The rename is the step that makes the new content visible, so only a write stopped after it
// shows the new file. The names use underscores because GoogleTest allows only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P(Steps, InterruptedWrite,
                         ::testing::Values(StepCase{"temp_created", detail::WriteStep::TempCreated, false},
                                           StepCase{"half_written", detail::WriteStep::HalfWritten, false},
                                           StepCase{"written_not_flushed", detail::WriteStep::Written, false},
                                           StepCase{"flushed_not_renamed", detail::WriteStep::Flushed, false},
                                           StepCase{"renamed", detail::WriteStep::Renamed, true}),
                         [](const auto& info) { return info.param.name; });

// A write that skips the flushes (caches) keeps the same whole-or-old promise towards readers.
TEST_P(InterruptedWrite, LeavesTheOldFileOrTheNewOneWhole) {
    for (const auto durability : {FileDurability::Flushed, FileDurability::Unflushed}) {
        TempDir dir;
        const auto file = dir.path() / "rv.plist";
        // The two versions differ in both length and fill, so a truncated file or a mixture of
        // them equals neither.
        const auto oldBytes = filled(100000, 'o');
        const auto newBytes = filled(150000, 'n');
        ASSERT_TRUE(writeFileAtomically(file, oldBytes).ok());
        const auto step = GetParam().step;
        // The callback is asked at each step and ends the write by returning true. Such a write
        // still reports success, so the outcome has to be judged from what is read back.
        ASSERT_TRUE(detail::writeFileAtomically(
                        file, newBytes, 0644, [step](detail::WriteStep at) { return at == step; }, durability)
                        .ok());
        auto read = readFile(file, homefile::kPropertyList);
        ASSERT_TRUE(read.ok());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both buffers.
        EXPECT_TRUE(read.value() == (GetParam().newContent ? newBytes : oldBytes));
    }
}

TEST(AtomicWrite, AProcessKilledWhileWritingLeavesOneWholeVersion) {
    TempDir dir;
    const auto file = dir.path() / "settings";
    const auto a = filled(1 << 20, 'a');
    const auto b = filled(1 << 19, 'b');
    ASSERT_TRUE(writeFileAtomically(file, a).ok());
    // A round may begin with either version in place, depending on where the last child was
    // killed, so both are accepted at its end.
    for (int round = 0; round < 5; ++round) {
        // Through this pipe the child tells that its second write is done. The kill therefore
        // comes once it is in its endless run of writes, not before it has started.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (int i = 0;; ++i) {
                // The versions alternate, b on even and a on odd turns, so each write changes the
                // content. On failure _exit leaves at once, without running the cleanup the child
                // inherited from the test process.
                if (!writeFileAtomically(file, i % 2 == 0 ? b : a).ok()) {
                    ::_exit(1);
                }
                if (i == 1) {
                    const char byte = 1;
                    [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
                }
            }
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its own copy of the writing end. If the child dies early, read()
        // then returns 0 and the test fails here instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        // Waiting for the child reaps it and makes sure it can no longer touch the file when the
        // file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        auto read = readFile(file, homefile::kPropertyList);
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(read.value() == a || read.value() == b)
            << "round " << round << ": " << read.value().size();
    }
}

TEST(AtomicWrite, GivesTheFileTheAskedModeAndReportsAMissingFolder) {
    TempDir dir;
    const auto file = dir.path() / "secret";
    ASSERT_TRUE(writeFileAtomically(file, filled(3, 's'), 0600).ok());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A missing parent folder is reported, not created.
    EXPECT_EQ(writeFileAtomically(dir.path() / "absent" / "file", filled(1, 'x')).error(),
              StorageError::NotFound);
    EXPECT_EQ(readFile(dir.path() / "absent.txt", homefile::kPropertyList).error(), StorageError::NotFound);
}

TEST(FileTimes, ModificationTimeInWholeSecondsAndNothingForAMissingFile) {
    TempDir dir;
    const auto file = dir.path() / "cache";
    ASSERT_TRUE(writeFileAtomically(file, filled(1, 'c')).ok());
    // 1417570200.9 s: the fraction is dropped.
    const struct timespec times[2] = {{1417570200, 900000000}, {1417570200, 900000000}};
    // The second entry is the modification time; the first is the access time. Rounding instead of
    // cutting would give 1417570201.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(modificationTime(file), 1417570200);
    EXPECT_FALSE(modificationTime(dir.path() / "absent").has_value());
}

// A secret's file is read only while it is this user's alone; the other readers' limits hold too.
TEST(SecretFiles, OnlyAFileClosedToOtherUsersIsRead) {
    TempDir dir;
    const auto file = dir.path() / "secret";
    const std::vector<std::uint8_t> text{'p', 'w'};
    // An empty error means the file must be read. Any read or write permission for group or others
    // in these rows is enough to refuse it, whatever the owner may do.
    struct Row {
        const char* name;
        mode_t mode;
        std::optional<StorageError> error;
    };
    const std::vector<Row> rows = {
        {"owner only", 0600, std::nullopt},
        {"owner read only", 0400, std::nullopt},
        {"group may read", 0640, StorageError::NotPrivate},
        {"others may read", 0604, StorageError::NotPrivate},
        {"others may write", 0602, StorageError::NotPrivate},
    };
    for (const auto& row : rows) {
        // The rewrite puts a new file in place of the old one, so the 0400 left by the second row
        // does not stop the third. The row's mode is then set with chmod, which the umask does not
        // affect.
        ASSERT_TRUE(writeFileAtomically(file, text, 0600).ok()) << row.name;
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0) << row.name;
        const auto read = readPrivateFile(file, 16);
        if (row.error) {
            ASSERT_FALSE(read.ok()) << row.name;
            EXPECT_EQ(read.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(read.ok()) << row.name;
            EXPECT_EQ(read.value(), text) << row.name;
        }
    }
    // The last row left the file open to others. Closing it again makes sure the 2-byte text is
    // refused for exceeding the limit of 1 and not for its mode.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const auto tooLarge = readPrivateFile(file, 1);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error(), StorageError::TooLarge);
    // This device is normally open to all users, yet the answer is NotAFile and not NotPrivate:
    // the kind of file is decided before its permissions.
    const auto device = readPrivateFile("/dev/zero", 16);
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error(), StorageError::NotAFile);
}

// Every kind of file the client keeps: a FIFO in its place (no writer comes: an open that waited for
// one would never return) and a file one byte beyond the kind's limit are refused before a byte is
// read, each with a line that names the file; a file at the limit is read whole.
TEST(HomeFiles, EachKindTakesARegularFileUpToItsLimitAndRefusesTheRestNamingIt) {
    TempDir dir;
    for (const FileKind& kind : homefile::kAll) {
        SCOPED_TRACE(std::string(kind.name));
        const auto file = dir.path() / "file";
        struct Row {
            const char* name;
            std::optional<StorageError> error;
            std::string line;  // empty: none
        };
        const std::string refused = std::string(kind.name) + " " + file.string() + " refused: ";
        const Row rows[] = {
            {"a FIFO", StorageError::NotAFile, refused + "not a regular file"},
            {"one byte beyond the limit", StorageError::TooLarge,
             refused + "larger than the " + std::to_string(kind.limit) + " bytes one holds"},
            {"at the limit", std::nullopt, ""},
            {"missing", StorageError::NotFound, ""},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // All rows share one path, and mkfifo fails if anything is already there. For the
            // missing row this removal is the whole preparation.
            std::filesystem::remove(file);
            if (row.error == StorageError::NotAFile) {
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else if (row.error != StorageError::NotFound) {
                // Sparse: no disk space for the larger kinds.
                ASSERT_EQ(::close(::open(file.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
                // Only the oversized row gets here with an error set, so it becomes limit + 1
                // bytes and the accepted one exactly limit.
                ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kind.limit) + (row.error ? 1 : 0)), 0);
            }
            testsupport::LogCapture lines;
            const auto read = readFile(file, kind);
            if (row.error) {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(read.error(), *row.error);
            } else {
                ASSERT_TRUE(read.ok());
                EXPECT_EQ(read.value().size(), kind.limit);
            }
            const auto said = lines.matching("files", file.string());
            // A missing file is an error without a log line, since nothing was refused; a file
            // that was read is silent too.
            ASSERT_EQ(said.size(), row.line.empty() ? 0u : 1u);
            if (!row.line.empty()) {
                EXPECT_EQ(said[0].message, row.line);
            }
        }
    }
}

// A device that never ends and a folder are no files either; neither is read.
TEST(HomeFiles, ADeviceOrAFolderIsRefusedNamingIt) {
    TempDir dir;
    // Reading the device would never reach an end, so it has to be refused by its kind and not by
    // counting bytes up to the limit.
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(path.string());
        testsupport::LogCapture lines;
        const auto read = readFile(path, homefile::kPropertyList);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), StorageError::NotAFile);
        // The line must begin with the kind's readable name and contain the path, so that a log
        // alone tells which file was refused.
        EXPECT_EQ(
            lines.matching("files", "property list " + path.string() + " refused: not a regular file").size(),
            1u);
    }
}

}  // namespace
