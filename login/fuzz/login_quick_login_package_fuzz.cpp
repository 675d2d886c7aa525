// The package of a quick-login provider's reply, as the asking side deciphered it: the device GUID
// and the account's signature records, taken into the platform data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../src/client/ClientLog.h"
#include "FuzzPlatformData.h"
#include "login/client/QuickLoginPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static loginfuzz::FuzzPlatformData platform{"quickpkg"};
    // Refusals are logged per input; the console would be the bottleneck.
    static const bool quiet = [] {
        login::client::setClientConsoleLevel(0);
        return true;
    }();
    (void)quiet;
    platform.data->sigDictionary().clear();
    std::uint64_t uin = 0;
    const int result = login::applyQuickLoginPackage(*platform.data, std::span(data, size), &uin);
    if (result != 0 && result != login::kQuickLoginRefused) {
        __builtin_trap();
    }
    // An account record read to its end leaves the account's store behind.
    if (result == 0 && uin != 0 && !platform.data->sigDictionary().contains(std::to_string(uin))) {
        __builtin_trap();
    }
    return 0;
}
