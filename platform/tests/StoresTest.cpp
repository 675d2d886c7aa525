/*
 * Exercises settings, keychain, pasteboards and the choice of data folders, the stores through
 * real files in temporary folders. Several tests read back through a second object on the same
 * path what a first one wrote, so the file has to carry it. Writers in several threads, each with
 * its own object, check that changes to one file are not lost, while planted folders and a broken
 * file check what is refused. The last test needs no files: it hands the folder lookup a made-up
 * environment and compares the resulting paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <thread>

#include "TempDir.h"
#include "platform/DataRoot.h"
#include "platform/HomeFiles.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

using namespace platform;
using storagetest::TempDir;

namespace {

// A path that cannot be examined gives 0, which none of the expected modes equals, so a missing
// file fails the check. stat follows links, so a link shows the mode of its target.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(UserDefaults, ValuesSurviveIntoTheNextProcessAndConvertLikeSettings) {
    TempDir dir;
    const auto file = dir.path() / "Library" / "Preferences" / "defaults.plist";
    {
        UserDefaults defaults(file);
        ASSERT_TRUE(defaults.set("proxy_host", PlistValue("127.0.0.1")).ok());
        ASSERT_TRUE(defaults.set("proxy_port", PlistValue(8000)).ok());
        ASSERT_TRUE(defaults.set("port_text", PlistValue("443")).ok());
        ASSERT_TRUE(defaults.set("ratio", PlistValue(2.9)).ok());
        ASSERT_TRUE(defaults.set("firstLaunch", PlistValue(true)).ok());
        ASSERT_TRUE(defaults.set("gone", PlistValue(1)).ok());
        ASSERT_TRUE(defaults.remove("gone").ok());
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.string("proxy_host"), "127.0.0.1");
    EXPECT_EQ(reopened.integer("proxy_port"), 8000);
    // Numbers are converted on reading: the text "443" gives 443, and 2.9 loses its fraction and
    // gives 2.
    EXPECT_EQ(reopened.integer("port_text"), 443);
    EXPECT_EQ(reopened.integer("ratio"), 2);
    EXPECT_TRUE(reopened.boolean("firstLaunch"));
    EXPECT_EQ(reopened.integer("absent"), 0);
    EXPECT_FALSE(reopened.value("gone").has_value());
    // The conversion does not run the other way: the number 8000 is not handed out as text. An
    // absent number, above, reads as 0 and cannot be told from a stored 0 by integer() alone.
    EXPECT_FALSE(reopened.string("proxy_port").has_value());
}

TEST(Keychain, KeepsItemsInAUserOnlyFileInsideAUserOnlyFolder) {
    TempDir dir;
    const auto folder = dir.path() / "keychain";
    ASSERT_TRUE(makeFolders(folder, 0755).ok());  // made too wide by someone else
    Keychain keychain(folder);
    const GenericPassword item{{1, 2, 3}, {9, 9}, "label", "description"};
    ASSERT_TRUE(keychain.store("Ksid", "", item).ok());
    // The folder already existed with 0755, so the store has to narrow it itself; a mode that is
    // applied only when creating a folder would leave it wide.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(keychain.file()), 0600u);
    EXPECT_EQ(Keychain(folder).find("Ksid"), item);
}

TEST(Keychain, ItemsAreKeptApartByIdentifierAndAccessGroupAndCanBeReplacedAndRemoved) {
    TempDir dir;
    Keychain keychain(dir.path() / "keychain");
    ASSERT_TRUE(keychain.store("Ksid", "", {{1}, {1}, {}, {}}).ok());
    ASSERT_TRUE(keychain.store("Ksid", "group", {{2}, {2}, {}, {}}).ok());
    // Same identifier and same group as the first item, so this replaces {1} with {3}; the item
    // under "group" keeps its {2}.
    ASSERT_TRUE(keychain.store("Ksid", "", {{3}, {3}, {}, {}}).ok());
    EXPECT_EQ(keychain.find("Ksid")->data, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(keychain.find("Ksid", "group")->data, (std::vector<std::uint8_t>{2}));
    EXPECT_FALSE(keychain.find("Other").has_value());
    ASSERT_TRUE(keychain.remove("Ksid").ok());
    EXPECT_FALSE(keychain.find("Ksid").has_value());
    EXPECT_TRUE(keychain.find("Ksid", "group").has_value());
}

TEST(Pasteboards, ItemsWrittenByOneApplicationAreReadByAnother) {
    TempDir dir;
    Pasteboards writer(dir.path() / "pasteboards");
    Pasteboards reader(dir.path() / "pasteboards");
    const std::string name = "com.example.guidlist";
    // Asking before anything is written also shows that the reader does not hold on to the
    // absence: the same object must see the writer's items later.
    EXPECT_FALSE(reader.exists(name));
    EXPECT_FALSE(reader.data(name, "data").has_value());
    ASSERT_TRUE(writer.setData(name, "data", {1, 2, 3}).ok());
    ASSERT_TRUE(writer.setData(name, "token", {7}).ok());
    EXPECT_TRUE(reader.exists(name));
    EXPECT_EQ(reader.data(name, "data"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(reader.data(name, "token"), (std::vector<std::uint8_t>{7}));
    EXPECT_FALSE(reader.data(name, "other").has_value());
    ASSERT_TRUE(writer.remove(name).ok());
    EXPECT_FALSE(reader.exists(name));
}

TEST(Pasteboards, ConcurrentWritersOfOnePasteboardLoseNoItem) {
    TempDir dir;
    constexpr int kWriters = 4;
    constexpr int kItems = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each thread opens its own object, so a lock inside an object would not keep them apart,
        // nor would a POSIX record lock, which belongs to the whole process. w is copied because
        // the loop goes on changing it.
        writers.emplace_back([&, w] {
            Pasteboards own(dir.path());
            for (int i = 0; i < kItems; ++i) {
                EXPECT_TRUE(own.setData("shared", std::to_string(w) + "/" + std::to_string(i), {1}).ok());
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    Pasteboards reader(dir.path());
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kItems; ++i) {
            EXPECT_TRUE(reader.data("shared", std::to_string(w) + "/" + std::to_string(i)).has_value());
        }
    }
}

TEST(Pasteboards, UpdatesAreReadModifyWritesThatLoseNoAppendAndWriteOnlyWhenAsked) {
    TempDir dir;
    Pasteboards pasteboards(dir.path() / "boards");
    // Leaving the item alone creates no pasteboard.
    std::optional<std::vector<std::uint8_t>> seen = std::vector<std::uint8_t>{9};
    ASSERT_TRUE(pasteboards
                    .update("list", "bytes",
                            [&](const auto& current) {
                                seen = current;
                                // An empty optional as the answer means that nothing is to be
                                // written.
                                return std::optional<std::vector<std::uint8_t>>{};
                            })
                    .ok());
    EXPECT_FALSE(seen.has_value());
    EXPECT_FALSE(pasteboards.exists("list"));
    ASSERT_TRUE(pasteboards.setData("list", "other", {7}).ok());

    // Appenders in several threads, each with its own object as another process would have.
    constexpr int kWriters = 4;
    constexpr int kAppends = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            Pasteboards own(dir.path() / "boards");
            for (int i = 0; i < kAppends; ++i) {
                // The callback gets the item as it stands at that moment and answers the whole new
                // item. Reading and writing in separate calls would let two appenders start from
                // the same bytes, and one append would be lost.
                EXPECT_TRUE(own.update("list", "bytes",
                                       [&](const auto& current) {
                                           auto next = current.value_or(std::vector<std::uint8_t>{});
                                           next.push_back(static_cast<std::uint8_t>(w));
                                           return std::optional(next);
                                       })
                                .ok());
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto list = pasteboards.data("list", "bytes");
    ASSERT_TRUE(list.has_value());
    // 4 writers times 10 appends give 40 bytes; their order is not checked, since the threads
    // interleave freely.
    EXPECT_EQ(list->size(), std::size_t{kWriters * kAppends});
    EXPECT_EQ(pasteboards.data("list", "other"), std::vector<std::uint8_t>{7});
}

TEST(Pasteboards, AnUpdateOfADamagedPasteboardFailsAndKeepsTheFile) {
    TempDir dir;
    Pasteboards pasteboards(dir.path() / "boards");
    ASSERT_TRUE(pasteboards.setData("list", "bytes", {1}).ok());
    const auto file = dir.path() / "boards" / "list.plist";
    ASSERT_TRUE(writeFileAtomically(file, std::vector<std::uint8_t>{'<', 'x'}, 0600).ok());
    // Stays false when the update gives up on the unreadable file before calling back, so no
    // callback can take the damage for an absent item and start a new list over it.
    bool asked = false;
    const auto result = pasteboards.update("list", "bytes", [&](const auto&) {
        asked = true;
        return std::optional(std::vector<std::uint8_t>{2});
    });
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(asked);
    EXPECT_EQ(readFile(file, homefile::kPropertyList).value(), (std::vector<std::uint8_t>{'<', 'x'}));
}

TEST(Pasteboards, AFolderThatAnotherUserCouldHaveFilledIsNeitherReadNorWritten) {
    const std::string name = "com.example.guidlist";
    struct Case {
        std::string name;
        // Puts something at the folder's path, with a planted pasteboard behind it.
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& planted)>
            prepare;
        bool writable;
    };
    const Case cases[] = {
        {"link_to_a_folder_elsewhere",
         [](const auto& folder, const auto& planted) {
             std::filesystem::create_directory_symlink(planted, folder);
         },
         false},
        {"folder_anyone_may_write_into",
         [](const auto& folder, const auto& planted) {
             std::filesystem::rename(planted, folder);
             std::filesystem::permissions(folder, std::filesystem::perms::all);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto planted = dir.path() / "planted";
        // The planted board is valid and has the right name, so only the folder it is reached
        // through can be the reason for not reading it.
        ASSERT_TRUE(Pasteboards(planted).setData(name, "data", {6, 6, 6}).ok());
        const auto folder = dir.path() / "pasteboards";
        c.prepare(folder, planted);
        Pasteboards pasteboards(folder);
        // The reads have to come before the write: in the writable case the write narrows the
        // folder to 0700, after which the rights that caused the refusal are gone.
        EXPECT_FALSE(pasteboards.exists(name));
        EXPECT_FALSE(pasteboards.data(name, "data").has_value());
        const auto written = pasteboards.setData(name, "token", {1});
        EXPECT_EQ(written.ok(), c.writable);
        if (c.writable) {
            EXPECT_EQ(modeOf(folder), 0700u) << "narrowed before it was written";
        } else {
            EXPECT_EQ(written.error(), StorageError::AccessDenied);
        }
    }
}

TEST(Pasteboards, NamesNeverReachOutsideTheFolder) {
    // A slash becomes %2F, a space %20 and a leading dot %2E, while later dots stay.
    // "../../etc/passwd" thus turns into a single file name with no separator left in it.
    const std::pair<std::string, std::string> cases[] = {
        {"com.example.guidlist", "com.example.guidlist"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {".hidden", "%2Ehidden"},
        {"a b", "a%20b"},
    };
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(Pasteboards::fileNameOf(name), file);
    }
}

struct RootCase {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string home;
    std::string caches;
    std::string runtime;
};

TEST(DataRoot, FoldersFollowTheEnvironment) {
    // VOICEROOMS_HOME wins over HOME and gets three subfolders of its own. An XDG variable counts
    // only when its path is absolute, so "rel" falls back to the folder under HOME.
    const RootCase cases[] = {
        {"xdg_defaults",
         {{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         "/home/u/.local/share/voicerooms",
         "/home/u/.cache/voicerooms",
         "/run/user/1000/voicerooms"},
        {"xdg_set",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_RUNTIME_DIR", "/r"}},
         "/d/voicerooms",
         "/c/voicerooms",
         "/r/voicerooms"},
        {"relative_xdg_ignored",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_RUNTIME_DIR", "/r"}},
         "/home/u/.local/share/voicerooms",
         "/home/u/.cache/voicerooms",
         "/r/voicerooms"},
        {"override",
         {{"HOME", "/home/u"}, {"VOICEROOMS_HOME", "/tmp/t"}},
         "/tmp/t/home",
         "/tmp/t/caches",
         "/tmp/t/run"},
    };
    for (const auto& c : cases) {
        // Answers from the case's map and not from the process environment, so the machine running
        // the test has no influence and an unlisted variable is simply unset.
        const auto root = DataRoot::fromEnvironment([&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional(it->second);
        });
        EXPECT_EQ(root.home(), c.home) << c.name;
        EXPECT_EQ(root.caches(), c.caches) << c.name;
        EXPECT_EQ(root.runtime(), c.runtime) << c.name;
        EXPECT_EQ(root.documents(), std::filesystem::path(c.home) / "Documents") << c.name;
    }
}

}  // namespace
