#pragma once
// The library's daily log files: lines gathered in a cache of 100 and written together (at the
// 100th line, or 5 seconds after the first), each line a record of a big-endian u32 length and the
// zlib-compressed text. One file per local day, named by the base64 form of "YYYYMMDD", emptied past
// 1 MiB, removed once its day lies more than 7 days back. The files of a day are uploaded when the
// server or the host asks for them.
//
// Lines may come from any thread. File work runs on the sink's own thread; the 5-second timer runs on
// the timer loop, where the sink is made and destroyed. syncLog waits for the file thread, which
// never waits back.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/log/PloginLog.h"
#include "login/log/UploadLogFile.h"
#include "login/protocol/PloginProtocol.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "platform/ThreadLoop.h"

namespace login {

inline constexpr const char* kLogFolderName = "PfloginCache";
inline constexpr std::size_t kLogCacheLines = 100;
inline constexpr platform::Millis kLogSaveDelay{5000};
inline constexpr std::uintmax_t kLogFileLimit = 1048575;
inline constexpr std::int64_t kLogKeepSeconds = 604800;

// Upload results.
inline constexpr int kUploadBadDay = -488;
inline constexpr int kUploadNoPath = -493;
inline constexpr int kUploadNoFile = -500;
inline constexpr int kUploadBadRange = -543;
inline constexpr int kUploadNoToday = -566;

struct ErrorLogItem {
    std::string date;
    std::int64_t thread = 0;
    std::string file;
    std::int64_t line = 0;
    std::string func;
    std::int64_t uin = 0;
    std::string msg;

    // "[date][thread in hex][file][line]func[uin right-aligned in 10] msg" and a newline.
    [[nodiscard]] std::string outputString() const;
    // "YYYY-MM-DD hh:mm:ss.mmm" of a local time.
    [[nodiscard]] static std::string dateText(const std::tm& local, int millis);
};

// "YYYYMMDD" of a local date, and the file name of that day.
[[nodiscard]] std::string logDayText(const std::tm& local);
[[nodiscard]] std::optional<std::string> logDayFileName(std::string_view day);
[[nodiscard]] std::tm localTimeOf(std::int64_t unixSeconds);
// When a day's file was made, in seconds since 1970: its birth time where the file system keeps one,
// else the later of the start of its name's local day ("YYYYMMDD") and its last change.
[[nodiscard]] std::int64_t logFileMadeAt(std::string_view day, std::optional<std::int64_t> birth,
                                         std::int64_t changed);
// The length of a log file's leading whole records. A process killed during a write, or a full
// disk, leaves a record cut short at the end; anything appended after it would be read as part of it.
[[nodiscard]] std::size_t wholeLogRecordsLength(std::span<const std::uint8_t> bytes);

struct ErrorLogServices {
    // The 5-second timer and the foreground notification; the sink is made and destroyed here.
    platform::Loop& timerLoop;
    // DataRoot::caches() / kLogFolderName.
    std::filesystem::path folder;
    const platform::WallClock& wallClock;
    // None: nothing is uploaded.
    UploadLogFile* uploadTool = nullptr;
    // None: no return to the foreground is watched.
    platform::NotificationCenter* notifications = nullptr;
};

class ErrorLogReport final : public PloginFileLogSink, public PloginLogDaySink {
public:
    explicit ErrorLogReport(ErrorLogServices services);
    ~ErrorLogReport() override;
    ErrorLogReport(const ErrorLogReport&) = delete;
    ErrorLogReport& operator=(const ErrorLogReport&) = delete;

    void writeLog(std::int64_t thread, std::string_view filePath, int line, std::string_view func,
                  std::string msg) override;
    void outPutLog(ErrorLogItem item);
    // Writes every cached and queued line before it returns.
    void syncLog();

    // The server's request for a day ("%d%02d%02d"); the result is only logged.
    void uploadLogWithDay(const std::string& day) override;
    // 0 (also when nothing needed sending), -488 no day, -493 no path, -500 no readable file.
    [[nodiscard]] int uploadLogForDay(std::string_view day);
    // Each local day from `from` to the first day not before `to` (seconds since 1970); -543 when
    // to is earlier than from.
    [[nodiscard]] int uploadLogFromDay(std::int64_t from, std::int64_t to);
    [[nodiscard]] int uploadLog();

    void setUserAccount(const std::string& account);
    void setAppid(std::uint32_t appid) override;
    void setUin(std::uint32_t uin);
    [[nodiscard]] std::string userAccount() const;
    [[nodiscard]] std::uint32_t appid() const;
    [[nodiscard]] std::uint32_t uin() const;

    // The application came back to the foreground: the day's file is chosen again. Any thread.
    void onForeground();

    // The path of the file lines go to now, once the file thread has chosen it.
    [[nodiscard]] std::filesystem::path currentLogFile();

private:
    void asyncSaveLogLocked();
    void timeToSaveLog();
    // File thread only.
    void saveLogItems(const std::vector<ErrorLogItem>& items);
    void writeDataToFile(std::string_view line);
    // A write that failed part-way: cuts the file back to where the record began.
    void dropPartRecord(off_t recordStart, int error);
    void initLogFile();
    void openFile();
    void closeFile();
    void checkLogSize();
    void processCheckLogFile();

    platform::Loop& m_timerLoop;
    std::filesystem::path m_folder;
    const platform::WallClock& m_wall;
    UploadLogFile* m_uploadTool;
    platform::NotificationCenter::Observation m_foreground;

    mutable std::mutex m_mutex;
    std::vector<ErrorLogItem> m_caches;  // guarded by m_mutex
    platform::TimerId m_timer;           // guarded by m_mutex
    std::string m_userAccount;           // guarded by m_mutex
    std::uint32_t m_appid = 0;           // guarded by m_mutex
    std::uint32_t m_uin = 0;             // guarded by m_mutex

    // File thread only.
    std::filesystem::path m_logFile;
    std::string m_logDay;
    int m_fd = -1;
    // The file last refused (not a regular file, not to be opened), so that it is said once.
    std::filesystem::path m_refusedFile;
    // Writes fail (a full disk): said at the first, and again after one succeeded.
    bool m_writeFailing = false;

    // Last: stopped first, before what its tasks use goes away.
    std::unique_ptr<platform::ThreadLoop> m_fileLoop;
};

}  // namespace login
