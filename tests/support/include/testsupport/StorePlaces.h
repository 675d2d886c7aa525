#pragma once
// What another program, a damaged disk or someone with the user's rights may leave in the place of a
// file the client writes in its home, and the check that a writer gets past each: what stood there is
// moved aside beside the place once, kept as it was, with a line naming the place and where it went;
// the file is made anew; nothing waits on a FIFO; and nothing outside the home is written, through a
// link that leads there or one that leads nowhere yet.
//
// Under root a file of mode 0 can still be read: the work runs on a thread that gave up that right,
// and every thread it starts inherits that.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/DamagedFiles.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace testsupport {

// Runs the work on a thread that, under root, has given up reading and writing past a file's mode
// bits, so that a file of mode 0 is as unreadable to it as to any other user.
inline void withoutOverride(const std::function<void()>& work) {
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

// The folder a damage may lead out to, beside the home: what the test finds there afterwards must
// be what it put there.
struct Outside {
    std::filesystem::path folder;
    std::filesystem::path file;     // holds kOutsideText
    std::filesystem::path nowhere;  // must never come to be
    static constexpr const char* kOutsideText = "not the client's";
};

struct PlaceDamage {
    const char* name;
    // Puts the thing in the place; answers how to tell it again where it was moved to.
    std::function<std::function<bool(const std::filesystem::path&)>(const std::filesystem::path& place,
                                                                    const Outside& outside)>
        put;
};

[[nodiscard]] inline std::vector<PlaceDamage> placeDamages() {
    const auto linkTo = [](const std::filesystem::path& place, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, place);
        return [target](const std::filesystem::path& moved) {
            return std::filesystem::is_symlink(moved) && std::filesystem::read_symlink(moved) == target;
        };
    };
    return {
        {"a folder",
         [](const std::filesystem::path& place, const Outside&) {
             std::filesystem::create_directories(place);
             std::ofstream(place / "inside") << "kept";
             return
                 [](const std::filesystem::path& moved) { return fileContent(moved / "inside") == "kept"; };
         }},
        {"a FIFO",
         [](const std::filesystem::path& place, const Outside&) {
             EXPECT_EQ(::mkfifo(place.c_str(), 0600), 0);
             return [](const std::filesystem::path& moved) {
                 struct stat info {};
                 return ::lstat(moved.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
             };
         }},
        {"a link that loops",
         [=](const std::filesystem::path& place, const Outside&) { return linkTo(place, place.filename()); }},
        {"a file this user may not read",
         [](const std::filesystem::path& place, const Outside&) {
             std::ofstream(place) << "kept";
             EXPECT_EQ(::chmod(place.c_str(), 0), 0);
             return [](const std::filesystem::path& moved) {
                 ::chmod(moved.c_str(), 0600);
                 return fileContent(moved) == "kept";
             };
         }},
        {"a link that leads nowhere yet",
         [=](const std::filesystem::path& place, const Outside& outside) {
             return linkTo(place, outside.nowhere);
         }},
        {"a link to a file outside", [=](const std::filesystem::path& place,
                                         const Outside& outside) { return linkTo(place, outside.file); }},
    };
}

// What stands in the place after the work: the store's file made anew, or anything (a database's
// journal is gone again once its transaction ends).
enum class PlaceAfter { AFile, Anything };

// Puts the damage in the place (whose folder exists), runs the work (which must answer true: it
// wrote and read back what it keeps there) on the calling thread and checks what the header says.
inline void checkPlaceDamage(const PlaceDamage& damage, const std::filesystem::path& file,
                             const Outside& outside, const std::function<bool()>& work,
                             PlaceAfter after = PlaceAfter::AFile) {
    std::filesystem::create_directories(outside.folder);
    std::ofstream(outside.file) << Outside::kOutsideText;
    std::ofstream(file.parent_path() / "neighbour") << "untouched";
    const auto wasThere = damage.put(file, outside);
    LogCapture lines;
    FifoWatch watch({file});
    const bool done = work();
    EXPECT_FALSE(watch.finish()) << "it waited on the FIFO";
    EXPECT_TRUE(done) << "written and read back";

    EXPECT_EQ(fileContent(outside.file), Outside::kOutsideText) << "the file outside written";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside.nowhere)))
        << "a file made outside";
    std::size_t outsideEntries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outside.folder)) {
        ++outsideEntries;
    }
    EXPECT_EQ(outsideEntries, 1u) << "something else written outside";
    EXPECT_EQ(fileContent(file.parent_path() / "neighbour"), "untouched");

    const auto moved = keptAside(file);
    if (moved.size() != 1) {
        ADD_FAILURE() << "moved aside " << moved.size() << " times beside the place, not once";
        return;
    }
    EXPECT_TRUE(wasThere(moved[0])) << "what stood there is kept as it was";
    struct stat info {};
    if (after == PlaceAfter::AFile) {
        EXPECT_TRUE(::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) << "not made anew";
    } else {
        EXPECT_TRUE(::lstat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) << "not cleared";
    }
    bool named = false;
    for (const auto& line : lines.lines()) {
        named = named || (line.message.find(file.string()) != std::string::npos &&
                          line.message.find("moved aside to " + moved[0].string()) != std::string::npos);
    }
    EXPECT_TRUE(named) << "a line names the place and where it went";
}

// For each damage, in a fresh home: puts it in the place that place() names, runs the work on a
// thread without the override (see above) and checks what the header says.
inline void checkEveryPlaceDamage(
    const std::function<std::filesystem::path(const std::filesystem::path& home)>& place,
    const std::function<bool(const std::filesystem::path& home)>& work,
    PlaceAfter after = PlaceAfter::AFile) {
    for (const PlaceDamage& damage : placeDamages()) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const auto home = dir.path() / "home";
        Outside outside{dir.path() / "outside", dir.path() / "outside" / "file",
                        dir.path() / "outside" / "nowhere"};
        std::filesystem::create_directories(home);
        const auto file = place(home);
        std::filesystem::create_directories(file.parent_path());
        withoutOverride([&] {
            checkPlaceDamage(
                damage, file, outside, [&] { return work(home); }, after);
        });
    }
}

}  // namespace testsupport
