/*
 * Exercises the stored settings against real files in a temporary folder and reads the results
 * back with Python's plistlib, so the written format is judged by a reader other than the code
 * under test. Two styles of storage are covered: Config is loaded, changed through setters and
 * written by an explicit save, while UserConfig opens its file in the constructor and writes
 * during setValue. Much of the rest puts something wrong in the file's place, such as garbage, a
 * folder or a link, and checks that the settings still get written. The last test covers the
 * conversion of a clock reading to whole seconds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/Files.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

using namespace core;
using platform::PlistValue;
using testsupport::TempDir;

namespace {

// Sorting the items makes the text independent of key order, and print adds the newline that the
// expected strings end with. If Python gives no output, the fallback text makes the caller's
// comparison fail visibly instead of throwing on an empty optional.
std::string plistlib(const TempDir& dir, const std::filesystem::path& file) {
    return testsupport::runPython(dir.path(),
                                  "import plistlib, sys\n"
                                  "with open(sys.argv[1], 'rb') as f:\n"
                                  "    print(sorted(plistlib.load(f).items()))\n",
                                  {file.string()})
        .value_or("python failed");
}

// The ASSERT macros need a function returning void and leave only this helper, so after a failure
// here the calling test still runs on.
void writeText(const std::filesystem::path& file, const std::string& text) {
    ASSERT_TRUE(platform::makeFolders(file.parent_path()).ok());
    ASSERT_TRUE(
        platform::writeFileAtomically(file, std::vector<std::uint8_t>(text.begin(), text.end())).ok());
}

// Leaves the dict open: whoever appends keys must also append the closing dict and plist tags.
const char* kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";

TEST(Config, FirstLaunchWritesNothingUntilAValueChanges) {
    TempDir dir;
    const auto documents = dir.path() / "Documents";
    const auto file = documents / "config" / "rv.plist";
    Config config(documents);
    // A missing file is reported as false, yet the getters are usable at once and give zeros.
    EXPECT_FALSE(config.load());
    EXPECT_EQ(config.video_network_mode(), 0);
    EXPECT_EQ(config.audio_network_mode(), 0);
    EXPECT_EQ(config.last_tab_index(), 0);
    // With no change pending, save counts as a success and creates neither the file nor its
    // folder.
    EXPECT_TRUE(config.save());
    EXPECT_FALSE(std::filesystem::exists(file));

    config.setLast_tab_index(0);  // equal: no change
    EXPECT_TRUE(config.save());
    EXPECT_FALSE(std::filesystem::exists(file));

    config.setLast_tab_index(2);
    config.setVideo_network_mode(3);
    EXPECT_TRUE(config.save());
    // Two setters and one save give one file. It also holds audio_network_mode, which was never
    // set, because a file started from nothing receives all three keys.
    EXPECT_EQ(plistlib(dir, file),
              "[('audio_network_mode', 0), ('last_tab_index', 2), ('video_network_mode', 3)]\n");
    EXPECT_TRUE(config.load());  // runs once
}

TEST(Config, ReadsWhatIsThereAndKeepsUnknownKeys) {
    TempDir dir;
    const auto documents = dir.path() / "Documents";
    const auto file = documents / "config" / "rv.plist";
    // video_network_mode and audio_network_mode are left out on purpose, to show that absent keys
    // read as 0.
    writeText(file, std::string(kPlistHead) +
                        "<key>last_tab_index</key><integer>2</integer>\n"
                        "<key>from_a_later_version</key><string>kept</string>\n"
                        "</dict>\n</plist>\n");
    Config config(documents);
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.last_tab_index(), 2);
    EXPECT_EQ(config.video_network_mode(), 0);
    EXPECT_EQ(config.audio_network_mode(), 0);
    config.setAudio_network_mode(3);
    EXPECT_TRUE(config.save());
    // The save adds the changed key to what was loaded. The unknown key survives, and
    // video_network_mode stays absent although its getter answers 0, so defaults are not filled
    // into an existing file.
    EXPECT_EQ(plistlib(dir, file),
              "[('audio_network_mode', 3), ('from_a_later_version', 'kept'), ('last_tab_index', 2)]\n");
}

TEST(Config, AFileOfGarbageLoadsTheDefaultsAndAFailedSaveIsTriedAgain) {
    TempDir dir;
    const auto documents = dir.path() / "Documents";
    writeText(documents / "config" / "rv.plist", "not a property list");
    Config config(documents);
    // The result tells whether a file was there, not whether it could be parsed: garbage gives
    // true with default values, a missing file gives false.
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.last_tab_index(), 0);

    // A file where the folder must go: the save fails and the change waits for the next one.
    TempDir other;
    writeText(other.path() / "Documents" / "config", "in the way");
    Config blocked(other.path() / "Documents");
    EXPECT_FALSE(blocked.load());
    blocked.setLast_tab_index(1);
    EXPECT_FALSE(blocked.save());
    std::filesystem::remove(other.path() / "Documents" / "config");
    // No setter is called between the two saves. Had the failed one dropped its pending change,
    // this save would have nothing to write and the file read below would not exist.
    EXPECT_TRUE(blocked.save());
    EXPECT_EQ(plistlib(other, other.path() / "Documents" / "config" / "rv.plist"),
              "[('audio_network_mode', 0), ('last_tab_index', 1), ('video_network_mode', 0)]\n");
}

TEST(UserConfig, ANewAccountGetsAnEmptyFileAndEveryChangeIsWritten) {
    TempDir dir;
    const auto documents = dir.path() / "Documents";
    UserConfig config(documents, "10001");
    const auto file = documents / "10001" / "config.plist";
    EXPECT_EQ(config.plistPath(), file);
    // Opening alone creates the file, with zero bytes. The size is checked instead of the content
    // because plistlib cannot parse an empty file.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_FALSE(config.getValue("voice_mute_flag").has_value());

    config.setValue(PlistValue("yes"), "voice_mute_flag");
    config.setValue(PlistValue("no"), "UserFirstUse");
    EXPECT_EQ(plistlib(dir, file), "[('UserFirstUse', 'no'), ('voice_mute_flag', 'yes')]\n");
    // An empty optional removes the key rather than storing an empty value. There is no save call
    // in this test, so each plistlib check sees what setValue itself wrote.
    config.setValue(std::nullopt, "voice_mute_flag");
    EXPECT_EQ(plistlib(dir, file), "[('UserFirstUse', 'no')]\n");

    // A second object has nothing in memory from the first, so its answers must come from the
    // file, including the absence of the removed key.
    UserConfig reopened(documents, "10001");
    EXPECT_EQ(reopened.getValue("UserFirstUse"), PlistValue("no"));
    EXPECT_FALSE(reopened.getValue("voice_mute_flag").has_value());
}

// The settings folder behind a link (to someone's folder outside, or to nowhere) is none of ours:
// what the link leads to is not read, the link is moved aside, and the settings start from the
// defaults and are written into a folder made anew; outside, nothing changes.
TEST(Config, ASettingsFolderBehindALinkIsNotReadButMovedAside) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link to nowhere" : "a link to a folder outside");
        TempDir dir;
        const auto documents = dir.path() / "home" / "Documents";
        const auto outside = dir.path() / "outside";
        const std::string theirs =
            std::string(kPlistHead) + "<key>last_tab_index</key><integer>3</integer>\n</dict>\n</plist>\n";
        // The value 3 differs from the default 0, so reading through the link would show up in
        // last_tab_index below.
        writeText(outside / "rv.plist", theirs);
        std::filesystem::create_directories(documents);
        std::filesystem::create_directory_symlink(dangling ? dir.path() / "nowhere" : outside,
                                                  documents / "config");
        platform::addHomeRoot(dir.path() / "home");

        Config config(documents);
        // Same answer as for a missing file, even in the round where the link leads to a valid
        // one. By the time load returns, the link no longer stands at the config path.
        EXPECT_FALSE(config.load());
        EXPECT_EQ(config.last_tab_index(), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(documents / "config"));
        config.setLast_tab_index(1);
        EXPECT_TRUE(config.save());
        EXPECT_EQ(plistlib(dir, documents / "config" / "rv.plist"),
                  "[('audio_network_mode', 0), ('last_tab_index', 1), ('video_network_mode', 0)]\n");
        // A save through the link would have replaced this one-key file with three keys, changing
        // its size. In the dangling round, the check after it shows that the link's target was not
        // created either.
        EXPECT_EQ(std::filesystem::file_size(outside / "rv.plist"), theirs.size());
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    }
}

// A folder in the place of a settings file would refuse every write, run after run: the first write
// moves it aside, said once with the file's name, and the settings are written.
TEST(SettingsFiles, AFolderInPlaceOfTheFileIsMovedAsideOnceWithTheFilesName) {
    using Change = std::function<void(int)>;
    // One table row per settings class, so that both go through the same steps although one needs
    // load and save and the other neither.
    struct Row {
        const char* name;
        std::filesystem::path file;  // under Documents
        // Opens the settings and answers what makes and writes one change.
        std::function<Change(const std::filesystem::path& documents)> open;
        const char* written;  // the file's items as python reads them after the changes
    };
    const Row rows[] = {
        {"configuration", "config/rv.plist",
         [](const auto& documents) -> Change {
             auto config = std::make_shared<Config>(documents);
             (void)config->load();
             // The returned function shares ownership of the settings object, so a single instance
             // lives through all three changes, as it would during a run of the program.
             return [config](int n) {
                 // Adding 1 avoids the default: with n = 0 the plain value would equal the current
                 // 0, count as no change and write nothing. The three calls store 1, 2 and 3,
                 // hence the 3 in the expected text.
                 config->setLast_tab_index(n + 1);
                 EXPECT_TRUE(config->save());
             };
         },
         "[('audio_network_mode', 0), ('last_tab_index', 3), ('video_network_mode', 0)]\n"},
        {"account settings", "10001/config.plist",
         [](const auto& documents) -> Change {
             auto config = std::make_shared<UserConfig>(documents, "10001");
             return [config](int n) { config->setValue(PlistValue(n), "n"); };
         },
         "[('n', 2)]\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto documents = dir.path() / "Documents";
        const auto file = documents / row.file;
        // The child folder makes the obstacle non-empty and later proves that it was moved with
        // its content, not deleted.
        std::filesystem::create_directories(file / "inside");
        // Capturing starts before the settings are opened, so a line logged during opening is
        // counted as well as one logged during a write.
        testsupport::LogCapture lines;
        const Change change = row.open(documents);
        for (int n = 0; n < 3; ++n) {
            change(n);
        }
        std::vector<testsupport::CapturedLine> named;
        for (const auto& line : lines.lines()) {
            if (line.message.find(file.string() + " was a folder: moved aside to ") != std::string::npos) {
                named.push_back(line);
            }
        }
        // Must stop the test on failure, since named[0] is used next.
        ASSERT_EQ(named.size(), 1u) << "one line per file, not per write";
        // 16 is the length of the searched text including both its spaces, so the rest begins with
        // the new path. That path ends at the first semicolon, or at the end of the message if
        // there is none.
        const auto moved = named[0].message.substr(named[0].message.find(" moved aside to ") + 16);
        EXPECT_TRUE(std::filesystem::is_directory(moved.substr(0, moved.find(';')) + "/inside"))
            << named[0].message;
        EXPECT_EQ(plistlib(dir, file), row.written);
    }
}

// What no settings file can be, in the account settings' place, is moved aside at the login, named,
// and the file made anew; left, it was refused at every login and the settings never kept.
TEST(UserConfig, WhatNoSettingsFileCanBeIsMovedAsideNamedAndTheFileMadeAnew) {
    testsupport::checkEveryPlaceDamage(
        [](const std::filesystem::path& documents) { return documents / "10001" / "config.plist"; },
        [](const std::filesystem::path& documents) {
            // The writing object is a temporary that is gone before the next one opens, so the
            // value can pass between them only through the file.
            UserConfig(documents, "10001").setValue(PlistValue("yes"), "voice_mute_flag");
            return UserConfig(documents, "10001").getValue("voice_mute_flag") == PlistValue("yes");
        });
}

TEST(UserConfig, AnAccountTextThatIsNotANumberTouchesNoFile) {
    TempDir dir;
    // Taken as a folder name, this text would climb out of Documents. The settings then work in
    // memory alone: the value can be read back from this object, but there is no path and not even
    // Documents is created.
    UserConfig config(dir.path() / "Documents", "../../escape");
    config.setValue(PlistValue("yes"), "voice_mute_flag");
    EXPECT_EQ(config.getValue("voice_mute_flag"), PlistValue("yes"));
    EXPECT_TRUE(config.plistPath().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Documents"));
}

TEST(TimeUtil, WholeSecondsOfTheWallClock) {
    platform::ManualClockOf<platform::WallClock> clock(platform::Millis{1417570201900});
    // The fraction is cut off, not rounded: 1417570201900 ms is 1417570201.9 s and gives
    // 1417570201, not 1417570202.
    EXPECT_EQ(TimeUtil::getCurrentTimeStamp(clock), 1417570201u);
    EXPECT_EQ(TimeUtil::getCurrentTimeStampString(clock), "1417570201");
}

}  // namespace
