// What stands in a store's place that no store can be read from (a folder, a FIFO, a link that
// loops, a file this user may not read) is moved aside to "<file>.damaged-<time>", with a line
// naming both, and the store is made anew; nothing else beside it is touched, and nothing waits on
// a FIFO.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "StoreFile.h"
#include "TempDir.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Plist.h"
#include "platform/Sqlite.h"
#include "platform/UserDefaults.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/LogCapture.h"

using namespace platform;
using storagetest::TempDir;

namespace storeplace {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the work on a thread that, under root, has given up reading and writing past a file's mode
// bits, so that a file of mode 0 is as unreadable to it as to any other user.
void withoutOverride(const std::function<void()>& work) {
    std::thread thread([&] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
            data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
            ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        }
        work();
    });
    thread.join();
}

const std::string kBoard = "com.example.board";

// One store in a folder: its place (the file whose place is taken) and one change that must
// succeed and read back.
struct Store {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& folder)> place;
    std::function<bool(const std::filesystem::path& folder)> changeAndReadBack;
};

std::vector<Store> stores() {
    const auto defaultsFile = [](const std::filesystem::path& folder) { return folder / "prefs.plist"; };
    const auto changeDefaults = [=](const std::filesystem::path& folder) {
        UserDefaults defaults(defaultsFile(folder), DamagedFile::MoveAside);
        return defaults.set("volume", PlistValue(std::int64_t{7})).ok() &&
               UserDefaults(defaultsFile(folder)).integer("volume") == 7;
    };
    const auto boardFile = [](const std::filesystem::path& folder) {
        return folder / (Pasteboards::fileNameOf(kBoard) + ".plist");
    };
    const auto changeBoard = [](const std::filesystem::path& folder) {
        Pasteboards boards(folder, DamagedFile::MoveAside);
        return boards.setData(kBoard, "guids", Bytes{1, 2}).ok() &&
               boards.data(kBoard, "guids") == Bytes{1, 2};
    };
    return {
        {"preferences", defaultsFile, changeDefaults},
        {"the preferences' lock",
         [=](const auto& folder) { return detail::lockFileOf(defaultsFile(folder)); }, changeDefaults},
        {"keychain", [](const auto& folder) { return Keychain(folder).file(); },
         [](const std::filesystem::path& folder) {
             Keychain keychain(folder);
             const GenericPassword item{{}, {9}, "label", "description"};
             return keychain.store("id", "group", item).ok() && keychain.find("id", "group") == item;
         }},
        {"pasteboard", boardFile, changeBoard},
        {"the pasteboard's lock", [=](const auto& folder) { return detail::lockFileOf(boardFile(folder)); },
         changeBoard},
        {"database", [](const auto& folder) { return folder / "data.db"; },
         [](const std::filesystem::path& folder) {
             auto db = SqliteDb::openChecked(folder / "data.db", "test");
             if (!db.ok() || !db.value().exec("create table t (v integer); insert into t values (5);").ok()) {
                 return false;
             }
             auto read = db.value().prepare("select v from t");
             return read.ok() && read.value().step().ok() && read.value().columnInt64(0) == 5;
         }},
        {"a file written whole", [](const auto& folder) { return folder / "config.plist"; },
         [](const std::filesystem::path& folder) {
             const auto file = folder / "config.plist";
             PlistDict items;
             items.emplace("tab", PlistValue(std::int64_t{2}));
             if (!writePlist(file, PlistValue(items)).ok()) {
                 return false;
             }
             const auto read = readPlistDict(file);
             return read.ok() && read.value().count("tab") == 1;
         }},
    };
}

}  // namespace

TEST(StorePlace, WhatNoStoreCanBeIsMovedAsideNamedAndTheStoreMadeAnew) {
    struct Row {
        const char* name;
        // Puts the thing in the place; answers how to tell it again where it was moved to.
        std::function<std::function<bool(const std::filesystem::path&)>(const std::filesystem::path&)> put;
    };
    const std::vector<Row> rows = {
        {"a folder",
         [](const std::filesystem::path& place) {
             std::filesystem::create_directories(place);
             std::ofstream(place / "inside") << "kept";
             return [](const std::filesystem::path& moved) { return contentOf(moved / "inside") == "kept"; };
         }},
        {"a FIFO",
         [](const std::filesystem::path& place) {
             EXPECT_EQ(::mkfifo(place.c_str(), 0600), 0);
             return [](const std::filesystem::path& moved) {
                 struct stat info {};
                 return ::lstat(moved.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
             };
         }},
        {"a link that loops",
         [](const std::filesystem::path& place) {
             std::filesystem::create_symlink(place.filename(), place);
             return [name = place.filename()](const std::filesystem::path& moved) {
                 return std::filesystem::is_symlink(moved) && std::filesystem::read_symlink(moved) == name;
             };
         }},
        {"a file this user may not read",
         [](const std::filesystem::path& place) {
             std::ofstream(place) << "kept";
             EXPECT_EQ(::chmod(place.c_str(), 0), 0);
             return [](const std::filesystem::path& moved) {
                 ::chmod(moved.c_str(), 0600);
                 return contentOf(moved) == "kept";
             };
         }},
    };
    for (const Store& store : stores()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(store.name) + ", " + row.name);
            TempDir dir;
            const auto folder = dir.path() / "home";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "neighbour") << "untouched";
            const auto place = store.place(folder);
            const auto wasThere = row.put(place);
            testsupport::LogCapture lines;
            testsupport::FifoWatch watch({place});
            bool changed = false;
            withoutOverride([&] { changed = store.changeAndReadBack(folder); });
            EXPECT_FALSE(watch.finish()) << "it waited on the FIFO";
            EXPECT_TRUE(changed);

            std::vector<std::filesystem::path> moved;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const auto name = entry.path().filename().string();
                if (name.rfind(place.filename().string() + ".damaged-", 0) == 0) {
                    moved.push_back(entry.path());
                }
            }
            if (moved.size() != 1) {
                ADD_FAILURE() << "moved aside " << moved.size() << " times beside the place, not once";
                continue;
            }
            EXPECT_TRUE(wasThere(moved[0])) << "what stood there is kept as it was";
            EXPECT_EQ(contentOf(folder / "neighbour"), "untouched");
            bool named = false;
            for (const auto& line : lines.lines()) {
                named =
                    named || (line.message.find(place.string()) != std::string::npos &&
                              line.message.find("moved aside to " + moved[0].string()) != std::string::npos);
            }
            EXPECT_TRUE(named) << "a line names the place and where it went";
        }
    }
}

}  // namespace storeplace
