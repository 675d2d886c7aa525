// Texts another application hands to quick login: a reply or request URL (its parameters after the
// ";" of the path, percent-decoded) and a partner application's Base64 quick-login information.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "login/client/PloginAccountBoard.h"
#include "login/client/PloginSdk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto params = login::PloginSdk::quickLoginUrlParameters(text);
    std::size_t total = 0;
    for (const auto& [key, value] : params) {
        total += key.size() + value.size();
    }
    // Decoding never lengthens a text.
    if (total > size) {
        __builtin_trap();
    }
    login::PloginUserInfo user;
    (void)login::readQuickLoginBuffInfo(text, user);
    return 0;
}
