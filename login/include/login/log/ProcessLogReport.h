#pragma once
// The login-process report: the recent steps of the login process (at most 20), kept in a property
// list in the library's folder so that they survive restarts, and sent as compressed JSON through
// the transfer channel (role 85) or as an HTTP log package. One batch is in flight at a time; a
// failed batch goes back behind the newer steps.
//
// Owned by the library's run queue: every call is made there, and the transfer client and the upload
// tool deliver their outcomes there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/log/UploadLogFile.h"
#include "login/process/ProcessReport.h"
#include "login/transfer/PloginTranClient.h"
#include "login/transfer/PloginTranCore.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace login {

class PfloginPlatformData;

inline constexpr const char* kProcessReportStoreName = "pflogin_login_log";
inline constexpr std::size_t kProcessReportKept = 20;
inline constexpr std::size_t kProcessReportDataLimit = 10240;
inline constexpr std::uint32_t kProcessReportRole = 85;

// What the report says of the device, the host application and the library.
struct ProcessReportHead {
    std::string osVersion;
    std::string appVersion;
    std::uint32_t sdkVersion = 0;
    std::string ksid;
    std::string buildTime;
    std::string sdkVersionText;
    std::string device;
    std::string bundleId;
    std::optional<std::string> displayName;

    [[nodiscard]] static ProcessReportHead fromPlatform(const PfloginPlatformData& platform);
};

struct ProcessLogReportServices {
    platform::Loop& owner;
    // The platform information's data-safe path of kProcessReportStoreName.
    std::filesystem::path storePath;
    ProcessReportHead head;
    const PloginTranCore& core;
    // Makes the transfer client on first use.
    PloginTranClientFactory transferFactory;
    platform::HttpClient& http;
    LogUploadSettings uploadSettings;
    const platform::WallClock& wallClock;
};

class ProcessLogReport final : public ProcessReportStore, public PloginTranCallbackProtocol {
public:
    explicit ProcessLogReport(ProcessLogReportServices services);
    ~ProcessLogReport() override;
    ProcessLogReport(const ProcessLogReport&) = delete;
    ProcessLogReport& operator=(const ProcessLogReport&) = delete;

    void addObject(ProcessReportStepRef step) override;
    void writeTofile() override;
    void reportLog(std::string_view account, std::uint32_t appid) override;
    void reportErrorLog(std::string_view account, std::uint32_t appid) override;

    void tranSuccessWithData(std::span<const std::uint8_t> data) override;
    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override;

    // The report text of the batch in flight, pretty-printed JSON.
    [[nodiscard]] std::string jsonLoginString() const;
    // 0x00 0x01, u16 n, then n bytes of the compressed text; nothing when it exceeds the limit.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> jsonLoginData() const;

    [[nodiscard]] const std::vector<ProcessReportStepRef>& loginArray() const { return m_loginArray; }
    [[nodiscard]] bool batchInFlight() const { return m_loginArrayForSend.has_value(); }

private:
    // Takes the waiting steps as the batch; false when one is already in flight.
    bool takeBatch();
    void reportSucc();
    void reportFailed();

    platform::Loop& m_loop;
    std::filesystem::path m_filePath;
    ProcessReportHead m_head;
    const PloginTranCore& m_core;
    PloginTranClientFactory m_transferFactory;
    const platform::WallClock& m_wall;
    UploadLogFile m_uploadTool;
    std::vector<ProcessReportStepRef> m_loginArray;
    std::optional<std::vector<ProcessReportStepRef>> m_loginArrayForSend;
    std::unique_ptr<PloginTranClient> m_transportSdk;
    platform::Liveness m_liveness;
};

}  // namespace login
