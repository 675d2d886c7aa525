// What the stores promise against damaged files, unreadable files, other processes and names that
// cannot be stored. Each store is driven through one small adapter so that every case runs on all
// three.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "TempDir.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "testsupport/LogCapture.h"

using namespace platform;
using storagetest::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Found = Result<std::optional<Bytes>, StorageError>;

// One store under a folder, opened afresh for every call as another process would.
struct Store {
    std::string name;
    std::function<std::filesystem::path(const std::filesystem::path& folder)> file;
    std::function<Result<void, StorageError>(const std::filesystem::path& folder, const std::string& key,
                                             const Bytes& value)>
        put;
    // Keeps three outcomes apart: an error when the store cannot be read, an empty optional when
    // the key is absent, and the bytes otherwise. The damaged-file test depends on the first two
    // not being merged.
    std::function<Found(const std::filesystem::path& folder, const std::string& key)> get;
    std::function<Result<std::filesystem::path, StorageError>(const std::filesystem::path& folder)> moveAside;
};

// The pasteboard cases all use this one board, since each board has a file of its own; the key
// given to put and get names an item inside it.
const std::string kBoard = "com.example.board";

// Builds the adapters. Each call makes a new store object from the folder alone, so no object
// carries state from one call to the next, and what a put wrote has to be found again by an object
// that never saw it.
std::vector<Store> stores() {
    return {
        {"keychain", [](const auto& folder) { return Keychain(folder).file(); },
         [](const auto& folder, const std::string& key, const Bytes& value) {
             return Keychain(folder).store(key, "group", {{}, value, "label", "description"});
         },
         [](const auto& folder, const std::string& key) -> Found {
             auto found = Keychain(folder).lookup(key, "group");
             if (!found.ok()) {
                 return fail(found.error());
             }
             return found.value() ? std::optional<Bytes>(found.value()->data) : std::nullopt;
         },
         [](const auto& folder) { return Keychain(folder).moveDamagedAside(); }},
        {"pasteboards",
         [](const auto& folder) { return folder / (Pasteboards::fileNameOf(kBoard) + ".plist"); },
         [](const auto& folder, const std::string& key, const Bytes& value) {
             return Pasteboards(folder).setData(kBoard, key, value);
         },
         [](const auto& folder, const std::string& key) { return Pasteboards(folder).read(kBoard, key); },
         [](const auto& folder) { return Pasteboards(folder).moveDamagedAside(kBoard); }},
        {"user_defaults", [](const auto& folder) { return folder / "defaults.plist"; },
         [](const auto& folder, const std::string& key, const Bytes& value) {
             return UserDefaults(folder / "defaults.plist").set(key, PlistValue(value));
         },
         [](const auto& folder, const std::string& key) -> Found {
             UserDefaults defaults(folder / "defaults.plist");
             // value() answers only an optional, so a file that failed to load would look like a
             // missing key. Asking for the load error first keeps the two apart.
             if (auto error = defaults.loadError()) {
                 return fail(*error);
             }
             auto value = defaults.value(key);
             const auto* bytes = value ? value->as<PlistData>() : nullptr;
             return bytes != nullptr ? std::optional<Bytes>(*bytes) : std::nullopt;
         },
         [](const auto& folder) { return UserDefaults(folder / "defaults.plist").moveDamagedAside(); }},
    };
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the file in place, past the store. The stream is a temporary, destroyed at the end of
// the statement, so the content is flushed before the function returns.
void writeContent(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Runs the body in a child process; answers its exit code (or -1 when it did not exit).
int inChild(const std::function<int()>& body) {
    // The child works on a copy of the parent's memory, so whatever it changes there, failed
    // expectations included, stays invisible to the parent; only the exit code returns, and it
    // holds 0 to 255. Leaving through _exit skips the destructors of objects copied from the
    // parent, such as the test's temporary folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1, which no test expects, so a crash
    // fails the check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StoreSafety, ADamagedFileIsNeverWrittenOverAndMovesAsideOnlyWhenAsked) {
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        TempDir dir;
        const auto folder = dir.path() / "store";
        ASSERT_TRUE(store.put(folder, "first", {1}).ok());
        ASSERT_TRUE(store.put(folder, "second", {2}).ok());
        // A torn copy from another tool: the items are still in it for whoever repairs it.
        const std::string damaged = contentOf(store.file(folder)).substr(0, 200) + "\n<dict><key>";
        writeContent(store.file(folder), damaged);

        // The write has to read the present items before it adds one, and it must stop there:
        // going on would replace the file with one that holds only the third item.
        const auto written = store.put(folder, "third", {3});
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), StorageError::BadFormat);
        EXPECT_EQ(contentOf(store.file(folder)), damaged);
        const auto read = store.get(folder, "first");
        ASSERT_FALSE(read.ok()) << "a damaged file reads as a failure, not as 'not found'";
        EXPECT_EQ(read.error(), StorageError::BadFormat);

        const auto moved = store.moveAside(folder);
        ASSERT_TRUE(moved.ok());
        EXPECT_NE(moved.value().filename().string().find(".damaged-"), std::string::npos);
        EXPECT_EQ(moved.value().parent_path(), store.file(folder).parent_path());
        EXPECT_EQ(contentOf(moved.value()), damaged);
        ASSERT_TRUE(store.put(folder, "third", {3}).ok());
        EXPECT_EQ(store.get(folder, "third").value(), Bytes{3});
        // The store is empty again after the move: an absent key now gives an empty optional and
        // no error, where the same read failed above.
        EXPECT_EQ(store.get(folder, "first").value(), std::nullopt);
    }
}

// A file the writer may not read is no store it can keep: the next change moves it aside, items and
// all, for whoever can read it, and starts the store anew.
TEST(StoreSafety, AFileThatCannotBeOpenedIsMovedAsideWithItsItems) {
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        TempDir dir;
        const auto folder = dir.path() / "store";
        ASSERT_TRUE(store.put(folder, "first", {1}).ok());
        ASSERT_TRUE(store.put(folder, "second", {2}).ok());
        const auto file = store.file(folder);
        // The writer may write into the folder but not read the file: another user's file (as
        // root, the writer drops to nobody and the folder becomes its) or one without read rights.
        const bool root = ::geteuid() == 0;
        constexpr uid_t kNobody = 65534;
        if (root) {
            // The child running as nobody must pass through this folder by name; the execute right
            // for others is enough for that and does not let it list the contents.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
            // The order matters: everything goes to nobody first, then the store's file alone goes
            // back to root with mode 0600. Renaming a file takes rights on its folder and not on
            // the file, so the writer can still move aside what it cannot open.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
                ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
            }
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        }
        // Root gives up its identity for good with setuid, so this happens in a child and the
        // parent keeps its rights for the checks below.
        const int outcome = inChild([&] {
            // The group has to go first: once the user is nobody, the process may no longer change
            // its group.
            if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                return 2;
            }
            const auto written = store.put(folder, "third", {3});
            return written.ok() ? 0 : 1;
        });
        EXPECT_EQ(outcome, 0) << "0: written, 1: refused, 2: no nobody";
        if (root) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
                ASSERT_EQ(::chown(entry.path().c_str(), 0, 0), 0);
            }
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
        std::vector<std::filesystem::path> moved;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
                moved.push_back(entry.path());
            }
        }
        ASSERT_EQ(moved.size(), 1u);
        // A renamed file keeps its mode, so without this line a test that is not run as root still
        // could not read it.
        ASSERT_EQ(::chmod(moved[0].c_str(), 0600), 0);
        const auto kept = readPlistDict(moved[0]);
        ASSERT_TRUE(kept.ok()) << "the items are kept in the file moved aside";
        EXPECT_EQ(store.get(folder, "third").value(), Bytes{3});
        EXPECT_EQ(store.get(folder, "first").value(), std::nullopt) << "the store starts anew";
    }
}

// A write that keeps failing is said once, not once per write; a folder in the file's place is no
// such failure: it is moved aside, said once, and the writes go on.
TEST(StoreSafety, FailedWritesOfUserDefaultsAreLoggedOnceNamingTheFile) {
    struct Row {
        const char* name;
        bool folderInPlace;  // else the folder is closed to the writer
        // The lines naming the file, +10 when a write succeeded.
        int outcome;
        std::string reason;
    };
    // With a folder in place the expected 11 is one line plus 10 for a successful write; the
    // closed folder gives 1, one line and no success in three attempts.
    const Row rows[] = {
        {"a folder in place of the file", true, 11, "a folder"},
        {"a read-only folder", false, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto folder = dir.path() / "store";
        const auto file = folder / "defaults.plist";
        ASSERT_TRUE(UserDefaults(file).set("first", PlistValue(1)).ok());
        const bool root = ::geteuid() == 0;
        constexpr uid_t kNobody = 65534;
        if (row.folderInPlace) {
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        } else {
            // As root the writer drops to nobody, for whom a folder of root's is read-only.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
        // Exit code: the lines naming the file, +10 when a write succeeded, +20 when the first does
        // not give the reason, 99 when nobody is missing.
        const int outcome = inChild([&] {
            if (!row.folderInPlace && root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                return 99;
            }
            // Starts before the store object exists, so lines logged while the file is being
            // opened count as well.
            testsupport::LogCapture lines;
            UserDefaults defaults(file);
            int written = 0;
            for (int i = 0; i < 3; ++i) {
                written += defaults.set("n", PlistValue(i)).ok() ? 1 : 0;
            }
            const auto named = lines.matching("defaults", file.string());
            const bool reason = row.reason.empty() ||
                                (!named.empty() && named[0].message.find(row.reason) != std::string::npos);
            // One line naming the file, a write that succeeded and the reason found give 1 + 10 +
            // 0 = 11; with the reason missing it would be 31.
            return static_cast<int>(named.size()) + (written > 0 ? 10 : 0) + (reason ? 0 : 20);
        });
        // An owner without the write right on a folder cannot delete its contents, so the right is
        // restored before the temporary folder goes.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(outcome, row.outcome) << "one line per file, not per write; the reason said";
    }
}

TEST(StoreSafety, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kItems = 100;
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        TempDir dir;
        const auto folder = dir.path() / "store";
        std::vector<pid_t> writers;
        // Both children are started before either is waited for, so their writes can overlap. Each
        // store takes 200 puts on the same file, and a put based on a stale copy would drop the
        // other writer's item.
        for (const char* prefix : {"a", "b"}) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                int failures = 0;
                for (int i = 0; i < kItems; ++i) {
                    failures +=
                        store.put(folder, prefix + std::to_string(i), {static_cast<std::uint8_t>(i)}).ok()
                            ? 0
                            : 1;
                }
                ::_exit(failures == 0 ? 0 : 1);
            }
            writers.push_back(pid);
        }
        for (const pid_t pid : writers) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        int missing = 0;
        for (const char* prefix : {"a", "b"}) {
            for (int i = 0; i < kItems; ++i) {
                const auto found = store.get(folder, prefix + std::to_string(i));
                missing += found.ok() && found.value() == Bytes{static_cast<std::uint8_t>(i)} ? 0 : 1;
            }
        }
        EXPECT_EQ(missing, 0);
    }
}

TEST(StoreSafety, OddNamesAreStoredWholeOrRefusedAndNeverThrow) {
    const std::string odd[] = {
        "",
        "..",
        "/",
        std::string(100, '/'),
        std::string(300, 'a'),
        std::string("a\0b", 3),
        "a",  // what a name cut at its NUL would become
        "\xff\xfe",
        "\xc0\xaf",      // an overlong '/'
        "\xed\xa0\x80",  // a lone surrogate
    };
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        TempDir dir;
        const auto folder = dir.path() / "store";
        // 42 lies outside the values 1 to 10 given to the odd names, so an odd name that lands on
        // this item shows up at the end.
        ASSERT_TRUE(store.put(folder, "kept", {42}).ok());
        std::uint8_t next = 0;
        // Each name gets its own number, so reading them back after the last put reveals two names
        // that share one item: "a" gets 7, and would overwrite the 6 of the name before it if that
        // one were cut at its NUL.
        std::map<std::string, std::uint8_t> stored;
        for (const std::string& name : odd) {
            SCOPED_TRACE(::testing::PrintToString(name));
            ++next;
            EXPECT_NO_THROW({
                const auto put = store.put(folder, name, {next});
                if (put.ok()) {
                    stored[name] = next;
                } else {
                    EXPECT_EQ(put.error(), StorageError::InvalidName);
                }
                static_cast<void>(store.get(folder, name));
            });
        }
        // These two names must be refused by every store; the others may be stored or refused, as
        // long as a stored one reads back its own value.
        EXPECT_FALSE(stored.contains(std::string("a\0b", 3)));
        EXPECT_FALSE(stored.contains("\xff\xfe"));
        for (const auto& [name, value] : stored) {
            EXPECT_EQ(store.get(folder, name).value(), Bytes{value}) << ::testing::PrintToString(name);
        }
        EXPECT_EQ(store.get(folder, "kept").value(), Bytes{42});
    }
}

// Here the name decides the file name and is not a key inside a file. A name that can be stored
// goes through set, read and remove; for a refused one the removal must fail too.
TEST(StoreSafety, OddPasteboardNamesNeverThrowAndNeverReachOutside) {
    const std::string odd[] = {
        "", "..", "/", std::string(100, '/'), std::string(300, 'a'), std::string("a\0b", 3), "\xff\xfe",
    };
    TempDir dir;
    const auto folder = dir.path() / "pasteboards";
    Pasteboards pasteboards(folder);
    for (const std::string& name : odd) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_NO_THROW({
            const bool exists = pasteboards.exists(name);
            static_cast<void>(exists);
            static_cast<void>(pasteboards.data(name, "data"));
            const auto set = pasteboards.setData(name, "data", {1});
            if (set.ok()) {
                EXPECT_TRUE(pasteboards.exists(name));
                EXPECT_EQ(pasteboards.data(name, "data"), Bytes{1});
                EXPECT_TRUE(pasteboards.remove(name).ok());
            } else {
                EXPECT_EQ(set.error(), StorageError::InvalidName);
                EXPECT_FALSE(pasteboards.remove(name).ok());
            }
        });
    }
    // Walks from one level above the store's folder, so a file written beside it is found. Entries
    // deeper than directly inside the folder fail too: a slash in a name must not create
    // subfolders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path() == folder || entry.path().parent_path() == folder) << entry.path();
    }
}

}  // namespace
