/*
 * Keeps one RSA key pair as PEM files in a folder and runs raw, unpadded RSA operations with it,
 * or with a public key that arrives as Base64 text. OpenSSLRSAWrapper works with the key in m_rsa,
 * which generating or importing fills; without it encryption and decryption return nothing.
 * plainBlock fills text with zero bytes up to the key size, and decryption cuts its result at the
 * first zero byte. publicKeyBase64 reads the public file again and wraps its body in the outer
 * structure that encryptWithPubKey parses. That second path also splits long text into several
 * blocks.
 */
#include "login/client/OpenSSLRSAWrapper.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

#include "login/Base64.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"

namespace login {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets every early return in rawRsa release the context.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// PKCS#1 text of the key ("RSA PRIVATE KEY" for the pair, "RSA PUBLIC KEY" for its public half).
std::optional<std::string> pkcs1Pem(EVP_PKEY& key, int selection) {
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(&key, selection, "PEM", "type-specific", nullptr);
    if (ctx == nullptr) {
        return std::nullopt;
    }
    // Starts as null so that OpenSSL allocates the buffer itself; it has to be released with
    // OPENSSL_free once the text is copied.
    unsigned char* data = nullptr;
    std::size_t length = 0;
    // A context can be created without a single matching encoder, so the count is checked before
    // encoding.
    const bool ok =
        OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &data, &length) == 1;
    OSSL_ENCODER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    return text;
}

// The counterpart of pkcs1Pem: the selection must name the same half of the key that the text
// holds. Text that does not parse gives a null key.
RsaKey readPkcs1Pem(std::span<const std::uint8_t> pem, int selection) {
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* ctx =
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", "type-specific", "RSA", selection, nullptr, nullptr);
    if (ctx == nullptr) {
        return nullptr;
    }
    const unsigned char* data = pem.data();
    std::size_t length = pem.size();
    const bool ok = OSSL_DECODER_from_data(ctx, &data, &length) == 1;
    OSSL_DECODER_CTX_free(ctx);
    if (!ok) {
        // The decoder may have set the key before it failed; freeing a null pointer does nothing.
        EVP_PKEY_free(key);
        return nullptr;
    }
    return RsaKey(key);
}

// One raw RSA operation over a whole block, without padding.
enum class RawOp { PublicEncrypt, PrivateDecrypt, PrivateEncrypt, PublicDecrypt };

// Without padding, an encrypting call needs a block exactly as long as the key size, whose value
// as a number is below the modulus. A failure at any step gives no result.
std::optional<Bytes> rawRsa(EVP_PKEY& key, RawOp op, std::span<const std::uint8_t> block) {
    PkeyCtx ctx(EVP_PKEY_CTX_new(&key, nullptr));
    if (!ctx) {
        return std::nullopt;
    }
    int ready = 0;
    switch (op) {
        case RawOp::PublicEncrypt:
            ready = EVP_PKEY_encrypt_init(ctx.get());
            break;
        case RawOp::PrivateDecrypt:
            ready = EVP_PKEY_decrypt_init(ctx.get());
            break;
        case RawOp::PrivateEncrypt:
            // Signing with no digest and no padding is the bare private-key operation;
            // verify-recover below is its public-key inverse.
            ready = EVP_PKEY_sign_init(ctx.get());
            break;
        case RawOp::PublicDecrypt:
            ready = EVP_PKEY_verify_recover_init(ctx.get());
            break;
    }
    if (ready != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1) {
        return std::nullopt;
    }
    // The size call can return zero or less on error, and casting a negative number would ask for
    // a huge buffer.
    Bytes out(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(&key), 0)));
    std::size_t length = out.size();
    int done = 0;
    switch (op) {
        case RawOp::PublicEncrypt:
            done = EVP_PKEY_encrypt(ctx.get(), out.data(), &length, block.data(), block.size());
            break;
        case RawOp::PrivateDecrypt:
            done = EVP_PKEY_decrypt(ctx.get(), out.data(), &length, block.data(), block.size());
            break;
        case RawOp::PrivateEncrypt:
            done = EVP_PKEY_sign(ctx.get(), out.data(), &length, block.data(), block.size());
            break;
        case RawOp::PublicDecrypt:
            done = EVP_PKEY_verify_recover(ctx.get(), out.data(), &length, block.data(), block.size());
            break;
    }
    if (done != 1) {
        return std::nullopt;
    }
    // The call sets length to the bytes it really wrote, which can be fewer than the buffer holds.
    out.resize(length);
    return out;
}

// Text bytes filled up with zero bytes to one block (only the first block's worth of text).
Bytes plainBlock(std::string_view text, std::size_t size) {
    // With a size of 256, "abc" becomes those 3 bytes followed by 253 zero bytes. The zeros go
    // after the text, which is why the reader can stop at the first one.
    Bytes block(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), block.begin());
    return block;
}

// Writes a DER length in its shortest form: 100 gives 64, 200 gives 81 C8 and 270 gives 82 01 0E
// (hex). Two length bytes are the most it writes, so callers must stay below 65536.
void appendDerLength(Bytes& out, std::size_t length) {
    if (length < 128) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
    }
}

}  // namespace

void RsaKeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

OpenSSLRSAWrapper::OpenSSLRSAWrapper(std::filesystem::path folder) : m_folder(std::move(folder)) {
    (void)platform::makePrivateFolder(m_folder);
}

// Loads the saved pair if both files hold a key, and makes a new pair only otherwise, so bits has
// no effect on a saved pair. The public file is tried first and the private one last, because each
// import replaces m_rsa and the full pair must be what remains.
bool OpenSSLRSAWrapper::generateRSAKeyPairWithKeySize(std::int64_t bits) {
    if (!importRSAKeyWithType(0) || !importRSAKeyWithType(1)) {
        m_rsa.reset();
        // A size outside this range leaves m_rsa null, and the call then returns false.
        if (bits > 0 && bits <= 16384) {
            m_rsa.reset(EVP_RSA_gen(static_cast<unsigned int>(bits)));
        }
        // The result is dropped: a pair that could not be saved still works from memory.
        if (m_rsa) {
            (void)exportRSAKeys();
        }
    }
    if (!m_rsa) {
        return false;
    }
    m_bRSAKeyFlag = true;
    return true;
}

// Both PEM texts are made before either file is written, so a failed encoding leaves the files on
// disk as they were.
bool OpenSSLRSAWrapper::exportRSAKeys() {
    if (!m_rsa || !platform::makePrivateFolder(m_folder).ok()) {
        return false;
    }
    const auto privatePem = pkcs1Pem(*m_rsa, EVP_PKEY_KEYPAIR);
    const auto publicPem = pkcs1Pem(*m_rsa, EVP_PKEY_PUBLIC_KEY);
    if (!privatePem || !publicPem) {
        return false;
    }
    // The span only points into the string, so both PEM texts must outlive the writes below.
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // The private key is for this user's eyes only.
    const bool privateOk =
        platform::writeFileAtomically(m_folder / kRsaPrivateKeyFile, bytes(*privatePem), 0600).ok();
    const bool publicOk =
        platform::writeFileAtomically(m_folder / kRsaPublicKeyFile, bytes(*publicPem), 0644).ok();
    return privateOk && publicOk;
}

// Type 0 loads the public file, any other type the private one. The key held before is dropped
// first, so a failed import leaves no key at all.
bool OpenSSLRSAWrapper::importRSAKeyWithType(int type) {
    m_rsa.reset();
    const auto file = platform::readFile(m_folder / (type == 0 ? kRsaPublicKeyFile : kRsaPrivateKeyFile),
                                         platform::homefile::kRsaKey);
    if (!file.ok()) {
        return false;
    }
    // A file that holds no key counts as missing: the caller then makes a new pair.
    m_rsa = readPkcs1Pem(file.value(), type == 0 ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR);
    return m_rsa != nullptr;
}

// Works from the saved public file, not from m_rsa, so the pair must have been exported before.
std::optional<std::string> OpenSSLRSAWrapper::publicKeyBase64() const {
    const auto file = platform::readFile(m_folder / kRsaPublicKeyFile, platform::homefile::kRsaKey);
    if (!file.ok()) {
        return std::nullopt;
    }
    const std::string text(file.value().begin(), file.value().end());
    // The Base64 lines between the two marker lines.
    const auto begin = text.find("-----", text.find("-----") + 5);
    // For a first line "-----BEGIN RSA PUBLIC KEY-----" the dashes are found at 0 and 25, so the
    // body starts at 30 and runs to the dashes of the closing line. A text with fewer than three
    // such groups gives no key.
    const auto end = begin == std::string::npos ? std::string::npos : text.find("-----", begin + 5);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const auto spki = publicKeyBitsWithString(std::string_view(text).substr(begin + 5, end - begin - 5));
    if (spki.empty()) {
        return std::nullopt;
    }
    return Base64::base64EncodedDataToString(spki);
}

// Puts a PKCS#1 key inside an outer sequence: algorithm bytes first, then the key as a bit string.
// A 270-byte key gets the bit string head 03 82 01 0F 00, and the outer length is 15 + 5 + 270 =
// 290, written 30 82 01 22, for 294 bytes in all. Input that does not decode gives an empty
// result.
std::vector<std::uint8_t> OpenSSLRSAWrapper::publicKeyBitsWithString(std::string_view base64) {
    const auto key = Base64::dataWithBase64EncodedString(base64);
    // Leaves room for the algorithm bytes and the bit string head, so that the outer length also
    // fits in two bytes.
    if (!key || key->size() + 1 > 0xFFFF - 32) {
        return {};
    }
    static constexpr std::uint8_t kRsaAlgorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                     0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
    Bytes bitString{0x03};
    appendDerLength(bitString, key->size() + 1);
    // A bit string begins with its number of unused bits, here none; this byte is the + 1 in the
    // length above.
    bitString.push_back(0x00);
    Bytes out{0x30};
    appendDerLength(out, sizeof kRsaAlgorithm + bitString.size() + key->size());
    out.insert(out.end(), std::begin(kRsaAlgorithm), std::end(kRsaAlgorithm));
    out.insert(out.end(), bitString.begin(), bitString.end());
    out.insert(out.end(), key->begin(), key->end());
    return out;
}

// Type 1 uses the private key, any other type the public one. No result means there was no input
// or no key, while an empty string means the RSA operation failed.
std::optional<std::string> OpenSSLRSAWrapper::decryptRSAKeyWithType(
    int type, std::span<const std::uint8_t> block) const {
    if (block.empty() || !m_rsa) {
        return std::nullopt;
    }
    const auto plain = rawRsa(*m_rsa, type == 1 ? RawOp::PrivateDecrypt : RawOp::PublicDecrypt, block);
    if (!plain) {
        return std::string();
    }
    // Drops the zero filling; a block without a zero byte is returned whole.
    const auto zero = std::find(plain->begin(), plain->end(), 0);
    return std::string(plain->begin(), zero);
}

// Type 1 uses the private key here too, so what type 1 encrypts is opened by decryptRSAKeyWithType
// with another type, and the reverse. Only one block is made: text beyond the key size is left
// out.
std::optional<std::vector<std::uint8_t>> OpenSSLRSAWrapper::encryptRSAKeyWithType(
    int type, std::string_view text) const {
    if (text.empty() || !m_rsa) {
        return std::nullopt;
    }
    const Bytes block = plainBlock(text, static_cast<std::size_t>(EVP_PKEY_get_size(m_rsa.get())));
    return rawRsa(*m_rsa, type == 1 ? RawOp::PrivateEncrypt : RawOp::PublicEncrypt, block);
}

std::optional<std::vector<std::uint8_t>> RSAPublicKeyWrapper::encryptWithPubKey(std::string_view base64Key,
                                                                                std::string_view text) {
    if (base64Key.empty() || text.empty()) {
        return std::nullopt;
    }
    const auto der = Base64::dataWithBase64EncodedString(base64Key);
    if (!der) {
        return std::nullopt;
    }
    // The peer's key is read from memory, never through a shared file.
    const unsigned char* cursor = der->data();
    // d2i_PUBKEY moves the pointer it is given, hence the separate cursor.
    RsaKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
    // The parser accepts other key algorithms as well, and the raw operation is for RSA only.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        return std::nullopt;
    }
    return encrypt(*key, text);
}

// Cuts the text into pieces of kRsaPlainPerBlock bytes and encrypts each into a block of the key
// size. A text one byte longer than two pieces gives three blocks.
std::optional<std::vector<std::uint8_t>> RSAPublicKeyWrapper::encrypt(EVP_PKEY& key, std::string_view text) {
    const auto size = static_cast<std::size_t>(std::max(EVP_PKEY_get_size(&key), 0));
    // The key must be larger than a piece so that each block ends in at least one zero byte, which
    // marks where its text stops.
    if (size <= kRsaPlainPerBlock) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve((text.size() + kRsaPlainPerBlock - 1) / kRsaPlainPerBlock * size);
    for (std::size_t at = 0; at < text.size(); at += kRsaPlainPerBlock) {
        const Bytes block = plainBlock(text.substr(at, kRsaPlainPerBlock), size);
        const auto cipher = rawRsa(key, RawOp::PublicEncrypt, block);
        if (!cipher) {
            // One failed block discards the whole result, so a caller never gets a shortened
            // cipher text.
            return std::nullopt;
        }
        out.insert(out.end(), cipher->begin(), cipher->end());
    }
    return out;
}

// Breaks the Base64 text into lines of 64 characters: 100 characters give one line of 64 and one
// of 36. The text is not checked.
std::string RSAPublicKeyWrapper::publicKeyPem(std::string_view base64Key) {
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t at = 0; at < base64Key.size(); at += 64) {
        pem.append(base64Key.substr(at, 64));
        pem += '\n';
    }
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

}  // namespace login
