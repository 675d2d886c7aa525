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
// arithmetic fault, abort) in one file under the Library folder. The signal handler writes it with
// async-signal-safe calls only, then lets the signal end the process as it would have. One
// reporter per process may be enabled.
class FileCrashReporter final : public CrashReporter {
public:
    FileCrashReporter(std::filesystem::path folder, std::string processName, const DeviceIdentity& device);

    [[nodiscard]] bool hasPendingReport() const override;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> loadPendingReport() const override;
    // Free memory and disk are taken now, when the report is read at the next launch.
    [[nodiscard]] std::optional<CrashRecord> parse(const std::vector<std::uint8_t>& data) const override;
    void purgePendingReport() override;
    [[nodiscard]] std::optional<std::string> enable() override;

    [[nodiscard]] std::filesystem::path reportPath() const { return m_folder / "pending.crash"; }

private:
    const std::filesystem::path m_folder;
    const std::string m_processName;
    const DeviceIdentity& m_device;
};

}  // namespace platform
