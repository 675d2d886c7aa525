// A folder below a root of the home is never taken through a link: whatever stands in its place that
// is no folder is moved aside with a line and the folder made anew, whichever way the client comes
// to it (making it, writing a file in it, reading a store from it). The root and the path to it are
// the user's choice and are followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/Plist.h"
#include "testsupport/FolderPlaces.h"

using namespace platform;

namespace folderplace {
namespace {

const std::vector<std::uint8_t> kBytes = {1, 2, 3};

struct Way {
    const char* name;
    // Uses the folder; answers whether what it keeps there works.
    std::function<bool(const std::filesystem::path& folder)> use;
};

std::vector<Way> ways() {
    return {
        {"its folders made",
         [](const std::filesystem::path& folder) {
             return makeFolders(folder / "inner").ok() && std::filesystem::is_directory(folder / "inner");
         }},
        {"a file written whole in it",
         [](const std::filesystem::path& folder) {
             const auto read = [&] { return readRegularFile(folder / "file", 100); };
             return writeFileAtomically(folder / "file", kBytes).ok() && read().ok() &&
                    read().value() == kBytes;
         }},
        {"a file written whole in a folder below it, made anew with it",
         [](const std::filesystem::path& folder) {
             const auto file = folder / "inner" / "file";
             const auto read = [&] { return readRegularFile(file, 100); };
             return writeFileAtomically(file, kBytes).ok() && read().ok() && read().value() == kBytes;
         }},
        {"a file opened for writing in it",
         [](const std::filesystem::path& folder) {
             auto log = openForWriting(folder / "day.log", WriteMode::Append, 0600, {"test", "log"});
             return log.ok() && ::write(log.value().fd(), "x", 1) == 1 &&
                    testsupport::fileContent(folder / "day.log") == "x";
         }},
        {"a store read from it, then written",
         [](const std::filesystem::path& folder) {
             const auto read = readPlistStore(folder / "store.plist", "test", "store");
             return read.ok() && read.value().empty() &&
                    writePlist(folder / "store.plist", PlistValue(PlistDict{})).ok();
         }},
        {"a cache read from it, then written",
         [](const std::filesystem::path& folder) {
             const auto read = readHomeFile(folder / "cache", homefile::kRoomListCache, {"test", "cache"});
             return !read.ok() && read.error() == StorageError::NotFound &&
                    writeFileAtomically(folder / "cache", kBytes).ok();
         }},
    };
}

TEST(FolderPlace, AFolderBelowTheHomeIsNeverTakenThroughALink) {
    const std::vector<std::pair<const char*, std::filesystem::path>> places = {
        {"just below the root", "Documents"},
        {"deeper", std::filesystem::path("caches") / "cache" / "category"},
    };
    for (const auto& [where, below] : places) {
        for (const Way& way : ways()) {
            SCOPED_TRACE(std::string(where) + ", " + way.name);
            testsupport::checkEveryFolderDamage([&](const auto& root) { return root / below; },
                                                [&](const auto& root) { return way.use(root / below); },
                                                /*withFiles=*/true);
        }
    }
}

// Where the user keeps the home (a link to another disk) is theirs: the root and the folders on
// the way to it are followed, never moved.
TEST(FolderPlace, TheRootAndThePathToItAreTheUsersChoice) {
    testsupport::TempDir dir;
    const auto elsewhere = dir.path() / "disk" / "home";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(dir.path() / "disk", dir.path() / "above");
    std::filesystem::create_directory_symlink(dir.path() / "above" / "home", dir.path() / "root");
    const auto root = dir.path() / "root";
    addHomeRoot(root);
    testsupport::LogCapture lines;
    ASSERT_TRUE(makeFolders(root / "Documents" / "10001").ok());
    ASSERT_TRUE(writeFileAtomically(root / "Documents" / "10001" / "file", kBytes).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere / "Documents" / "10001" / "file"));
    EXPECT_TRUE(std::filesystem::is_symlink(root));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "above"));
    EXPECT_TRUE(lines.lines().empty()) << lines.lines().front().message;
}

// Roots are named for the whole process: a second client, or a second home given to the same one,
// may keep its root below the first one's, through a link of the user's. That root is theirs as
// much as the first: a file written straight into it once judged it by the root above, moved the
// link aside and wrote into an empty folder made in its place.
TEST(FolderPlace, ARootBelowAnotherRootIsTheUsersChoiceToo) {
    testsupport::TempDir dir;
    const auto outer = dir.path() / "outer";
    const auto elsewhere = dir.path() / "disk";
    std::filesystem::create_directories(outer);
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, outer / "inner");
    const auto inner = outer / "inner";
    addHomeRoot(outer);
    addHomeRoot(inner);
    testsupport::LogCapture lines;
    EXPECT_TRUE(writeFileAtomically(inner / "file", kBytes).ok());
    EXPECT_TRUE(makeFolders(inner).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(inner)) << "the user's link moved aside";
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere / "file"));
    EXPECT_TRUE(lines.lines().empty()) << lines.lines().front().message;
}

}  // namespace
}  // namespace folderplace
