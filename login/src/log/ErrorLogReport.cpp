/*
 * Keeps a daily log on disk and uploads it on request. Lines collect in m_caches until the cache
 * is full or a timer fires, then go as a batch to the file loop, which compresses each line into a
 * record with a length in front and appends it to the current day's file. m_mutex guards the
 * cache, the timer and the account fields, while the open file and its path are used on the file
 * loop's thread. Uploading first flushes the cache through syncLog, then reads the day's file
 * back. At start and on return to the foreground, day files past their keeping time are deleted.
 */
#include "login/log/ErrorLogReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "login/Base64.h"
#include "login/PloginBytes.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/Lifecycle.h"
#include "platform/Log.h"
#include "platform/Zlib.h"

namespace login {

namespace {

constexpr std::int64_t kDaySeconds = 86400;
constexpr const char* kSaveTimerName = "save";

// Formats in two passes: the first call measures, the second writes into a string of that size.
// The + 1 lets snprintf put its terminator where the string keeps its own. An error gives an empty
// string.
std::string formatted(const char* format, auto... args) {
    const int needed = std::snprintf(nullptr, 0, format, args...);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

// Checks the form, not the calendar: 99999999 passes.
bool isDayText(std::string_view text) {
    return text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The birth time where the file system keeps one, else the last modification.
std::optional<std::int64_t> creationTime(const std::filesystem::path& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return info.stx_btime.tv_sec;
    }
    return info.stx_mtime.tv_sec;
}

// Cuts a broken last record so that appends start after the last whole one. Through the open
// file: the name may lead elsewhere by now.
void cutBrokenTail(int fd, const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // After a read error, or in a file over twice kLogFileLimit, nothing is cut, as the end of
        // the last whole record isn't known.
        if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kLogFileLimit * 2) {
            return;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const std::size_t whole = wholeLogRecordsLength(bytes);
    if (whole == bytes.size()) {
        return;
    }
    if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        platform::log(platform::LogLevel::warn, "login",
                      "daily log " + file.string() + ": broken last record not cut: " +
                          std::error_code(errno, std::generic_category()).message());
        return;
    }
    platform::log(platform::LogLevel::warn, "login",
                  "daily log " + file.string() + ": cut a broken last record of " +
                      std::to_string(bytes.size() - whole) + " bytes");
}

}  // namespace

// Walks the records, a 4-byte big-endian length followed by that many bytes, and returns where the
// last whole one ends. The bytes 00 00 00 02 AA BB 00 00 00 05 CC give 6: the second record claims
// 5 bytes and has 1. at never passes the size, so the subtractions can't wrap. A length of 0
// counts as a whole record of 4 bytes.
std::size_t wholeLogRecordsLength(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | std::size_t{bytes[at + 3]};
        if (length > bytes.size() - at - 4) {
            break;
        }
        at += 4 + length;
    }
    return at;
}

std::string ErrorLogItem::dateText(const std::tm& local, int millis) {
    return formatted("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
}

// The thread is written in hex and uin is padded to ten places, so 123 has seven blanks before it.
std::string ErrorLogItem::outputString() const {
    return "[" + date + "][" + formatted("%llx", static_cast<unsigned long long>(thread)) + "][" + file +
           "][" + std::to_string(line) + "]" + func + "[" +
           formatted("%10llu", static_cast<unsigned long long>(uin)) + "] " + msg + "\n";
}

std::tm localTimeOf(std::int64_t unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

std::string logDayText(const std::tm& local) {
    return formatted("%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// processCheckLogFile undoes this encoding to recognise day files, so the two must stay in step.
std::optional<std::string> logDayFileName(std::string_view day) {
    if (day.empty()) {
        return std::nullopt;
    }
    return Base64::base64EncodedString(day);
}

// Estimates when a day file was made, in Unix seconds. A known birth time wins, and a day that
// isn't eight digits falls back to changed. Otherwise the later of the day's local midnight and
// changed is taken, which errs towards keeping a file longer.
std::int64_t logFileMadeAt(std::string_view day, std::optional<std::int64_t> birth, std::int64_t changed) {
    if (birth) {
        return *birth;
    }
    if (!isDayText(day)) {
        return changed;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        std::from_chars(day.data() + at, day.data() + at + length, value);
        return value;
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(4, 2) - 1;
    local.tm_mday = number(6, 2);
    // -1 has mktime work out whether summer time applied; a fixed 0 would shift the start by an
    // hour on summer days.
    local.tm_isdst = -1;
    const std::time_t dayStart = std::mktime(&local);
    return dayStart == static_cast<std::time_t>(-1) ? changed : std::max<std::int64_t>(dayStart, changed);
}

ErrorLogReport::ErrorLogReport(ErrorLogServices services)
    : m_timerLoop(services.timerLoop),
      m_folder(std::move(services.folder)),
      m_wall(services.wallClock),
      m_uploadTool(services.uploadTool),
      m_fileLoop(std::make_unique<platform::ThreadLoop>("pflogin.log")) {
    m_caches.reserve(kLogCacheLines);
    if (services.notifications != nullptr) {
        m_foreground =
            services.notifications->observe(platform::kApplicationWillEnterForeground,
                                            [this](const platform::Notification&) { onForeground(); });
    }
    onForeground();
}

// The order matters: the observer and timers go first so that they bring no new work, syncLog then
// writes the remaining lines, and the file loop is stopped before m_fd is closed on this thread.
ErrorLogReport::~ErrorLogReport() {
    m_foreground.reset();
    m_timerLoop.cancelTimers(this);
    syncLog();
    m_fileLoop->stop();
    closeFile();
}

void ErrorLogReport::onForeground() {
    m_fileLoop->post([this] {
        initLogFile();
        processCheckLogFile();
    });
}

void ErrorLogReport::writeLog(std::int64_t thread, std::string_view filePath, int line, std::string_view func,
                              std::string msg) {
    const auto now = m_wall.now();
    // floor rounds down, so the remainder is never negative: 5045 ms splits into 5 s and 45 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    ErrorLogItem item;
    item.date =
        ErrorLogItem::dateText(localTimeOf(seconds.count()), static_cast<int>((now - seconds).count()));
    item.thread = thread;
    item.file = std::string(PloginLog::baseName(filePath));
    item.line = line;
    item.func = std::string(func);
    item.uin = 0;
    item.msg = std::move(msg);
    outPutLog(std::move(item));
}

void ErrorLogReport::outPutLog(ErrorLogItem item) {
    std::lock_guard lock(m_mutex);
    m_caches.push_back(std::move(item));
    // A full cache is saved at once. Otherwise the first line starts the timer and later ones
    // don't extend it, so a steady trickle can't put off saving.
    if (m_caches.size() >= kLogCacheLines) {
        asyncSaveLogLocked();
    } else if (!m_timer.valid()) {
        m_timer = m_timerLoop.startTimer(kLogSaveDelay, [this] { timeToSaveLog(); }, {this, kSaveTimerName});
    }
}

void ErrorLogReport::timeToSaveLog() {
    std::lock_guard lock(m_mutex);
    // This timer has fired. Forgetting it spares the save below from cancelling it and lets the
    // next line start a new one.
    m_timer = {};
    asyncSaveLogLocked();
}

// The caller holds m_mutex. Posting under the lock keeps the batches in the order in which their
// lines were cached.
void ErrorLogReport::asyncSaveLogLocked() {
    if (m_timer.valid()) {
        m_timerLoop.cancelTimer(m_timer);
        m_timer = {};
    }
    if (m_caches.empty()) {
        return;
    }
    m_fileLoop->post([this, items = std::move(m_caches)] {
        saveLogItems(items);
        checkLogSize();
    });
    m_caches.clear();
    m_caches.reserve(kLogCacheLines);
}

// Hands over the cached lines and waits for the file thread. The lock is released before the wait
// so other threads can go on logging, and items may be captured by reference because this function
// blocks meanwhile. With no lines it still serves as a barrier for batches queued earlier.
void ErrorLogReport::syncLog() {
    std::vector<ErrorLogItem> items;
    {
        std::lock_guard lock(m_mutex);
        if (m_timer.valid()) {
            m_timerLoop.cancelTimer(m_timer);
            m_timer = {};
        }
        items.swap(m_caches);
        m_caches.reserve(kLogCacheLines);
    }
    // The file thread runs what was queued before, so every earlier line is written first.
    (void)m_fileLoop->postAndWait([this, &items] {
        saveLogItems(items);
        checkLogSize();
    });
}

// The file is chosen by the time of the save, not of the line: a line cached just before midnight
// may land in the next day's file.
void ErrorLogReport::saveLogItems(const std::vector<ErrorLogItem>& items) {
    if (items.empty()) {
        return;
    }
    // Lines after midnight go to the new day's file.
    initLogFile();
    for (const auto& item : items) {
        writeDataToFile(item.outputString());
    }
}

// Packs one line as a record of its own, so a reader can unpack it without the others. The length
// in front is that of the packed data: 300 bytes are announced as 00 00 01 2C. A line that can't
// be compressed, or finds no file to open, is dropped.
void ErrorLogReport::writeDataToFile(std::string_view line) {
    const auto packed = platform::zlibCompress(asBytes(line));
    if (!packed) {
        return;
    }
    std::vector<std::uint8_t> record;
    record.reserve(packed->size() + 4);
    put_u32(record, static_cast<std::uint32_t>(packed->size()));
    put_bytes(record, *packed);
    if (m_fd < 0) {
        openFile();
    }
    if (m_fd < 0) {
        return;
    }
    // Where this record starts: appends go to the end.
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        return;
    }
    std::size_t written = 0;
    while (written < record.size()) {
        const auto n = ::write(m_fd, record.data() + written, record.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            dropPartRecord(info.st_size, n < 0 ? errno : ENOSPC);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    m_writeFailing = false;
}

// Takes the file back to where the record began: with a start of 1000 and 20 of 50 bytes written,
// it shrinks from 1020 to 1000. The error is passed in because ftruncate may change errno.
// m_writeFailing holds the warning to one for a run of failures.
void ErrorLogReport::dropPartRecord(off_t recordStart, int error) {
    // A record cut short would swallow the records after it, which a reader takes for its rest.
    const bool cut = ::ftruncate(m_fd, recordStart) == 0;
    if (!cut) {
        // Opening the file again cuts its broken tail.
        closeFile();
    }
    if (!m_writeFailing) {
        m_writeFailing = true;
        platform::log(platform::LogLevel::warn, "login",
                      "daily log " + m_logFile.string() + ": a line not written (" +
                          std::error_code(error, std::generic_category()).message() + ")" +
                          (cut ? "" : "; the file is opened again"));
    }
}

// Runs before a batch is written, which is how the log moves to a new day and how a file that
// failed to open is tried again.
void ErrorLogReport::initLogFile() {
    const std::string day = logDayText(localTimeOf(m_wall.unixSeconds()));
    const auto name = logDayFileName(day);
    if (!name) {
        return;
    }
    const auto path = m_folder / *name;
    if (path != m_logFile) {
        m_logFile = path;
        m_logDay = day;
        closeFile();
    }
    if (m_fd < 0) {
        openFile();
    }
}

void ErrorLogReport::openFile() {
    if (m_logFile.empty() || !platform::makeFolders(m_folder, 0700).ok()) {
        return;
    }
    closeFile();
    // Opened as every file of the home is written: never through a link, never waiting on a FIFO;
    // whatever stands in the day's place that is no file this user may read and write (a file it
    // may not read included, whose lines would never be uploaded) is moved aside, kept, and the day
    // starts anew.
    auto opened =
        platform::openForWriting(m_logFile, platform::WriteMode::Append, 0600, {"login", "daily log"});
    if (!opened.ok()) {
        if (m_refusedFile != m_logFile) {
            m_refusedFile = m_logFile;
            platform::log(platform::LogLevel::warn, "login",
                          "daily log " + m_logFile.string() +
                              " not kept: " + std::string(platform::describe(opened.error())));
        }
        return;
    }
    m_refusedFile.clear();
    // release hands the descriptor over, so closeFile has to close it from now on. The tail is cut
    // before the first append, or new records would be taken for the rest of a broken one.
    m_fd = opened.value().release();
    cutBrokenTail(m_fd, m_logFile);
}

void ErrorLogReport::closeFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Runs after a batch, so the file may pass the limit by what that batch added. Beyond the limit
// the day's whole content goes, not just its oldest lines.
void ErrorLogReport::checkLogSize() {
    struct stat info {};
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kLogFileLimit) {
        // Appends follow the new end.
        (void)::ftruncate(m_fd, 0);
    }
}

void ErrorLogReport::processCheckLogFile() {
    const std::int64_t now = m_wall.unixSeconds();
    // Only the library's own day files, and only in its own folder: a link in the folder's place
    // leads to someone else's files, and a file of another name is someone else's too.
    const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // On success the directory stream owns the descriptor and closedir closes it.
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    std::vector<std::string> expired;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        const auto day = Base64::base64DecodedString(name);
        // Encoding the day again must give the same name, which turns away names that decode to a
        // day but aren't spelled as logDayFileName spells them.
        if (!day || !isDayText(*day) || logDayFileName(*day) != name) {
            continue;
        }
        // Its age counts from when it was made: the day in its name began up to a day before that.
        struct statx info {};
        if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_CTIME,
                    &info) != 0 ||
            !S_ISREG(info.stx_mode)) {
            continue;
        }
        const auto birth = (info.stx_mask & STATX_BTIME) != 0
                               ? std::optional<std::int64_t>(info.stx_btime.tv_sec)
                               : std::nullopt;
        if (now - logFileMadeAt(*day, birth, info.stx_ctime.tv_sec) > kLogKeepSeconds) {
            expired.push_back(name);
        }
    }
    // Deleted after the scan, so the directory isn't changed while readdir walks it. unlinkat
    // works from the open folder, even if its path leads elsewhere by now.
    for (const auto& name : expired) {
        (void)::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(entries);
}

std::filesystem::path ErrorLogReport::currentLogFile() {
    std::filesystem::path path;
    (void)m_fileLoop->postAndWait([&] { path = m_logFile; });
    return path;
}

void ErrorLogReport::uploadLogWithDay(const std::string& day) {
    const int result = uploadLogForDay(day);
    if (result != 0) {
        PLOGIN_LOG(2, "log of day %s not uploaded: %d", day.c_str(), result);
    }
}

// syncLog comes first so that cached lines are in the file when it is read. A return of 0 doesn't
// prove an upload: it also stands for a file of at most 2 bytes, no upload tool, or no package
// made.
int ErrorLogReport::uploadLogForDay(std::string_view day) {
    syncLog();
    const auto name = logDayFileName(day);
    if (!name) {
        return kUploadBadDay;
    }
    if (m_folder.empty()) {
        return kUploadNoPath;
    }
    const auto path = m_folder / *name;
    auto bytes = platform::readFile(path, platform::homefile::kDailyLog);
    if (!bytes.ok()) {
        return kUploadNoFile;
    }
    if (bytes.value().size() <= 2) {
        return 0;
    }
    if (m_uploadTool == nullptr) {
        return 0;
    }
    std::uint32_t uin = 0;
    std::uint32_t appid = 0;
    {
        std::lock_guard lock(m_mutex);
        uin = m_uin;
        appid = m_appid;
    }
    const auto package = m_uploadTool->makeLogPkg(kLogPkgTypeDailyLog, bytes.value(), uin, appid, nullptr,
                                                  creationTime(path).value_or(0));
    if (package) {
        m_uploadTool->uploadLogPkg(std::move(*package), nullptr, nullptr);
    }
    return 0;
}

int ErrorLogReport::uploadLogFromDay(std::int64_t from, std::int64_t to) {
    if (to < from) {
        return kUploadBadRange;
    }
    // Ends with the first step at or past to, so its day isn't missed when to has an earlier time
    // of day than from. With from 82800 and to 90000 the steps are 82800 and 169200, in UTC two
    // neighbouring days. A failed day is logged and the loop goes on.
    for (std::int64_t at = from;; at += kDaySeconds) {
        uploadLogWithDay(logDayText(localTimeOf(at)));
        if (at >= to) {
            break;
        }
    }
    return 0;
}

int ErrorLogReport::uploadLog() {
    const std::string day = logDayText(localTimeOf(m_wall.unixSeconds()));
    if (day.empty()) {
        return kUploadNoToday;
    }
    return uploadLogForDay(day);
}

void ErrorLogReport::setUserAccount(const std::string& account) {
    std::lock_guard lock(m_mutex);
    m_userAccount = account;
    // The account sets uin only while that is 0, so a nonzero value from setUin stands. from_chars
    // reads leading digits: 123ab gives 123, while no digits or a number over 32 bits leave 0.
    if (m_uin == 0) {
        std::uint32_t uin = 0;
        std::from_chars(account.data(), account.data() + account.size(), uin);
        m_uin = uin;
    }
}

void ErrorLogReport::setAppid(std::uint32_t appid) {
    std::lock_guard lock(m_mutex);
    m_appid = appid;
}

void ErrorLogReport::setUin(std::uint32_t uin) {
    std::lock_guard lock(m_mutex);
    m_uin = uin;
}

std::string ErrorLogReport::userAccount() const {
    std::lock_guard lock(m_mutex);
    return m_userAccount;
}

std::uint32_t ErrorLogReport::appid() const {
    std::lock_guard lock(m_mutex);
    return m_appid;
}

std::uint32_t ErrorLogReport::uin() const {
    std::lock_guard lock(m_mutex);
    return m_uin;
}

}  // namespace login
