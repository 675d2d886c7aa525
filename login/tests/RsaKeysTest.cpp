/*
 * Tests an RSA key pair kept as files in a folder, together with the key encodings and the block
 * cipher built on it, mostly with the openssl command line tool as an independent judge. The tests
 * that need a pair make a 1024-bit one in a temporary folder. The key files there link the two
 * sides: the wrapper writes them and the tool reads them, while cipher blocks pass through small
 * files of the tests' own. A shell with openssl, head and a base64 that knows -w0 must be on the
 * path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "login/Base64.h"
#include "login/client/OpenSSLRSAWrapper.h"
#include "platform/HomeFiles.h"
#include "testsupport/FifoWatch.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a command line and answers what it printed; the tests check results against the openssl tool.
std::string run(const std::string& command) {
    // Only standard output is captured, so a command must redirect standard error itself to have
    // it included. The exit status is dropped: a failing command shows up as text that does not
    // match.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // Appending by count keeps zero bytes, which the raw decryption below prints after the
        // text.
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

// Opening for output truncates, so a file already at the path is replaced as a whole.
void writeKeyFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Single quotes keep the shell from splitting or expanding the path, provided the path holds no
// single quote itself.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

TEST(RsaKeys, OwnPairIsStoredPrivatelyAndLoadedAgainAfterARestart) {
    testsupport::TempDir dir;
    const auto folder = dir.path() / "Library" / "PfloginConf";
    OpenSSLRSAWrapper wrapper(folder);
    // Constructing the wrapper neither loads nor makes a pair; the flag and the public key appear
    // only after the generate call.
    EXPECT_FALSE(wrapper.bRSAKeyFlag());
    EXPECT_FALSE(wrapper.publicKeyBase64());
    ASSERT_TRUE(wrapper.generateRSAKeyPairWithKeySize(1024));
    EXPECT_TRUE(wrapper.bRSAKeyFlag());

    struct stat info {};
    ASSERT_EQ(::stat((folder / kRsaPrivateKeyFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The tool's -check tests that the private key's numbers belong together. Its message is
    // compared whole, so an additional warning would fail the test as well.
    EXPECT_EQ(run("openssl rsa -in " + quoted(folder / kRsaPrivateKeyFile) + " -check -noout 2>&1"),
              "RSA key ok\n");
    EXPECT_NE(run("head -1 " + quoted(folder / kRsaPrivateKeyFile)).find("BEGIN RSA PRIVATE KEY"),
              std::string::npos);
    EXPECT_NE(run("head -1 " + quoted(folder / kRsaPublicKeyFile)).find("BEGIN RSA PUBLIC KEY"),
              std::string::npos);

    // The one-line text is the tool's SubjectPublicKeyInfo of the stored PKCS#1 key.
    const auto text = wrapper.publicKeyBase64();
    ASSERT_TRUE(text);
    // A 1024-bit key takes 162 bytes as SubjectPublicKeyInfo, and base64 turns each 3 bytes into 4
    // characters: 162 / 3 * 4 = 216, with no '=' at the end.
    EXPECT_EQ(text->size(), 216u);
    // The -w0 option keeps base64 from breaking the line or ending it with a newline, either of
    // which would make the comparison fail.
    EXPECT_EQ(*text, run("openssl rsa -RSAPublicKey_in -in " + quoted(folder / kRsaPublicKeyFile) +
                         " -pubout -outform DER 2>/dev/null | base64 -w0"));

    // A new process finds the same pair.
    OpenSSLRSAWrapper again(folder);
    EXPECT_FALSE(again.bRSAKeyFlag());
    // The call is named for generating but takes up a complete stored pair first; the equal public
    // key on the next line shows that no new one was made.
    ASSERT_TRUE(again.generateRSAKeyPairWithKeySize(1024));
    EXPECT_EQ(again.publicKeyBase64(), text);

    // Without the public file a new pair is made and both files are written again.
    std::filesystem::remove(folder / kRsaPublicKeyFile);
    // The wrapper still holds the old pair in memory here, yet a new one is made: each generate
    // call goes by the files, and both must be present.
    ASSERT_TRUE(again.generateRSAKeyPairWithKeySize(1024));
    const auto renewed = again.publicKeyBase64();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed, text);
    // A damaged private file counts as missing too.
    writeKeyFile(folder / kRsaPrivateKeyFile, Bytes{'x'});
    ASSERT_TRUE(again.generateRSAKeyPairWithKeySize(1024));
    EXPECT_NE(again.publicKeyBase64(), renewed);
}

// A FIFO, or a file larger than a key, in place of either key file holds nothing up: it is refused
// with a line naming it, counts as missing, and a new pair is made in its place.
TEST(RsaKeys, AFifoOrAnOversizedKeyFileCountsAsMissing) {
    for (const char* name : {kRsaPrivateKeyFile, kRsaPublicKeyFile}) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(name) + (fifo ? ", a FIFO" : ", too large"));
            testsupport::TempDir dir;
            const auto folder = dir.path() / "PfloginConf";
            // Starting from a complete pair means that exactly one file is bad in each of the four
            // cases, so the other file cannot be the reason for the new pair.
            ASSERT_TRUE(OpenSSLRSAWrapper(folder).generateRSAKeyPairWithKeySize(1024));
            const auto file = folder / name;
            std::filesystem::remove(file);
            if (fifo) {
                // Opening a FIFO for reading normally blocks until a writer appears, which is how
                // such a file could hang the start.
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else {
                // One byte over the limit is the smallest size that has to be refused.
                writeKeyFile(file, Bytes(platform::homefile::kRsaKey.limit + 1, '-'));
            }
            testsupport::LogCapture lines;
            // The watch has to stand before the wrapper touches the file; a true answer from
            // finish would mean that the wrapper was held up.
            testsupport::FifoWatch watch({file});
            OpenSSLRSAWrapper wrapper(folder);
            EXPECT_TRUE(wrapper.generateRSAKeyPairWithKeySize(1024));
            EXPECT_FALSE(watch.finish()) << "held up by the file";
            EXPECT_FALSE(lines.matching("files", "RSA key file " + file.string() + " refused: ").empty());
            // A regular file at the path shows that the FIFO was replaced and not written into.
            EXPECT_TRUE(std::filesystem::is_regular_file(file));
            EXPECT_TRUE(wrapper.publicKeyBase64());
        }
    }
}

TEST(RsaKeys, SubjectPublicKeyInfoOfAPkcs1Key) {
    // A 140-byte PKCS#1 key (the DER of a 1024-bit modulus and exponent 65537).
    Bytes pkcs1 = testsupport::fromHex("3081890281810000");
    pkcs1.resize(137, 0x5A);
    const Bytes exponent = testsupport::fromHex("0203010001");
    pkcs1.insert(pkcs1.end(), exponent.begin(), exponent.end());
    pkcs1.resize(140);
    const auto spki = OpenSSLRSAWrapper::publicKeyBitsWithString(*Base64::base64EncodedDataToString(pkcs1));
    // The result is a header of 22 bytes and the 140 key bytes: 22 + 140 = 162.
    ASSERT_EQ(spki.size(), 162u);
    // The lengths follow from the key size. 0x8D is 141, the 140 key bytes and the zero byte that
    // counts unused bits. 0x9F is 159, made of 15 bytes of algorithm identifier, 3 of bit string
    // header and those 141. Both are over 127 and so need the 0x81 prefix.
    EXPECT_EQ(Bytes(spki.begin(), spki.begin() + 22),
              testsupport::fromHex("30819F300D06092A864886F70D010101050003818D00"));
    EXPECT_EQ(Bytes(spki.begin() + 22, spki.end()), pkcs1);
    // Short keys take one length byte.
    EXPECT_EQ(OpenSSLRSAWrapper::publicKeyBitsWithString("AQID"),
              testsupport::fromHex("3015300D06092A864886F70D01010105000304000102 03"));
    // Empty input gives an empty result, not a header around nothing.
    EXPECT_TRUE(OpenSSLRSAWrapper::publicKeyBitsWithString("").empty());
}

TEST(RsaKeys, BlocksOfTextUnderThePeersKeyDecipherWithTheTool) {
    testsupport::TempDir dir;
    OpenSSLRSAWrapper own(dir.path());
    ASSERT_TRUE(own.generateRSAKeyPairWithKeySize(1024));
    const std::string key = *own.publicKeyBase64();

    struct Row {
        const char* name;
        std::size_t length;
        std::size_t blocks;
    };
    // A block carries 117 characters of text and becomes 128 bytes of cipher, so the lengths sit
    // on and just past the block boundary.
    const Row rows[] = {
        {"one full block", 117, 1}, {"one character more", 118, 2}, {"two full blocks", 234, 2}};
    for (const auto& row : rows) {
        std::string text;
        for (std::size_t i = 0; i < row.length; ++i) {
            // Since 117 is not a multiple of 26, the second block starts at 'N' and not at 'A';
            // swapped or repeated blocks would therefore be noticed.
            text += static_cast<char>('A' + i % 26);
        }
        const auto cipher = RSAPublicKeyWrapper::encryptWithPubKey(key, text);
        ASSERT_TRUE(cipher) << row.name;
        ASSERT_EQ(cipher->size(), row.blocks * kRsaBlockSize) << row.name;
        std::string back;
        for (std::size_t b = 0; b < row.blocks; ++b) {
            const Bytes block(cipher->begin() + static_cast<std::ptrdiff_t>(b * kRsaBlockSize),
                              cipher->begin() + static_cast<std::ptrdiff_t>((b + 1) * kRsaBlockSize));
            writeKeyFile(dir.path() / "block.bin", block);
            // Without padding the tool returns the whole 128-byte block as it was enciphered, so
            // the filling after the text can be checked too.
            const std::string plain = run("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey " +
                                          quoted(dir.path() / kRsaPrivateKeyFile) + " -in " +
                                          quoted(dir.path() / "block.bin") + " 2>/dev/null");
            ASSERT_EQ(plain.size(), kRsaBlockSize) << row.name;
            // The text of the block, then zero bytes.
            const std::size_t used = std::min(kRsaPlainPerBlock, text.size() - b * kRsaPlainPerBlock);
            EXPECT_EQ(plain.substr(0, used), text.substr(b * kRsaPlainPerBlock, used)) << row.name;
            EXPECT_EQ(plain.find_first_not_of('\0', used), std::string::npos) << row.name;
            // The wrapper deciphers a single block per call and drops the zero filling, so joining
            // the answers restores the text.
            back += *own.decryptRSAKeyWithType(1, block);
        }
        EXPECT_EQ(back, text) << row.name;
    }
    // Empty text, an empty key and a text that holds no key each give no value, and so does
    // deciphering an empty block.
    EXPECT_FALSE(RSAPublicKeyWrapper::encryptWithPubKey(key, ""));
    EXPECT_FALSE(RSAPublicKeyWrapper::encryptWithPubKey("", "text"));
    EXPECT_FALSE(RSAPublicKeyWrapper::encryptWithPubKey("bm90IGEga2V5", "text"));
    EXPECT_FALSE(own.decryptRSAKeyWithType(1, {}));
    // A block of the tool's own making, enciphered without padding under the public key.
    std::string plain(kRsaPlainPerBlock, 'q');
    // Unpadded RSA needs input as long as the modulus and smaller in value. Leading with 'q'
    // (0x71) keeps the top bit clear, which puts the number below any 1024-bit modulus.
    plain.resize(kRsaBlockSize, '\0');
    writeKeyFile(dir.path() / "plain.bin", Bytes(plain.begin(), plain.end()));
    const std::string pem = RSAPublicKeyWrapper::publicKeyPem(key);
    writeKeyFile(dir.path() / "spki.pem", Bytes(pem.begin(), pem.end()));
    const std::string cipher =
        run("openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:none -pubin -inkey " +
            quoted(dir.path() / "spki.pem") + " -in " + quoted(dir.path() / "plain.bin") + " 2>/dev/null");
    ASSERT_EQ(cipher.size(), kRsaBlockSize);
    EXPECT_EQ(own.decryptRSAKeyWithType(1, Bytes(cipher.begin(), cipher.end())),
              std::string(kRsaPlainPerBlock, 'q'));
}

TEST(RsaKeys, PublicKeyPemHasLinesOfSixtyFour) {
    // The length is that of a real 1024-bit key, and 216 = 3 * 64 + 24 leaves a short last line.
    // The text is only wrapped, not checked, so a run of one letter will do.
    const std::string key(216, 'K');
    const std::string pem = RSAPublicKeyWrapper::publicKeyPem(key);
    EXPECT_EQ(pem, "-----BEGIN PUBLIC KEY-----\n" + std::string(64, 'K') + "\n" + std::string(64, 'K') +
                       "\n" + std::string(64, 'K') + "\n" + std::string(24, 'K') +
                       "\n-----END PUBLIC KEY-----\n");
}

}  // namespace
}  // namespace login
