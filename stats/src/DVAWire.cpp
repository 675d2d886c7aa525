/*
 * Turns event texts into the body of a request and takes the cipher off a reply. Texts are joined
 * into one bracketed list, gzipped once they reach a size threshold, then run through RC4 in
 * place. The reply path applies the same cipher but leaves unpacking to a separate call. The
 * cipher comes from one process-wide object, so request building fails if it could not be loaded.
 */
#include "stats/DVAWire.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/Zlib.h"

namespace stats {

namespace {

// RC4 lives in OpenSSL's legacy provider. It is loaded into a library context of our own so that
// the rest of the process keeps the default algorithm set.
class Rc4Provider {
public:
    // A failed step leaves the later members null, and a null cipher() is what makes chiperRC4()
    // return false.
    Rc4Provider() {
        m_context = OSSL_LIB_CTX_new();
        if (m_context == nullptr) {
            return;
        }
        m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        if (m_legacy != nullptr) {
            m_cipher = EVP_CIPHER_fetch(m_context, "RC4", nullptr);
        }
    }
    ~Rc4Provider() {
        // The cipher goes before the provider it came from, and the context goes last because both
        // were created in it.
        EVP_CIPHER_free(m_cipher);
        if (m_legacy != nullptr) {
            OSSL_PROVIDER_unload(m_legacy);
        }
        OSSL_LIB_CTX_free(m_context);
    }
    Rc4Provider(const Rc4Provider&) = delete;
    Rc4Provider& operator=(const Rc4Provider&) = delete;

    [[nodiscard]] const EVP_CIPHER* cipher() const { return m_cipher; }

private:
    OSSL_LIB_CTX* m_context = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
};

const Rc4Provider& provider() {
    // Built on first use and then kept, so a failed load is not tried again in this process.
    static const Rc4Provider instance;
    return instance;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

bool mentionsRc4(const std::string& value) {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("rc4") != std::string::npos;
}

}  // namespace

// RC4 is symmetric, so this one call both encrypts and decrypts. The key must be 1 to 256 bytes
// long. The data changes only on success, because the output goes to a separate buffer first.
bool chiperRC4(std::string_view key, std::span<std::uint8_t> data) {
    const EVP_CIPHER* cipher = provider().cipher();
    if (cipher == nullptr || key.empty() || key.size() > 256) {
        return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    // The cipher is set without a key first, so that the key length can be changed before the key
    // bytes are read. Given together, OpenSSL would read its default of 16 bytes whatever the
    // key's size.
    if (!context || EVP_CipherInit_ex2(context.get(), cipher, nullptr, nullptr, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1 ||
        EVP_CipherInit_ex2(context.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           nullptr, 1, nullptr) != 1) {
        return false;
    }
    std::vector<std::uint8_t> out(data.size() + 16);
    std::size_t done = 0;
    // EVP lengths are int: feed large buffers in pieces.
    constexpr std::size_t kPiece = 1 << 30;
    while (done < data.size()) {
        const std::size_t piece = std::min(kPiece, data.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(context.get(), out.data() + done, &written, data.data() + done,
                             static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece) {
            return false;
        }
        done += piece;
    }
    std::copy_n(out.begin(), data.size(), data.begin());
    return true;
}

// Texts are inserted as they are, without quoting or escaping: texts a and b give [a,b], and an
// empty list gives [].
std::string joinEventTexts(const std::vector<std::string>& texts) {
    std::string plain = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            plain += ",";
        }
        plain += texts[i];
    }
    plain += "]";
    return plain;
}

std::optional<DVARequestBody> buildRequestBody(std::string_view plain, std::string_view key) {
    DVARequestBody body;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    if (plain.size() < kGzipThreshold) {
        body.bytes.assign(bytes.begin(), bytes.end());
        body.encoding = "rc4";
    } else {
        std::vector<std::uint8_t> packed;
        if (GZip(bytes, packed) != 0 || plain.size() > UINT32_MAX) {
            return std::nullopt;
        }
        const auto length = static_cast<std::uint32_t>(plain.size());
        // The prefix holds the unpacked length, high byte first: 1000 becomes 00 00 03 E8. It is
        // encrypted together with the packed bytes.
        body.bytes = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        body.bytes.insert(body.bytes.end(), packed.begin(), packed.end());
        body.encoding = "rc4,gzip";
    }
    if (!chiperRC4(key, body.bytes)) {
        return std::nullopt;
    }
    return body;
}

std::optional<std::vector<std::uint8_t>> readReplyBody(std::vector<std::uint8_t> body,
                                                       const std::optional<std::string>& encoding,
                                                       std::string_view key) {
    // A body that is empty, or whose encoding is absent or does not mention rc4, is returned as it
    // came. Gzipped data stays packed here.
    if (encoding && mentionsRc4(*encoding) && !body.empty() && !chiperRC4(key, body)) {
        return std::nullopt;
    }
    return body;
}

// Returns 0 or -1 and writes to out only on success. Empty input counts as a failure.
int GZip(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    if (data.empty()) {
        return -1;
    }
    auto packed = platform::gzipCompress(data);
    if (!packed) {
        return -1;
    }
    out = std::move(*packed);
    return 0;
}

int GUnzip(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out, std::size_t maxOutput) {
    auto plain = platform::inflateAny(data, maxOutput);
    if (!plain) {
        return -1;
    }
    out = std::move(*plain);
    return 0;
}

}  // namespace stats
