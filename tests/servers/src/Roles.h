#pragma once
// The factories of the suite's roles; each throws std::runtime_error naming the port it could not
// bind, which Suite::start turns into its error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servers/Suite.h"

namespace servers {

[[nodiscard]] std::unique_ptr<SuiteRole> makeLoginRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeDirectoryRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeProxyRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeStatisticsRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeJoinEventRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeLogUploadRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeContentRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeVoiceRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeVideoRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeUpdateRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeFeedbackRole(Suite& suite);
[[nodiscard]] std::unique_ptr<SuiteRole> makeHeadUploadRole(Suite& suite);

// The bytes of a hex text (either case); none for anything else, a space included.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& text);

}  // namespace servers
