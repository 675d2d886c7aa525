#pragma once
// The login-process report as the process sees it. A step is one request sequence ("login",
// "exchg", ...): text values plus the ordered entries of its network exchanges under "log". The
// store keeps a reference from the moment the step opens, so values added later are reported.
// `ProcessLogReport` is the store; tests use a double.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace login {

struct ProcessReportStep {
    std::map<std::string, std::string> values;
    std::vector<std::map<std::string, std::string>> log;
};

using ProcessReportStepRef = std::shared_ptr<ProcessReportStep>;

class ProcessReportStore {
public:
    virtual ~ProcessReportStore() = default;

    virtual void addObject(ProcessReportStepRef step) = 0;
    virtual void writeTofile() = 0;
    // After a successful login: sends the report.
    virtual void reportLog(std::string_view account, std::uint32_t appid) = 0;
    // After a failed login or a login error: sends the report and the library's error log.
    virtual void reportErrorLog(std::string_view account, std::uint32_t appid) = 0;
};

}  // namespace login
