#pragma once
// RSA as quick login through another application carries signatures in URLs: 1024-bit keys,
// exponent 65537, and RSA without padding, which is what the peer application speaks (every block is
// 128 bytes; a plain block is text filled up with zero bytes and read back up to its first zero).
//
// OpenSSLRSAWrapper is the asking side's own key pair, kept as PKCS#1 PEM files readable by this user
// alone in the library's private folder, so that it survives a restart. RSAPublicKeyWrapper
// enciphers for a peer under the public key it sent, read from memory.
//
// Owner: the library's run queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace login {

inline constexpr std::size_t kRsaBlockSize = 128;
// Characters of text in one block.
inline constexpr std::size_t kRsaPlainPerBlock = 117;
inline constexpr const char* kRsaPrivateKeyFile = "privateKey.pem";
inline constexpr const char* kRsaPublicKeyFile = "publicKey.pem";

struct RsaKeyFree {
    void operator()(EVP_PKEY* key) const;
};
using RsaKey = std::unique_ptr<EVP_PKEY, RsaKeyFree>;

class OpenSSLRSAWrapper {
public:
    // folder: where the own pair's files live (made private to the user when missing).
    explicit OpenSSLRSAWrapper(std::filesystem::path folder);

    // Loads the stored pair, or makes and stores a new one when a file is missing or unreadable.
    bool generateRSAKeyPairWithKeySize(std::int64_t bits);
    // Writes both files (the private one readable by this user alone).
    bool exportRSAKeys();
    // 0: the public key file, any other: the private key file.
    bool importRSAKeyWithType(int type);
    [[nodiscard]] bool bRSAKeyFlag() const { return m_bRSAKeyFlag; }

    // The own public key as one line of Base64 over its SubjectPublicKeyInfo; nothing without the file.
    [[nodiscard]] std::optional<std::string> publicKeyBase64() const;
    // The SubjectPublicKeyInfo of a PKCS#1 public key given in Base64.
    [[nodiscard]] static std::vector<std::uint8_t> publicKeyBitsWithString(std::string_view base64);

    // One block, deciphered with the own private key (type 1) or public key (other types): the text up
    // to the first zero byte, empty when the block does not decipher; nothing without data or key.
    [[nodiscard]] std::optional<std::string> decryptRSAKeyWithType(int type,
                                                                   std::span<const std::uint8_t> block) const;
    // The first 128 characters of the text as one block, enciphered with the own private key (type 1)
    // or public key (other types).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> encryptRSAKeyWithType(int type,
                                                                                 std::string_view text) const;

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    RsaKey m_rsa;
    bool m_bRSAKeyFlag = false;
};

class RSAPublicKeyWrapper {
public:
    // Text cut into pieces of 117 characters, each a 128-byte block under the key (Base64 of a
    // SubjectPublicKeyInfo); nothing without key or text, or when the key or a block fails.
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> encryptWithPubKey(
        std::string_view base64Key, std::string_view text);
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> encrypt(EVP_PKEY& key,
                                                                          std::string_view text);
    // The PEM text of a Base64 public key: the marker lines around lines of 64 characters.
    [[nodiscard]] static std::string publicKeyPem(std::string_view base64Key);
};

}  // namespace login
