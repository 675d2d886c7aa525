#pragma once
// The client's deployment settings: where the login, directory, proxy and report servers are. A
// settings file (JSON) fills what it names; everything else keeps the built-in values.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/LoginChain.h"
#include "login/EcdhKey.h"
#include "login/PfloginPlatformData.h"
#include "login/log/UploadLogFile.h"
#include "login/net/RemortServerList.h"
#include "stats/JoinEventReport.h"

namespace client {

struct ClientSettings {
    login::ServerTables loginServers = login::ServerTables::builtIn();
    // The login server's public key, a point of the login curve compressed (25 bytes) or whole
    // (49); none leaves every library login refused, so a settings file must name it.
    std::vector<std::uint8_t> loginPublicKey;
    // The client key pair the login server accepts when none can be set up at start; none by
    // default (the pair must be one the deployment's login server takes).
    std::optional<login::EcdhFallbackPair> loginEcdhFallback;
    std::uint16_t loginTransferPort = 0;
    login::LogUploadSettings logUpload;
    // The key the login library's signature file is sealed with on this device.
    std::array<std::uint8_t, 16> sigFileKey = login::kDefaultSigFileKey;
    core::LoginChainSettings chain;
    std::optional<std::string> statisticsReportUrl;
    stats::JoinEventReport::Settings joinEvents;
    std::optional<std::string> imageHost;
    std::optional<std::string> logoHost;
    // The password-recovery and user-agreement pages' hosts.
    std::optional<std::string> recoveryHost;
    std::optional<std::string> agreementHost;
    // Where the update check posts; none: no check.
    std::optional<std::string> updateUrl;
    // The feedback server; each part left out keeps the built-in value.
    std::optional<std::string> feedbackScheme;
    std::optional<std::string> feedbackHost;
    std::optional<std::uint16_t> feedbackPort;
    // The settings screen's announcement and forum pages' hosts.
    std::optional<std::string> announceHost;
    std::optional<std::string> forumHost;
    // The head-picture upload server; each part left out keeps the built-in value.
    std::optional<std::string> headUploadScheme;
    std::optional<std::string> headUploadHost;
    std::optional<std::uint16_t> headUploadPort;
};

struct ClientSettingsOrError {
    std::optional<ClientSettings> settings;
    std::string error;
};

// Reads the file over the built-in values; a wrong entry fails naming its path, and so does a file
// that leaves out a setting no sign-in can do without.
[[nodiscard]] ClientSettingsOrError readClientSettings(const std::filesystem::path& file);
// The text alone: what it does not name keeps the built-in value, whatever sign-in needs.
[[nodiscard]] ClientSettingsOrError parseClientSettings(const std::string& text);
// The first setting that sign-in needs and the settings lack ("path: why"), or none.
[[nodiscard]] std::optional<std::string> missingForSignIn(const ClientSettings& settings);

}  // namespace client
