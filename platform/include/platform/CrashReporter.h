#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a crash report tells, read at the next launch.
struct CrashRecord {
    std::string processName;
    // Free memory (MiB, may have a fraction) and free disk (whole MiB) when the report was read.
    std::optional<std::string> freeMemory;
    std::optional<std::string> freeSpace;
    // The report as plain text.
    std::string text;
};

// Keeps a report of a fatal signal for the next run.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    [[nodiscard]] virtual bool hasPendingReport() const = 0;
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> loadPendingReport() const = 0;
    [[nodiscard]] virtual std::optional<CrashRecord> parse(const std::vector<std::uint8_t>& data) const = 0;
    virtual void purgePendingReport() = 0;
    // Starts recording fatal signals; answers an error text when it cannot.
    [[nodiscard]] virtual std::optional<std::string> enable() = 0;
};

}  // namespace platform
