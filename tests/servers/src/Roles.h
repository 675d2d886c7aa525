#pragma once
// The factories of the suite's roles; each throws std::runtime_error naming the port it could not
// bind, which Suite::start turns into its error.

#include <memory>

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

}  // namespace servers
