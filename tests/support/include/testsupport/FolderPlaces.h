#pragma once
// What another program or someone with the user's rights may leave in the place of a folder the
// client keeps below its home, and the check that the client gets past each: what stood there is
// moved aside beside the place once, kept as it was, with a line naming the place and where it went;
// the folder is made anew; and nothing outside the home is written or removed, through a link that
// leads to a folder out there (holding a foreign file and an old day log) or one that leads nowhere.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace testsupport {

// The folder a link may lead out to, beside the home.
struct OutsideFolder {
    std::filesystem::path folder;
    std::filesystem::path nowhere;  // must never come to be
};

struct FolderDamage {
    const char* name;
    // Puts the thing in the place; answers how to tell it again where it was moved to.
    std::function<std::function<bool(const std::filesystem::path&)>(const std::filesystem::path& place,
                                                                    const OutsideFolder& outside)>
        put;
};

// The two links a folder's place may hold; with files, a file and a FIFO too.
[[nodiscard]] inline std::vector<FolderDamage> folderDamages(bool withFiles) {
    const auto linkTo = [](const std::filesystem::path& place, const std::filesystem::path& target) {
        std::filesystem::create_directory_symlink(target, place);
        return [target](const std::filesystem::path& moved) {
            return std::filesystem::is_symlink(moved) && std::filesystem::read_symlink(moved) == target;
        };
    };
    std::vector<FolderDamage> damages = {
        {"a link that leads nowhere yet",
         [=](const std::filesystem::path& place, const OutsideFolder& outside) {
             return linkTo(place, outside.nowhere);
         }},
        {"a link to a folder outside",
         [=](const std::filesystem::path& place, const OutsideFolder& outside) {
             return linkTo(place, outside.folder);
         }},
    };
    if (withFiles) {
        damages.push_back({"a file", [](const std::filesystem::path& place, const OutsideFolder&) {
                               std::ofstream(place) << "kept";
                               return [](const std::filesystem::path& moved) {
                                   return fileContent(moved) == "kept";
                               };
                           }});
        damages.push_back({"a FIFO", [](const std::filesystem::path& place, const OutsideFolder&) {
                               EXPECT_EQ(::mkfifo(place.c_str(), 0600), 0);
                               return [](const std::filesystem::path& moved) {
                                   struct stat info {};
                                   return ::lstat(moved.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
                               };
                           }});
    }
    return damages;
}

// Every name below the folder with its content (a folder's is empty).
[[nodiscard]] inline std::map<std::string, std::string> folderContent(const std::filesystem::path& folder) {
    std::map<std::string, std::string> content;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        content[entry.path().lexically_relative(folder).string()] =
            entry.is_regular_file() ? fileContent(entry.path()) : std::string();
    }
    return content;
}

// For each damage, in a fresh root of the home (named with addHomeRoot): puts it in the folder's
// place that place() names, runs the work (which must answer true: the store behind it works) and
// checks what the header says. Outside, the link's folder holds a foreign file and a day log of the
// login library named for ten days ago, both dated ten days ago.
inline void checkEveryFolderDamage(
    const std::function<std::filesystem::path(const std::filesystem::path& root)>& place,
    const std::function<bool(const std::filesystem::path& root)>& work, bool withFiles = false) {
    for (const FolderDamage& damage : folderDamages(withFiles)) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const auto root = dir.path() / "root";
        const OutsideFolder outside{dir.path() / "outside", dir.path() / "nowhere"};
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside.folder);
        const auto tenDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(240);
        for (const char* name : {"notes.txt", "MjAyMDAxMDE=", "day.log"}) {
            std::ofstream(outside.folder / name) << "not the client's";
            std::filesystem::last_write_time(outside.folder / name, tenDaysAgo);
        }
        const auto before = folderContent(outside.folder);
        platform::addHomeRoot(root);
        const auto folder = place(root);
        std::filesystem::create_directories(folder.parent_path());
        const auto wasThere = damage.put(folder, outside);
        LogCapture lines;
        FifoWatch watch({folder});
        EXPECT_TRUE(work(root)) << "the store behind it works";
        EXPECT_FALSE(watch.finish()) << "it waited on the FIFO";

        EXPECT_EQ(folderContent(outside.folder), before) << "written or removed outside";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside.nowhere)))
            << "a folder made outside";
        const auto moved = keptAside(folder);
        if (moved.size() != 1) {
            ADD_FAILURE() << "moved aside " << moved.size() << " times beside the place, not once";
            continue;
        }
        EXPECT_TRUE(wasThere(moved[0])) << "what stood there is kept as it was";
        struct stat info {};
        EXPECT_TRUE(::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << "not made anew";
        bool named = false;
        for (const auto& line : lines.lines()) {
            named = named || (line.message.find(folder.string()) != std::string::npos &&
                              line.message.find("moved aside to " + moved[0].string()) != std::string::npos);
        }
        EXPECT_TRUE(named) << "a line names the place and where it went";
    }
}

}  // namespace testsupport
