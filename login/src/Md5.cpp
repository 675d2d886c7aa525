/*
 * Hashes a byte span with MD5 through OpenSSL's one-shot call and answers nothing when the digest
 * fails.
 */
#include "login/Md5.h"

#include <openssl/evp.h>

namespace login {

std::optional<Md5Digest> md5_digest(std::span<const std::uint8_t> data) {
    Md5Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 ||
        size != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace login
