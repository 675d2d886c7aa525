// The library's daily log file as a killed process, a full disk or another program left it: the
// log opens it and appends a line. Whatever the file held, its leading whole records stay as they
// were and the new line follows them as one whole record, so that every later record is readable.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzPlatformData.h"
#include "login/log/ErrorLogReport.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/ManualLoop.h"
#include "platform/Zlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = loginfuzz::makeFuzzFolder("login-daily-log");
    static const platform::ManualWallClock wall{std::chrono::seconds(1'400'000'000)};
    static platform::ManualLoop timers;
    static const auto file =
        folder / *login::logDayFileName(login::logDayText(login::localTimeOf(wall.unixSeconds())));
    const std::span<const std::uint8_t> before(data, size);
    if (!platform::writeFileAtomically(file, before, 0600).ok()) {
        std::abort();
    }
    login::ErrorLogItem item;
    item.date = "2014-05-13 16:53:20.000";
    item.file = "fuzz.cpp";
    item.line = 1;
    item.func = "append";
    item.msg = "after the damage";
    const std::string line = item.outputString();
    {
        login::ErrorLogReport log(login::ErrorLogServices{timers, folder, wall});
        log.outPutLog(item);
        log.syncLog();
    }
    timers.runUntilIdle();

    const auto after = platform::readFile(file, platform::homefile::kDailyLog);
    if (!after.ok()) {
        std::abort();
    }
    const auto& bytes = after.value();
    const std::size_t kept = login::wholeLogRecordsLength(before);
    if (bytes.size() < kept + 4 || !std::equal(before.begin(), before.begin() + kept, bytes.begin()) ||
        login::wholeLogRecordsLength(bytes) != bytes.size()) {
        std::abort();
    }
    const auto text = platform::inflateAny(std::span(bytes).subspan(kept + 4), line.size());
    if (!text || std::string(text->begin(), text->end()) != line) {
        std::abort();
    }
    return 0;
}
