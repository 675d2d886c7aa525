// The package of a quick-login provider's reply, as the asking side deciphered it: the device GUID
// and the account's signature records, taken into the platform data.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "../src/client/ClientLog.h"
#include "FuzzPlatformData.h"
#include "login/client/QuickLoginPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every account a package names stays in the files; a fresh home now and then keeps them small.
    static std::unique_ptr<loginfuzz::FuzzPlatformData> home;
    static unsigned inputs = 0;
    if (!home || ++inputs % 2000 == 0) {
        if (home) {
            const auto folder = home->folder;
            home.reset();
            std::filesystem::remove_all(folder);
        }
        home = std::make_unique<loginfuzz::FuzzPlatformData>("quickpkg");
    }
    loginfuzz::FuzzPlatformData& platform = *home;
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
