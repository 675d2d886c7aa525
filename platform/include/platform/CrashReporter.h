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

namespace platform {

class DeviceIdentity;

// Keeps the report of a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort) in one file under the Library folder. The file the report is written to
// is opened when recording starts, as every file of the home is; the signal handler writes it with
// async-signal-safe calls only, renames it into the report's place, then lets the signal end the
// process as it would have. What stands in that place and is no report (a link, a folder, a FIFO, a
// file this user may not read) is moved aside with a line, never followed or deleted, so that no
// crash is lost to it. One reporter per process may be enabled; it records until it goes.
class FileCrashReporter final : public CrashReporter {
public:
    FileCrashReporter(std::filesystem::path folder, std::string processName, const DeviceIdentity& device);
    ~FileCrashReporter() override;
    FileCrashReporter(const FileCrashReporter&) = delete;
    FileCrashReporter& operator=(const FileCrashReporter&) = delete;

    [[nodiscard]] bool hasPendingReport() const override;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> loadPendingReport() const override;
    // Free memory and disk are taken now, when the report is read at the next launch.
    [[nodiscard]] std::optional<CrashRecord> parse(const std::vector<std::uint8_t>& data) const override;
    void purgePendingReport() override;
    [[nodiscard]] std::optional<std::string> enable() override;

    [[nodiscard]] std::filesystem::path reportPath() const;

private:
    // Reports that a process killed before its end left in the file it prepared go to the report's
    // place when it is free; empty ones go.
    void adoptLeftovers() const;

    bool m_recording = false;
    const std::filesystem::path m_folder;
    const std::string m_processName;
    const DeviceIdentity& m_device;
};

}  // namespace platform
