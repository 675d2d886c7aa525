// The library log: the log points' routing, the line text, the daily files read back by an
// independent reader (python3 struct and zlib), buffering, the size cap, clean-up, and the upload of
// a day through the log endpoint.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "login/PloginBytes.h"
#include "login/TeaCipher.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/PloginLog.h"
#include "login/log/UploadLogFile.h"
#include "peers/HttpPeer.h"
#include "platform/HomeFiles.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/NotificationCenter.h"
#include "testsupport/FolderPlaces.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 2015-01-02 12:00:00 UTC: the same local day in every time zone from -11 to +11 hours.
constexpr std::int64_t kNoon = 1420200000;
// Seconds in a day. Added to kNoon it gives noon UTC of the next day, so the local date moves on
// by exactly one there too.
constexpr std::int64_t kDay = 86400;

// Goes through local time, as the log's file names do, so the expected names hold in whatever time
// zone the tests run.
std::string dayOf(std::int64_t seconds) {
    return logDayText(localTimeOf(seconds));
}

// Replaces whatever the file held, since the stream opens without append. It creates the file but
// not its folder, which must exist already.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The records of a log file as an independent reader sees them, one decompressed line per output line.
std::optional<std::string> readRecords(const std::filesystem::path& folder,
                                       const std::filesystem::path& file) {
    // A record is a four-byte big-endian length n followed by n bytes of zlib data, so the reader
    // moves on by 4 + n. A length cut short or a damaged stream raises an error in Python instead
    // of being skipped, so one broken record spoils the whole reading.
    return testsupport::runPython(folder,
                                  "import struct, sys, zlib\n"
                                  "data = open(sys.argv[1], 'rb').read()\n"
                                  "at = 0\n"
                                  "while at < len(data):\n"
                                  "    (n,) = struct.unpack_from('>I', data, at)\n"
                                  "    sys.stdout.write(zlib.decompress(data[at + 4:at + 4 + n]).decode())\n"
                                  "    at += 4 + n\n",
                                  {"'" + file.string() + "'"});
}

// A tm counts years from 1900 and months from 0, so January 2015 is 115 and 0 here.
TEST(LibraryLogTest, LineTextOfAnItem) {
    std::tm local{};
    local.tm_year = 2015 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    ErrorLogItem item{ErrorLogItem::dateText(local, 6), 0x1a03, "F", 29, "M", 0, "T"};
    // The milliseconds are padded to three digits (6 gives .006), the first number is printed in
    // hex without a prefix, and the number before the text is padded with spaces to ten places.
    EXPECT_EQ(item.outputString(), "[2015-01-02 03:04:05.006][1a03][F][29]M[         0] T\n");
    EXPECT_EQ(logDayText(local), "20150102");
    // The file name is the base64 text of the day, so a folder listing does not show the date
    // plainly. An empty day has no name at all, and callers must check for that before they build
    // a path.
    EXPECT_EQ(logDayFileName("20150102"), "MjAxNTAxMDI=");
    EXPECT_EQ(logDayFileName(""), std::nullopt);
}

TEST(LibraryLogTest, LogPointsGoToTheFileWhileOnAndToTheHostAboveTheirThreshold) {
    // One object stands in for both receivers and keeps their lines apart, so a line that took the
    // wrong route shows up in the wrong list. Directories are cut from the path to keep the
    // expected text short.
    struct Lines final : PloginLogDelegate, PloginFileLogSink {
        std::vector<std::string> host;
        std::vector<std::string> file;
        void log(std::string_view path, std::string_view func, int line, std::string_view msg) override {
            host.push_back(std::string(PloginLog::baseName(path)) + ":" + std::string(func) + ":" +
                           std::to_string(line) + ":" + std::string(msg));
        }
        void writeLog(std::int64_t, std::string_view path, int line, std::string_view func,
                      std::string msg) override {
            file.push_back(std::string(PloginLog::baseName(path)) + ":" + std::string(func) + ":" +
                           std::to_string(line) + ":" + msg);
        }
    };
    // The two routes are decided separately: toFile follows fileLog alone, while toHost depends on
    // level and threshold alone.
    struct Row {
        const char* name;
        bool fileLog;
        int level;
        int threshold;
        bool toFile;
        bool toHost;
    };
    // A line reaches the host only when the level is strictly above the threshold: level 3 passes
    // threshold 2 but not threshold 3. The first row also holds the starting level to at most 2,
    // so lines of threshold 2 stay away from the host until the level is raised.
    const Row rows[] = {
        {"level at start, threshold 2", true, kLogLevelAtStart, 2, true, false},
        {"level 3 passes threshold 2", true, 3, 2, true, true},
        {"level 3 does not pass threshold 3", true, 3, 3, true, false},
        {"level 5, file log off", false, 5, 3, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PloginLog log;
        auto lines = std::make_shared<Lines>();
        log.setLogDelegate(lines);
        log.setFileSink(lines);
        log.setFileLogEnabled(row.fileLog);
        log.setLogLevel(row.level);
        // The arguments go through printf-style formatting before either receiver sees them, so
        // both must get the finished text "uin 10001, 7 bytes".
        log.write(row.threshold, "/src/login/Transport.cpp", 42, "send", "uin %u, %d bytes", 10001u, 7);
        EXPECT_EQ(lines->file, row.toFile
                                   ? std::vector<std::string>{"Transport.cpp:send:42:uin 10001, 7 bytes"}
                                   : std::vector<std::string>{});
        EXPECT_EQ(lines->host, row.toHost
                                   ? std::vector<std::string>{"Transport.cpp:send:42:uin 10001, 7 bytes"}
                                   : std::vector<std::string>{});
    }
    EXPECT_EQ(PloginLog::consoleLine("/src/login/Transport.cpp", 42, "send", "text"),
              "[Transport.cpp][42]send text");
}

TEST(LibraryLog, WithoutAHostDelegateLinesGoToTheProcessSinkAtTheirThresholdsLevel) {
    struct Row {
        const char* name;
        int threshold;
        platform::LogLevel level;
    };
    // A low threshold marks a grave line and a high one a detail, so the thresholds map to falling
    // severities of the process's own log.
    const Row rows[] = {
        {"failure", 0, platform::LogLevel::error},
        {"notice", 2, platform::LogLevel::info},
        {"detail", 3, platform::LogLevel::debug},
    };
    for (const Row& row : rows) {
        // A fresh capture for every row, so exactly one line is expected each time and none is
        // left from the row before.
        testsupport::LogCapture capture;
        PloginLog log;
        log.setFileLogEnabled(false);
        // Level 4 is above the highest threshold in the table, 3, so no row is held back. The file
        // log is off, which leaves the process sink as the only way out.
        log.setLogLevel(4);
        log.write(row.threshold, "/src/login/Transport.cpp", 42, "send", "uin %u", 10001u);
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << row.name;
        EXPECT_EQ(lines[0].level, row.level) << row.name;
        EXPECT_EQ(lines[0].component, "login") << row.name;
        EXPECT_EQ(lines[0].message, "[Transport.cpp][42]send uin 10001") << row.name;
    }
}

// Gives the daily log a temporary folder, a loop and a wall clock that move only when a test moves
// them. Saving delays and changes of day can then be tried without waiting. What was written is
// read back through Python, not through the library's own code.
class DailyLogTest : public ::testing::Test {
protected:
    // The folder's path is taken from dir, so dir must stay declared before folder: members are
    // built in the order of their declaration.
    DailyLogTest() : folder(dir.path() / kLogFolderName) {}

    // Tests keep the sink in a local variable, so it is destroyed before the loop, clock and
    // notification centre of the fixture that it was given. Without an uploader it can only write.
    std::unique_ptr<ErrorLogReport> makeSink(UploadLogFile* upload = nullptr) {
        return std::make_unique<ErrorLogReport>(ErrorLogServices{loop, folder, wall, upload, &notifications});
    }
    // The name is taken without a check, which holds because dayOf does not give an empty day.
    std::filesystem::path dayFile(std::int64_t seconds) const {
        return folder / *logDayFileName(dayOf(seconds));
    }
    void writeLines(ErrorLogReport& sink, int n, int first = 0) {
        for (int i = first; i < first + n; ++i) {
            sink.writeLog(0x1a03, "/src/F.cpp", i, "M", "line " + std::to_string(i));
        }
    }
    // An item ends in one newline, so counting newlines counts items. When the reader gives no
    // text the count is 0, which lets a test ask about a file that has not been written yet.
    std::size_t lineCount(const std::filesystem::path& file) {
        const auto text = readRecords(dir.path(), file);
        return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
    }

    testsupport::TempDir dir;
    std::filesystem::path folder;
    platform::ManualLoop loop;
    // Six milliseconds past noon, so that the padded ".006" can be looked for in the written
    // lines.
    platform::ManualWallClock wall{platform::Millis{kNoon * 1000 + 6}};
    platform::NotificationCenter notifications{loop};
};

// Checks both triggers of a write from either side: one millisecond before the delay against the
// delay itself, and 99 lines against 100.
TEST_F(DailyLogTest, LinesAreWrittenTogetherAtTheHundredthOrAfterFiveSeconds) {
    auto sink = makeSink();
    const auto file = dayFile(kNoon);
    writeLines(*sink, 99);
    loop.advance(kLogSaveDelay - platform::Millis{1});
    // Called before each look at the file here, even where its result is dropped: the test relies
    // on a write that was started being finished once this returns.
    EXPECT_EQ(sink->currentLogFile(), file);
    EXPECT_EQ(lineCount(file), 0u) << "cached until the timer fires";
    loop.advance(platform::Millis{1});
    (void)sink->currentLogFile();
    EXPECT_EQ(lineCount(file), 99u);

    // The timer's write emptied the cache, so counting starts again and it takes a full hundred
    // lines to trigger the next write. The loop is not advanced here, which shows that the timer
    // had no part in it: 99 + 100 = 199.
    writeLines(*sink, 100, 99);
    (void)sink->currentLogFile();
    EXPECT_EQ(lineCount(file), 199u) << "the hundredth line writes at once";

    const auto text = readRecords(dir.path(), file);
    ASSERT_TRUE(text);
    // The time of day depends on the zone, so the line is checked in pieces around it. The date
    // fills characters 0 to 10 with its bracket, the hours, minutes and seconds end at 19, and the
    // milliseconds with the closing bracket stand at 20 to 24.
    const std::string first = text->substr(0, text->find('\n') + 1);
    EXPECT_EQ(first.substr(first.find("][")), "][1a03][F.cpp][0]M[         0] line 0\n");
    EXPECT_EQ(first.substr(0, 11), "[2015-01-02");
    EXPECT_EQ(first.substr(20, 5), ".006]") << "milliseconds of the item's time";
}

TEST_F(DailyLogTest, SyncLogWritesTheCacheAndAFullFileIsEmptied) {
    auto sink = makeSink();
    const auto file = dayFile(kNoon);
    writeLines(*sink, 3);
    sink->syncLog();
    EXPECT_EQ(lineCount(file), 3u);
    // Passes the moment at which the timer for the three lines would have fired. Had syncLog left
    // them in the cache, they would be written a second time here.
    loop.advance(kLogSaveDelay);
    EXPECT_EQ(lineCount(file), 3u) << "nothing written twice";

    // One byte over the limit. The size is acted on after a batch has been appended, so the line
    // written next goes together with the old content, and the file ends at 0 bytes rather than
    // with one record.
    writeBytes(file, Bytes(kLogFileLimit + 1, 0));
    writeLines(*sink, 1);
    sink->syncLog();
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "a file of 1 MiB is emptied after the next batch";
    writeLines(*sink, 1);
    sink->syncLog();
    EXPECT_EQ(lineCount(file), 1u) << "appends start again at the front";
}

TEST_F(DailyLogTest, TheDayIsCheckedAtEveryBatch) {
    auto sink = makeSink();
    writeLines(*sink, 1);
    sink->syncLog();
    // Moves the clock by a day under the same sink. A sink that chose its file only when it was
    // made would put the next two lines into the first day's file, giving 3 and 0 instead of 1 and
    // 2.
    wall.set(platform::Millis{(kNoon + kDay) * 1000});
    writeLines(*sink, 2);
    sink->syncLog();
    EXPECT_EQ(lineCount(dayFile(kNoon)), 1u);
    EXPECT_EQ(lineCount(dayFile(kNoon + kDay)), 2u);
}

// A day's file goes once it was made more than seven days ago, counted from when it was made. The
// day in its name once decided, so that a file could go up to a day early (and a server asking for
// the log of seven days ago found none), and files of other names went by their modification time,
// though they are no files of the library's. The files here are made now, by the real clock, and
// looked at by a wall clock that far ahead, at start and on return to the foreground.
TEST_F(DailyLogTest, ADaysFileGoesSevenDaysAfterItWasMadeAndOnlyTheLibrarysOwn) {
    // The file system stamps new files by the real clock, so the manual clock has to be set
    // relative to real time here and not to kNoon.
    const std::int64_t made = platform::SystemWallClock().unixSeconds();
    constexpr std::int64_t kHour = 3600;
    // The first two rows stand an hour to either side of the limit of 604800 seconds: 601200 is
    // kept and 608400 is not. The next two give the file an old name, which must change nothing.
    // The last shows that a file whose name is no day's is left alone however old it gets.
    const struct {
        const char* name;
        std::filesystem::path file;
        std::int64_t lookedAt;  // seconds after the file was made
        bool kept;
    } rows[] = {
        {"today's, six days and 23 hours later", dayFile(made), 6 * kDay + 23 * kHour, true},
        {"today's, seven days and an hour later", dayFile(made), 7 * kDay + kHour, false},
        {"named for eight days ago, made now", dayFile(made - 8 * kDay), 0, true},
        {"named for eight days ago, seven days and an hour later", dayFile(made - 8 * kDay), 7 * kDay + kHour,
         false},
        {"a file of another name, a month later", folder / "notes.txt", 30 * kDay, true},
    };
    // Expiry has two triggers, the making of the sink and the return to the foreground, and both
    // must come to the same verdict.
    for (const bool atStart : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (atStart ? ", at start" : ", on return to the foreground"));
            // Starts from an empty folder, so the file is really created anew. Overwriting one
            // left by the row before would keep its earlier birth time.
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(platform::makeFolders(folder).ok());
            writeBytes(row.file, {1});
            // Sets the last change forty days back. An expiry that went by the modification time
            // would then remove even the rows that must be kept.
            std::filesystem::last_write_time(
                row.file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40));
            // For the start case the clock is already ahead when the sink is made. Otherwise it
            // stands at the time of making, so the start finds nothing to remove and only the
            // later notification can.
            wall.set(platform::Millis{(made + (atStart ? row.lookedAt : 0)) * 1000});
            auto sink = makeSink();
            (void)sink->currentLogFile();
            if (!atStart) {
                EXPECT_TRUE(std::filesystem::exists(row.file));
                wall.set(platform::Millis{(made + row.lookedAt) * 1000});
                notifications.post(platform::kApplicationWillEnterForeground);
                // The notification centre works through the loop, so the loop has to run before
                // the sink's reaction can be looked for.
                loop.runUntilIdle();
                (void)sink->currentLogFile();
            }
            EXPECT_EQ(std::filesystem::exists(row.file), row.kept);
        }
    }
}

// Where the file system keeps no birth time, the later of the start of the name's day and the last
// change stands for it.
TEST(DailyLogAge, AFileIsMadeAtItsBirthElseNoEarlierThanItsDayBegan) {
    const std::int64_t noon = kNoon;
    const std::tm local = localTimeOf(noon);
    // Finds local midnight by taking off the time of day. In UTC that is 12 hours, 1420200000 -
    // 43200 = 1420156800.
    const std::int64_t dayStart = noon - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const std::string day = dayOf(noon);
    // A known birth wins over everything else. Without one the later of day start and last change
    // counts: a change at noon gives noon, and a change three days earlier gives the day's start,
    // as a log cannot be older than its day.
    const struct {
        const char* name;
        std::optional<std::int64_t> birth;
        std::int64_t changed;
        std::int64_t made;
    } rows[] = {
        {"born: its birth, whatever the name and change", noon - 2 * kDay, noon, noon - 2 * kDay},
        {"no birth, changed that day", std::nullopt, noon, noon},
        {"no birth, changed before its day began", std::nullopt, noon - 3 * kDay, dayStart},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(logFileMadeAt(day, row.birth, row.changed), row.made);
    }
    // A name that is no day offers no day start to compare with, so the last change stands alone.
    EXPECT_EQ(logFileMadeAt("notaday", std::nullopt, noon), noon);
}

// A link in the place of the log's folder leads to someone else's files: none of them is removed or
// written, and the library's folder is made anew in the home.
TEST(DailyLogPlace, TheExpiryNeverFollowsALinkInTheFoldersPlace) {
    // The first function names the place to be damaged. The second runs the library there and
    // reports whether its log still works, by writing a line and reading it back.
    testsupport::checkEveryFolderDamage(
        [](const std::filesystem::path& caches) { return caches / kLogFolderName; },
        [](const std::filesystem::path& caches) {
            const auto folder = caches / kLogFolderName;
            const std::int64_t now = platform::SystemWallClock().unixSeconds();
            {
                // The inner block ends the sink before the file is read, and the sink goes first,
                // ahead of the centre, clock and loop that it was given.
                platform::ManualLoop loop;
                platform::ManualWallClock wall{platform::Millis{now * 1000}};
                platform::NotificationCenter notifications{loop};
                ErrorLogReport sink(ErrorLogServices{loop, folder, wall, nullptr, &notifications});
                sink.writeLog(0x1a03, "/src/F.cpp", 1, "M", "line");
                sink.syncLog();
            }
            const auto text = readRecords(caches, folder / *logDayFileName(dayOf(now)));
            // True only if the whole file can be read and holds the new line, so a file that
            // exists but is damaged counts as a failure.
            return text && text->find("line") != std::string::npos;
        });
}

TEST_F(DailyLogTest, ARecordBrokenByTruncationIsCutSoLaterRecordsStayReadable) {
    struct Row {
        const char* name;
        std::size_t cut;   // bytes taken from the end of three whole records
        Bytes appended;    // then added after them
        std::size_t kept;  // whole records left before the new ones
    };
    // The first row loses its third record to the cut. In the second and third the three records
    // are whole, but a torn start of a fourth follows: half a length, or a length of 64 with only
    // two bytes after it. The last row is undamaged and guards against cutting too much.
    const Row rows[] = {
        {"last record cut short", 3, {}, 2},
        {"only part of a length", 0, {0x00, 0x00}, 3},
        {"a length without its bytes", 0, {0x00, 0x00, 0x00, 0x40, 0x78, 0x9c}, 3},
        {"whole records", 0, {}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows use the same day, so the file of the row before must go first, or its records
        // would be counted again.
        const auto file = dayFile(kNoon);
        std::filesystem::remove(file);
        {
            auto sink = makeSink();
            writeLines(*sink, 3);
            sink->syncLog();
        }
        std::filesystem::resize_file(file, std::filesystem::file_size(file) - row.cut);
        std::ofstream(file, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(row.appended.data()),
                   static_cast<std::streamsize>(row.appended.size()));
        // Made after the damage, so it catches only what the second sink says about the file.
        testsupport::LogCapture lines;
        {
            auto sink = makeSink();
            writeLines(*sink, 5, 10);
            sink->syncLog();
        }
        const auto text = readRecords(dir.path(), file);
        ASSERT_TRUE(text) << "every record readable";
        // The five new lines follow whatever was whole, so the first row gives 2 + 5 = 7 and the
        // others 8.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')), row.kept + 5);
        EXPECT_NE(text->find("line 14\n"), std::string::npos);
        // A repair is told once, naming the file, and an undamaged file gives no such line.
        const bool broken = row.kept < 3 || !row.appended.empty();
        EXPECT_EQ(lines.matching("login", file.string()).size(), broken ? 1u : 0u);
    }
}

// Whatever stands in the place of the day's file (another program's, a damaged disk's, a link put
// there) is moved aside, kept as it was with a line naming it, and the day's log starts anew: a FIFO
// holds up neither the lines nor the end of the process, which waits for them; a file this user may
// not read keeps its lines aside rather than losing them; and a link, wherever it leads, is never
// written through.
TEST(DailyLogPlace, WhatNoDaysLogCanBeIsMovedAsideNamedAndTheDayStartsAnew) {
    // Works like the folder test above, but the damaged place is the day's file itself, so both
    // functions must name the same day.
    testsupport::checkEveryPlaceDamage(
        [](const std::filesystem::path& caches) {
            return caches / kLogFolderName / *logDayFileName(dayOf(kNoon));
        },
        [](const std::filesystem::path& caches) {
            const auto folder = caches / kLogFolderName;
            {
                platform::ManualLoop loop;
                platform::ManualWallClock wall{platform::Millis{kNoon * 1000}};
                platform::NotificationCenter notifications{loop};
                ErrorLogReport sink(ErrorLogServices{loop, folder, wall, nullptr, &notifications});
                for (int i = 0; i < 3; ++i) {
                    sink.writeLog(0x1a03, "/src/F.cpp", i, "M", "line " + std::to_string(i));
                }
                sink.syncLog();
            }
            const auto text = readRecords(caches, folder / *logDayFileName(dayOf(kNoon)));
            // Exactly three: fewer would mean lost lines, and more would mean that something from
            // the damaged file was taken for the log.
            return text && std::count(text->begin(), text->end(), '\n') == 3;
        });
}

// The process's file size limit while it lives: a write that passes it is cut short and the next
// one fails, as on a disk that fills up. The signal that would end the process is ignored meanwhile.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard one stays, because a process without privileges could
    // not raise it again and the destructor would fail to restore it. The limit holds for the
    // whole process, so other files written meanwhile are bound by it too.
    explicit FileSizeLimit(std::uintmax_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the log can handle.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before the signal's handling is restored. The other way round, a write in
    // between could still pass the limit and end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would restore the limit a second time, perhaps in the middle of another test, so
    // copying is ruled out.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
};

// A record cut short by a full disk is taken back at once, so that the records written after it,
// in the same run, stay readable; the failure is said once.
TEST_F(DailyLogTest, ARecordCutShortIsTakenBackSoLaterRecordsStayReadable) {
    auto sink = makeSink();
    const auto file = dayFile(kNoon);
    writeLines(*sink, 3);
    sink->syncLog();
    // The size with three whole records, which serves both as the base of the limit and as the
    // size to return to after the failure.
    const auto whole = std::filesystem::file_size(file);
    testsupport::LogCapture lines;
    {
        // Each of the next records gets its first 8 bytes written, and no more.
        FileSizeLimit full(whole + 8);
        writeLines(*sink, 2, 3);
        sink->syncLog();
    }
    // Measured before the next lines are written, as these would hide whether the torn record had
    // been removed. The same sink goes on writing, so no new start can have repaired the file.
    const auto afterFailure = std::filesystem::file_size(file);
    writeLines(*sink, 2, 5);
    sink->syncLog();
    EXPECT_EQ(afterFailure, whole) << "the record cut short is gone";
    const auto text = readRecords(dir.path(), file);
    ASSERT_TRUE(text) << "every record readable";
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5);
    for (int i = 0; i < 7; ++i) {
        const bool kept = i < 3 || i >= 5;
        EXPECT_EQ(text->find("] line " + std::to_string(i) + "\n") != std::string::npos, kept) << i;
    }
    // Two lines were lost, yet only one message is expected.
    EXPECT_EQ(lines.matching("login", "daily log " + file.string() + ": a line not written (").size(), 1u);
}

// The log endpoint's view of a package: outer key and body, then the middle part and the inner
// text, deciphered with the package key or the ST key the test expects.
struct Package {
    std::uint32_t uin = 0;
    std::uint32_t appid = 0;
    Bytes sig;
    Bytes inner;
};

// Undoes the layers of a package in order and gives nothing as soon as one does not fit, which
// lets a test show that a wrong key fails. The inner key must have at least 16 bytes, since that
// many are read without a check.
std::optional<Package> openPackage(const Bytes& body, const Bytes& innerKey) {
    // A shorter body cannot hold the outer key, and subspan(16) would reach past its end.
    if (body.size() < 16) {
        return std::nullopt;
    }
    // The body's first 16 bytes are the key for all that follows them.
    const auto middle =
        tea_decrypt(std::span<const std::uint8_t>(body).subspan(16), TeaKeyView(body.data(), 16));
    if (!middle) {
        return std::nullopt;
    }
    ReadCursor cursor(*middle);
    Package package;
    std::uint16_t sigLength = 0;
    std::span<const std::uint8_t> sig;
    // The reads run from left to right and stop at the first failure, so sigLength is already
    // filled when take uses it. The buf_read functions report success as 0, while take reports it
    // as true.
    if (buf_read_u32(cursor, package.uin) != 0 || buf_read_u32(cursor, package.appid) != 0 ||
        buf_read_u16(cursor, sigLength) != 0 || !cursor.take(sigLength, sig)) {
        return std::nullopt;
    }
    package.sig.assign(sig.begin(), sig.end());
    // What remains after the signature is the inner text, still enciphered under its own key.
    const auto inner = tea_decrypt(cursor.rest(), TeaKeyView(innerKey.data(), 16));
    if (!inner) {
        return std::nullopt;
    }
    package.inner = *inner;
    return package;
}

// Runs uploads against a real HTTP server inside the test, which records the requests and answers
// with a status that the test picks. Each test makes its own UploadLogFile from the shared
// settings or from a changed copy.
class LogUploadTest : public ::testing::Test {
protected:
    LogUploadTest() {
        settings.serverUrl = endpoint.url("");
        settings.packageKey = std::array<std::uint8_t, 16>{'p', 'a', 'c', 'k', 'a', 'g', 'e', '-',
                                                           'k', 'e', 'y', '-', 't', 'e', 's', 't'};
    }
    Bytes packageKey() const { return Bytes(settings.packageKey->begin(), settings.packageKey->end()); }

    int status = 204;
    // The status is read when a request arrives, so a test can change it between uploads without
    // making a new server.
    peers::HttpPeer endpoint{[this](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.status = status;
        reply.reason = "Status";
        // A redirect needs a target, or the client would have nothing to follow and the test could
        // not tell that it refused to.
        if (status == 302) {
            reply.headers = {{"Location", "/elsewhere"}};
        }
        return reply;
    }};
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    platform::ManualLoop loop;
    LogUploadSettings settings;
};

TEST_F(LogUploadTest, PackagesOpenUnderTheBuiltInKeyOrTheStKey) {
    UploadLogFile tool(http, loop, settings);
    const Bytes log(100, 'L');
    // The time is wider than 32 bits on purpose: only its lower half, 5499E0A4, may appear in the
    // header.
    const auto plain = tool.makeLogPkg(kLogPkgTypeDailyLog, log, 10001, 0x10, nullptr, 0x1'5499E0A4);
    ASSERT_TRUE(plain);
    const auto opened = openPackage(*plain, packageKey());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->uin, 10001u);
    EXPECT_EQ(opened->appid, 0x10u);
    EXPECT_TRUE(opened->sig.empty());
    // The header takes 33 bytes: six four-byte numbers, the type byte at offset 24 and eight zero
    // bytes. With the 100 bytes of log that makes 133, or 85 in hex, which is the header's third
    // number. The fourth, 2711, is 10001.
    ASSERT_EQ(opened->inner.size(), 133u);
    const Bytes head(opened->inner.begin(), opened->inner.begin() + 33);
    EXPECT_EQ(head, testsupport::fromHex(
                        "67892345 00000000 00000085 00002711 00000010 5499E0A4 01 0000000000000000"));
    EXPECT_EQ(Bytes(opened->inner.begin() + 33, opened->inner.end()), log);

    // With an ST the signature itself travels in the middle part and its key enciphers the inner
    // text, so the package key must no longer open it.
    MemSig st;
    st.sigName = "ST";
    st.sig = Bytes{'S', 'T', '!'};
    st.sigKey = Bytes(16, 0x5c);
    const auto keyed = tool.makeLogPkg(kLogPkgTypeReport, log, 10001, 0x10, &st, 7);
    ASSERT_TRUE(keyed);
    EXPECT_FALSE(openPackage(*keyed, packageKey()));
    const auto openedSt = openPackage(*keyed, *st.sigKey);
    ASSERT_TRUE(openedSt);
    EXPECT_EQ(openedSt->sig, *st.sig);
    EXPECT_EQ(openedSt->inner[24], kLogPkgTypeReport);

    // Without a package key there is nothing to encipher a plain package with, so none is made. An
    // ST brings its own key and still works.
    LogUploadSettings noKey = settings;
    noKey.packageKey.reset();
    UploadLogFile keyless(http, loop, noKey);
    EXPECT_FALSE(keyless.makeLogPkg(kLogPkgTypeDailyLog, log, 1, 2, nullptr, 0)) << "no key is built in";
    EXPECT_TRUE(keyless.makeLogPkg(kLogPkgTypeDailyLog, log, 1, 2, &st, 0));
}

TEST_F(LogUploadTest, OnlyATwoHundredStatusIsSuccess) {
    UploadLogFile tool(http, loop, settings);
    const std::pair<int, bool> rows[] = {{204, true}, {200, true}, {302, false}, {500, false}};
    for (const auto& [code, success] : rows) {
        SCOPED_TRACE(code);
        status = code;
        // Stays 0 until one of the two callbacks runs, which tells "no answer yet" apart from
        // success (1) and failure (-1). The callbacks come through the loop, so it has to be run
        // until then.
        int outcome = 0;
        tool.uploadLogPkg(
            Bytes{1, 2, 3}, [&] { outcome = 1; }, [&] { outcome = -1; });
        ASSERT_TRUE(loop.runUntil([&] { return outcome != 0; }));
        EXPECT_EQ(outcome, success ? 1 : -1);
    }
    const auto requests = endpoint.requests();
    // One request for each of the four rows. Following the 302 would have added a fifth.
    ASSERT_EQ(requests.size(), 4u) << "no redirect followed";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kLogUploadPath);
    EXPECT_EQ(requests[0].body, (Bytes{1, 2, 3}));

    // With no server set, the caller still hears of the failure through its callback and is not
    // left waiting.
    LogUploadSettings nowhere = settings;
    nowhere.serverUrl.clear();
    UploadLogFile unset(http, loop, nowhere);
    int outcome = 0;
    unset.uploadLogPkg(
        Bytes{1}, [&] { outcome = 1; }, [&] { outcome = -1; });
    loop.runUntilIdle();
    EXPECT_EQ(outcome, -1);
}

TEST_F(LogUploadTest, DaysAreUploadedFromTheirFiles) {
    testsupport::TempDir dir;
    const auto folder = dir.path() / kLogFolderName;
    platform::ManualWallClock wall{platform::Millis{kNoon * 1000}};
    UploadLogFile tool(http, loop, settings);
    // Without a notification centre the sink has no return to the foreground to react to, which
    // this test does not need.
    auto sink = std::make_unique<ErrorLogReport>(ErrorLogServices{loop, folder, wall, &tool, nullptr});
    sink->setUserAccount("10001");
    sink->setAppid(0x10);

    // A day without a file and a text that is no day give different codes, so a caller can tell
    // them apart.
    EXPECT_EQ(sink->uploadLogForDay(dayOf(kNoon - 3 * kDay)), kUploadNoFile);
    EXPECT_EQ(sink->uploadLogForDay(""), kUploadBadDay);
    // Two bytes are less than one record's length. The call still returns 0, but nothing may be
    // sent, which the count of requests shows further down. The folder must exist by now, as
    // writeBytes does not make it.
    writeBytes(folder / *logDayFileName(dayOf(kNoon - kDay)), {0, 0});
    EXPECT_EQ(sink->uploadLogForDay(dayOf(kNoon - kDay)), 0);
    // The end lies one second before the start, which is refused even though both fall on the same
    // day.
    EXPECT_EQ(sink->uploadLogFromDay(kNoon, kNoon - 1), kUploadBadRange);

    // Left in the cache on purpose: the upload has to write it out first, or today's file would be
    // missing or lack this line.
    sink->writeLog(1, "/F.cpp", 1, "M", "cached, written before the upload");
    EXPECT_EQ(sink->uploadLogFromDay(kNoon, kNoon), 0);
    ASSERT_TRUE(endpoint.waitForRequests(1));
    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 1u) << "the two-byte file sent nothing";
    const auto opened = openPackage(requests[0].body, packageKey());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->uin, 10001u);
    EXPECT_EQ(opened->appid, 0x10u);
    EXPECT_EQ(opened->inner[24], kLogPkgTypeDailyLog);
    const auto file = folder / *logDayFileName(dayOf(kNoon));
    // The package carries the file's bytes as they are on disk, records still compressed, so they
    // are compared with the raw file and not with the log text.
    const auto written = platform::readFile(file, platform::homefile::kDailyLog);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(Bytes(opened->inner.begin() + 33, opened->inner.end()), written.value());
}

}  // namespace
}  // namespace login
