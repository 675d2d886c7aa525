// The own RSA key pair's PEM files in the library's folder, as a damaged disk or another program
// may leave them: the first input byte picks the public or the private file, the rest is its
// content. A file that holds no key reads as missing; one that holds a key gives the public key's
// text and blocks of the key's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FuzzPlatformData.h"
#include "login/client/OpenSSLRSAWrapper.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = loginfuzz::makeFuzzFolder("login-rsa-key-files");
    if (size < 1) {
        return 0;
    }
    const int type = data[0] & 1;
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    std::error_code ignored;
    std::filesystem::remove(folder / login::kRsaPublicKeyFile, ignored);
    std::filesystem::remove(folder / login::kRsaPrivateKeyFile, ignored);
    if (!platform::writeFileAtomically(
             folder / (type == 0 ? login::kRsaPublicKeyFile : login::kRsaPrivateKeyFile), content, 0600)
             .ok()) {
        std::abort();
    }
    login::OpenSSLRSAWrapper wrapper(folder);
    (void)wrapper.publicKeyBase64();
    if (!wrapper.importRSAKeyWithType(type)) {
        return 0;
    }
    // A key far beyond the 1024 bits the peer speaks costs seconds per block; it is still read.
    const auto block = wrapper.encryptRSAKeyWithType(type, "fuzz");
    if (block) {
        (void)wrapper.decryptRSAKeyWithType(type == 1 ? 0 : 1, *block);
    }
    return 0;
}
