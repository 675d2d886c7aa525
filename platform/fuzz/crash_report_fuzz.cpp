// The crash report is read at the next launch from a file that the dying process wrote in part, or
// that a damaged disk or another program changed: what the parser answers must hold whatever the
// file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/CrashReporter.h"
#include "platform/Device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const platform::FixedDeviceIdentity device(platform::DeviceInfo{}, {}, 3U << 20, 5U << 20);
    static const platform::FileCrashReporter reporter(std::filesystem::temp_directory_path(), "fuzz", device);
    const auto record = reporter.parse(std::vector<std::uint8_t>(data, data + size));
    if (!record) {
        return 0;
    }
    // A report names one process on one line of its text.
    if (record->processName.find('\n') != std::string::npos || record->text.rfind("Process: ", 0) != 0 ||
        record->freeMemory != "3" || record->freeSpace != "5") {
        std::abort();
    }
    return 0;
}
