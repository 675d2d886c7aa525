// Texts the client side takes from outside: Base64 handed over by another application, and account
// and phone texts typed by the user. Decoded Base64 must survive an encode and decode unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "login/Base64.h"
#include "login/PfloginPlatformData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto decoded = login::Base64::dataWithBase64EncodedString(text)) {
        const auto width = size == 0 ? 0 : data[0];
        const auto encoded = login::Base64::base64EncodedDataWithWrapWidth(*decoded, width);
        if (!encoded || login::Base64::dataWithBase64EncodedString(*encoded) != decoded) {
            std::abort();
        }
    }
    (void)login::Base64::stringWithBase64EncodedString(text);
    (void)login::PfloginPlatformData::isPlatNameAccount(text);
    (void)login::PfloginPlatformData::PhoneNoConvert(text);
    return 0;
}
