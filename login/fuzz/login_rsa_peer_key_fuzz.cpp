// A peer application's RSA public key as a quick-login URL carries it (Base64 of a
// SubjectPublicKeyInfo) and text enciphered under it in blocks of 117 characters. Inputs with the
// low bit of the second byte set are taken as DER and Base64-encoded first, so that the key parser
// sees structured bytes as well as text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "login/Base64.h"
#include "login/client/OpenSSLRSAWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool asDer = (data[1] & 1U) != 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) * 4U);
    const std::span<const std::uint8_t> keyBytes(data + 2, keyLength);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2 + keyLength), size - 2 - keyLength);
    std::string key(reinterpret_cast<const char*>(keyBytes.data()), keyBytes.size());
    if (asDer) {
        key = login::Base64::base64EncodedDataToString(keyBytes).value_or(std::string());
    }
    const std::string_view text = rest.substr(0, 400);
    const auto blocks = login::RSAPublicKeyWrapper::encryptWithPubKey(key, text);
    if (blocks) {
        // One 128-byte block per started 117 characters.
        const std::size_t expected = (text.size() + 116) / 117 * 128;
        if (text.empty() || blocks->size() != expected) {
            __builtin_trap();
        }
    }
    const std::string pem = login::RSAPublicKeyWrapper::publicKeyPem(key);
    (void)pem;
    return 0;
}
