// The client's start and end with a FIFO, or a file larger than its kind holds, in place of each file
// it reads from its home as it starts or ends. Another program or a damaged disk may leave either:
// neither may hold the client up or fill its memory, and the user learns which file was refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientServices.h"
#include "core/Caches.h"
#include "core/DatabaseHelper.h"
#include "core/InterfaceManager.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "login/PfloginPlatformData.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/ProcessLogReport.h"
#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/HomeFiles.h"
#include "platform/ThreadLoop.h"
#include "platform/UserDefaults.h"
#include "room/Gifts.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/FolderPlaces.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace client::homefilestest {
namespace {

// The day's file of the login library's log, as the client names it now.
std::string dailyLogName() {
    const platform::SystemWallClock wall;
    return login::logDayFileName(login::logDayText(login::localTimeOf(wall.unixSeconds()))).value_or("");
}

// The lines that name the file.
std::vector<std::string> linesNaming(const testsupport::LogCapture& capture,
                                     const std::filesystem::path& file) {
    std::vector<std::string> found;
    for (const auto& line : capture.lines()) {
        if (line.message.find(file.string()) != std::string::npos) {
            found.push_back(line.message);
        }
    }
    return found;
}

TEST(ClientHome, NoFileOfTheHomeHoldsUpTheStartOrTheEnd) {
    const auto tooLarge = [](const platform::FileKind& kind) {
        return "refused: larger than the " + std::to_string(kind.limit) + " bytes one holds";
    };
    struct Row {
        const char* name;
        std::filesystem::path (*where)(const platform::DataRoot&);
        platform::FileKind kind;
        std::string fifoSays;
        // None: a larger file is no fault of this kind (the daily log is emptied past 1 MiB).
        std::optional<std::string> largeSays;
    };
    using platform::homefile::kDailyLog;
    using platform::homefile::kIdentifier;
    using platform::homefile::kProcessLog;
    using platform::homefile::kPropertyList;
    using platform::homefile::kSignatures;
    const std::string notAFile = "refused: not a regular file";
    const std::vector<Row> rows = {
        {"the user defaults",
         [](const platform::DataRoot& root) {
             return root.library() / "Preferences" / "com.example.voicerooms.plist";
         },
         kPropertyList, notAFile, tooLarge(kPropertyList)},
        {"the keychain", [](const platform::DataRoot& root) { return root.keychain() / "items.plist"; },
         kPropertyList, notAFile, tooLarge(kPropertyList)},
        {"the advertising identifier",
         [](const platform::DataRoot& root) { return root.keychain() / "advertising-id"; }, kIdentifier,
         notAFile, tooLarge(kIdentifier)},
        {"the device identifier",
         [](const platform::DataRoot& root) { return root.library() / "dva-device-id"; }, kIdentifier,
         notAFile, tooLarge(kIdentifier)},
        {"the login library's settings",
         [](const platform::DataRoot& root) {
             return root.library() / "PfloginConf" / login::kConfigFileName;
         },
         kPropertyList, notAFile, tooLarge(kPropertyList)},
        {"the signature file",
         [](const platform::DataRoot& root) { return root.library() / "PfloginConf" / login::kSigFileName; },
         kSignatures, notAFile, tooLarge(kSignatures)},
        {"the login process log",
         [](const platform::DataRoot& root) {
             return root.library() / "PfloginConf" / login::kProcessReportStoreName;
         },
         kProcessLog, notAFile, tooLarge(kProcessLog)},
        {"the daily log",
         [](const platform::DataRoot& root) {
             return root.caches() / login::kLogFolderName / dailyLogName();
         },
         kDailyLog, "was a FIFO: moved aside to", std::nullopt},
    };
    for (const Row& row : rows) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (fifo ? ", a FIFO" : ", too large"));
            testsupport::TempDir dir;
            const auto root = platform::DataRoot::at(dir.path());
            ASSERT_TRUE(root.create().ok());
            const std::string day = dailyLogName();
            const auto file = row.where(root);
            ASSERT_TRUE(platform::makeFolders(file.parent_path(), 0700).ok());
            if (fifo) {
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else {
                // Sparse: it takes no disk space.
                std::ofstream(file).put('\0');
                std::filesystem::resize_file(file, row.kind.limit + 1);
            }
            testsupport::LogCapture lines(platform::LogLevel::warn);
            testsupport::FifoWatch watch({file});
            {
                platform::MainLoop loop;
                ClientServicesOptions options;
                options.engines = room::SpeechEngineFactory{};
                options.root = root;
                ClientServices services(loop, ClientSettings{}, std::move(options));
            }
            EXPECT_FALSE(watch.finish()) << "held up by the file";
            if (day != dailyLogName()) {
                continue;  // midnight passed: the client chose another day's file
            }
            const auto said = linesNaming(lines, file);
            const auto expected = fifo ? std::optional(row.fifoSays) : row.largeSays;
            if (expected) {
                EXPECT_FALSE(said.empty()) << "no line names the file";
                if (!said.empty()) {
                    EXPECT_NE(said.front().find(*expected), std::string::npos) << said.front();
                }
            }
        }
    }
}

// A preferences file whose content cannot be the settings is moved aside as the client starts,
// with a line naming both files, and the preferences are written anew; left in place, it would
// refuse every preference from then on, run after run.
TEST(ClientHome, ADamagedPreferencesFileIsMovedAsideAndWrittenAnew) {
    struct Row {
        const char* name;
        std::string bytes;
        // Sparse bytes to this size after the text.
        std::optional<std::size_t> size;
    };
    const Row rows[] = {
        {"random bytes", std::string("\x8f\x03\xd1\x00\x7e\xc2\x19\xfa\x44\x00\xb3\x5d", 12), std::nullopt},
        {"a property list that is not a dictionary",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array/></plist>)", std::nullopt},
        {"larger than a preferences file holds", "", platform::homefile::kPropertyList.limit + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        const auto root = platform::DataRoot::at(dir.path());
        ASSERT_TRUE(root.create().ok());
        const auto file = root.library() / "Preferences" / "com.example.voicerooms.plist";
        ASSERT_TRUE(platform::makeFolders(file.parent_path(), 0700).ok());
        std::ofstream(file, std::ios::binary) << row.bytes;
        if (row.size) {
            std::filesystem::resize_file(file, *row.size);
        }
        const auto damagedSize = std::filesystem::file_size(file);
        testsupport::LogCapture lines(platform::LogLevel::warn);
        {
            platform::MainLoop loop;
            ClientServicesOptions options;
            options.engines = room::SpeechEngineFactory{};
            options.root = root;
            ClientServices services(loop, ClientSettings{}, std::move(options));
            EXPECT_TRUE(
                services.manager().environment().defaults.set("probe", platform::PlistValue{"kept"}).ok());
        }
        std::vector<std::filesystem::path> moved;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
                moved.push_back(entry.path());
            }
        }
        ASSERT_EQ(moved.size(), 1u) << "moved aside";
        EXPECT_EQ(std::filesystem::file_size(moved[0]), damagedSize) << "as it was";
        const auto said = linesNaming(lines, moved[0]);
        ASSERT_EQ(said.size(), 1u) << "one line names where it went";
        EXPECT_NE(said[0].find("damaged preferences " + file.string()), std::string::npos) << said[0];
        EXPECT_EQ(platform::UserDefaults(file).string("probe"), "kept") << "written anew";
    }
}

// Every folder the client keeps under its home, with a link in its place (to a folder outside
// holding someone's notes and an old day log, or to nowhere): the link is moved aside with a line,
// the folder made anew and the store behind it works; nothing outside is written or removed. Only
// what the client makes under the home is its own (see FolderPlace in the platform's tests).
TEST(ClientHome, AFolderOfTheHomeThatIsALinkIsMovedAsideAndMadeAnew) {
    // Starts and ends the client's services in the home: the stores they keep from the start
    // (preferences, statistics, the login library's files and day log) are written.
    const auto start = [](const platform::DataRoot& root) {
        platform::MainLoop loop;
        core::Config config(root.documents());
        ClientServicesOptions options;
        options.engines = room::SpeechEngineFactory{};
        options.root = root;
        options.config = &config;
        ClientServices services(loop, ClientSettings{}, std::move(options));
        return services.manager().environment().defaults.set("probe", platform::PlistValue{"kept"}).ok();
    };
    const auto startedWith = [start](std::filesystem::path (*file)(const platform::DataRoot&)) {
        return [start, file](const platform::DataRoot& root) {
            return start(root) && std::filesystem::is_regular_file(file(root));
        };
    };
    const auto preferences = [](const platform::DataRoot& root) {
        return root.library() / "Preferences" / "com.example.voicerooms.plist";
    };
    const auto dayLog = [](const platform::DataRoot& root) {
        return root.caches() / login::kLogFolderName / dailyLogName();
    };
    const auto statistics = [](const platform::DataRoot& root) {
        return root.documents() / ".orvanta_analysis.db";
    };
    struct Row {
        const char* name;
        std::filesystem::path folder;  // below the root given to DataRoot::at
        std::function<bool(const platform::DataRoot&)> works;
    };
    const std::vector<Row> rows = {
        {"the account's folder", "home/Documents/10001",
         [](const platform::DataRoot& root) {
             {
                 core::DatabaseHelper database(root.documents(), "10001");
                 core::RoomInfo visited;
                 visited.roomId = 30001;
                 database.insertRecentRoom(visited);
                 core::UserConfig(root.documents(), "10001").setValue(platform::PlistValue{"kept"}, "probe");
                 if (!core::ModelManager(root.documents(), 10001).store()) {
                     return false;
                 }
             }
             return core::DatabaseHelper(root.documents(), "10001").selectAllRecentRooms().size() == 1 &&
                    core::UserConfig(root.documents(), "10001").getValue("probe").has_value();
         }},
        {"the window's settings folder", "home/Documents/config",
         [](const platform::DataRoot& root) {
             core::Config config(root.documents());
             config.load();
             config.setLast_tab_index(2);
             core::Config again(root.documents());
             return config.save() && again.load() && again.last_tab_index() == 2;
         }},
        {"the categories' folder", "caches/cache/category",
         [](const platform::DataRoot& root) {
             const core::CacheUtil cache(root.caches());
             core::RecommendRoomInfo room;
             room.ID = 30001;
             return !cache.loadCategory(1, 0) && cache.saveCategory(1, 0, 5, {room}) &&
                    cache.loadCategory(1, 0)->rooms.size() == 1;
         }},
        {"the account's cache folder", "caches/cache/10001",
         [](const platform::DataRoot& root) {
             core::QuickHistory history(root.caches(), 10001);
             history.addRecord(30001);
             core::QuickHistory again(root.caches(), 10001);
             return history.save() && again.load() && again.records().size() == 1;
         }},
        {"the gifts' folder", "caches/pic/gift",
         [](const platform::DataRoot& root) {
             room::GiftInfo gift;
             gift.dwGiftId = 12;
             gift.giftName = "gift";
             gift.dwTimestamp = 1400000000;
             room::GiftCacheUtil(root.caches()).addGiftInfo(gift);
             return room::GiftCacheUtil(root.caches()).getGiftInfo(12, 0).has_value();
         }},
        {"the login library's log folder", std::filesystem::path("caches") / login::kLogFolderName,
         startedWith(dayLog)},
        {"the caches", "caches", startedWith(dayLog)},
        {"the documents", "home/Documents", startedWith(statistics)},
        {"the library", "home/Library", startedWith(preferences)},
        {"the preferences' folder", "home/Library/Preferences", startedWith(preferences)},
        {"the home", "home", startedWith(preferences)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::checkEveryFolderDamage(
            [&](const std::filesystem::path& root) { return root / row.folder; },
            [&](const std::filesystem::path& root) {
                const auto data = platform::DataRoot::at(root);
                return data.create().ok() && row.works(data);
            });
    }
}

}  // namespace
}  // namespace client::homefilestest
