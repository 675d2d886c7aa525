// The client's settings file is written by whoever deploys the client, and may be damaged or
// hostile: whatever it holds is either refused with a reason or gives settings the services can
// use as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/ClientSettings.h"
#include "login/EcdhKey.h"

namespace {

void requireUsable(const std::vector<login::HostEntry>& hosts) {
    for (const auto& host : hosts) {
        if (host.acHostName.empty() || host.acHostName.size() > login::kMaxHostNameLength ||
            host.wPort == 0) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = client::parseClientSettings(std::string(reinterpret_cast<const char*>(data), size));
    if (!result.settings) {
        if (result.error.empty()) {
            std::abort();
        }
        return 0;
    }
    const auto& settings = *result.settings;
    for (const auto* kind : {&settings.loginServers.binary, &settings.loginServers.http}) {
        requireUsable(kind->defaults);
        requireUsable(kind->mobile);
        requireUsable(kind->unicom);
    }
    if (!settings.loginPublicKey.empty() && settings.loginPublicKey.size() != login::kEcdhPublicKeySize) {
        std::abort();
    }
    if (!settings.chain.directoryHost.empty() && settings.chain.directoryPort == 0) {
        std::abort();
    }
    return 0;
}
