// The client's start and end with a FIFO, or a file larger than its kind holds, in place of each file
// it reads from its home as it starts or ends. Another program or a damaged disk may leave either:
// neither may hold the client up or fill its memory, and the user learns which file was refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientServices.h"
#include "login/PfloginPlatformData.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/ProcessLogReport.h"
#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/HomeFiles.h"
#include "platform/ThreadLoop.h"
#include "testsupport/FifoWatch.h"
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
         kDailyLog, "not kept: not a regular file", std::nullopt},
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

}  // namespace
}  // namespace client::homefilestest
