// Received texts and keys: counted strings, the URL form of base64, hex text and peer public keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "login/EcdhKey.h"
#include "login/PloginBytes.h"
#include "login/PloginText.h"

// Hands the same input to each parser in turn and ignores what they return, so only a crash or a
// hang shows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    login::ReadCursor cursor(bytes);
    std::array<char, 8> small{};
    // Ends at the first nonzero result, so a successful read must advance the cursor.
    while (login::buf_read_string(cursor, small) == 0) {
    }

    (void)login::base64_decode_url(text);
    (void)login::hex_to_bytes(text, 64);
    (void)login::hex_dump(bytes);

    // Made once from the fixed scalar 1, so inputs replay identically.
    static const std::optional<login::EcdhKeyPair> own = [] {
        const std::array<std::uint8_t, 1> one{1};
        return login::EcdhKeyPair::fromPrivateKey(one);
    }();
    // 64 bytes admits both point forms, 25 and 49, plus wrong lengths.
    if (own && size <= 64) {
        (void)own->sharedSecret(bytes);
    }
    return 0;
}
