// The client's settings file: each wrong entry fails naming its path, and the file itself must be a
// small regular file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/ClientSettings.h"
#include "core/LoginChain.h"
#include "login/EcdhKey.h"
#include "testsupport/TempDir.h"

namespace client::settingstest {
namespace {

// The local servers' login key, compressed and whole: the same point of the login curve.
constexpr const char* kCompressedKey = "0236a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979e";
// 98 hex digits make 49 bytes: the lead byte 04, then 24 bytes of x and 24 of y. The compressed
// form keeps x and tells y's parity in its lead byte. Here y ends in 0x10, which is even, so the
// short form begins with 02. Change one constant and the other must follow, or the comparison of
// the agreed keys further down fails.
constexpr const char* kWholeKey =
    "0436a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979edcbb6e142a1db37a3f4b812e11450da5ff060d9de45d6d10";

// The key goes into the JSON text unescaped, so it must hold no quote or backslash; hex digits
// meet that.
std::string withKey(const char* key) {
    return std::string(R"({"login": {"public_key": ")") + key + "\"}}";
}

// Each wrong entry of a settings file fails naming its path; a file that names nothing keeps the
// built-in values.
TEST(ClientSettingsFile, BadEntriesNameTheirPath) {
    // The error is compared as a whole, so rewording a message in the parser means changing its
    // row here too.
    struct Row {
        const char* name;
        const char* text;
        const char* error;
    };
    // An entry outside any section gets the path prefix "(top)". The rows for other hosts spell
    // the message out because the setting's name is part of it.
    const char* const kNotAHost =
        "(top).recovery_host: not a host (a name or address, with an optional port)";
    // A row holds one fault, so its message can come from one check. The time-outs sit around the
    // range 1 to 65535: 0, 65536, the fraction 2.5, and 1e308, which no integer type holds and
    // which must therefore be refused before any narrowing conversion. The keys off the curve have
    // a valid length of 25 or 49 bytes, which shows that length alone does not pass a key; the
    // whole key under a compressed lead byte shows that form and length must agree.
    const std::vector<Row> rows = {
        {"not JSON", "{", "not JSON"},
        {"no servers", R"({"login": {"tcp": []}})", "login.tcp: not a list of servers"},
        {"port zero", R"({"login": {"tcp": [{"host": "127.0.0.1", "port": 0}]}})",
         "login.tcp[0].port: not a port"},
        {"time-out far too large",
         R"({"login": {"tcp": [{"host": "127.0.0.1", "port": 1, "timeout": 1e308}]}})",
         "login.tcp[0].timeout: a time-out out of range: 1e+308 (whole seconds from 1 to 65535)"},
        {"time-out past 16 bits",
         R"({"login": {"http": [{"host": "127.0.0.1", "port": 1, "timeout": 65536}]}})",
         "login.http[0].timeout: a time-out out of range: 65536 (whole seconds from 1 to 65535)"},
        {"time-out zero", R"({"login": {"tcp": [{"host": "127.0.0.1", "port": 1, "timeout": 0}]}})",
         "login.tcp[0].timeout: a time-out out of range: 0 (whole seconds from 1 to 65535)"},
        {"time-out in parts of a second",
         R"({"login": {"tcp": [{"host": "127.0.0.1", "port": 1, "timeout": 2.5}]}})",
         "login.tcp[0].timeout: a time-out out of range: 2.5 (whole seconds from 1 to 65535)"},
        {"time-out a text", R"({"login": {"tcp": [{"host": "127.0.0.1", "port": 1, "timeout": "20"}]}})",
         "login.tcp[0].timeout: not a number of seconds"},
        {"long host",
         R"({"login": {"http": [{"host": "a-host-name-longer-than-31-bytes.example", "port": 1}]}})",
         "login.http[0].host: longer than 31 bytes"},
        {"key not hex", R"({"login": {"public_key": "0g"}})", "login.public_key: not a hex text"},
        {"key too short", R"({"login": {"public_key": "0102"}})",
         "login.public_key: not a public key of the login curve (2 bytes; a key has 25 or 49)"},
        {"key off the curve",
         R"({"login": {"public_key": "02ffffffffffffffffffffffffffffffffffffffffffffffff"}})",
         "login.public_key: not a public key of the login curve (25 bytes; a key has 25 or 49)"},
        {"whole key off the curve",
         R"({"login": {"public_key": "04ffffffffffffffffffffffffffffffffffffffffffffffff)"
         R"(ffffffffffffffffffffffffffffffffffffffffffffffff"}})",
         "login.public_key: not a public key of the login curve (49 bytes; a key has 25 or 49)"},
        {"whole key marked compressed",
         R"({"login": {"public_key": "0236a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979e)"
         R"(dcbb6e142a1db37a3f4b812e11450da5ff060d9de45d6d10"}})",
         "login.public_key: not a public key of the login curve (49 bytes; a key has 25 or 49)"},
        {"directory port", R"({"directory": {"host": "127.0.0.1", "port": 65536}})",
         "directory.port: not a port"},
        {"proxy host", R"({"last_resort_proxy": {"host": 5, "port": 1}})",
         "last_resort_proxy.host: not a text"},
        {"recovery host empty", R"({"recovery_host": ""})", "(top).recovery_host: not a text"},
        {"recovery host a number", R"({"recovery_host": 80})", "(top).recovery_host: not a text"},
        {"recovery host with a scheme", R"({"recovery_host": "http://127.0.0.1"})", kNotAHost},
        {"recovery host with a path", R"({"recovery_host": "127.0.0.1/evil?x="})", kNotAHost},
        {"recovery host with a space", R"({"recovery_host": "pages .test"})", kNotAHost},
        {"recovery host with a user", R"({"recovery_host": "me@pages.test"})", kNotAHost},
        {"recovery host port zero", R"({"recovery_host": "pages.test:0"})", kNotAHost},
        {"recovery host port too large", R"({"recovery_host": "pages.test:65536"})", kNotAHost},
        {"recovery host empty port", R"({"recovery_host": "pages.test:"})", kNotAHost},
        {"recovery host open bracket", R"({"recovery_host": "[::1"})", kNotAHost},
        {"agreement host a list", R"({"agreement_host": ["a"]})", "(top).agreement_host: not a text"},
        {"agreement host with a fragment", R"({"agreement_host": "pages.test#x"})",
         "(top).agreement_host: not a host (a name or address, with an optional port)"},
        {"agreement host a dot", R"({"agreement_host": "."})",
         "(top).agreement_host: not a host (a name or address, with an optional port)"},
        {"feedback scheme", R"({"feedback": {"scheme": "file"}})", "feedback.scheme: not http or https"},
        {"feedback port", R"({"feedback": {"port": -1}})", "feedback.port: not a port"},
        {"announce host with a path", R"({"announce_host": "news.test/x"})",
         "(top).announce_host: not a host (a name or address, with an optional port)"},
        {"forum host a number", R"({"forum_host": 1})", "(top).forum_host: not a text"},
        {"head upload scheme", R"({"head_upload": {"scheme": "ftp"}})",
         "head_upload.scheme: not http or https"},
        {"head upload port", R"({"head_upload": {"port": 0}})", "head_upload.port: not a port"},
        {"log key not hex", R"({"log_upload_key": "zz"})", "(top).log_upload_key: not a hex text"},
        {"log key short", R"({"log_upload_key": "6c6f67"})", "(top).log_upload_key: not 16 bytes (3)"},
        {"signature file key long", R"({"sig_file_key": "000102030405060708090a0b0c0d0e0f10"})",
         "(top).sig_file_key: not 16 bytes (17)"},
        {"fallback pair without its share key",
         R"({"login": {"ecdh_fallback_public_key": "0236a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979e"}})",
         "login.ecdh_fallback_share_key: not set beside the other half of the fallback pair"},
        {"fallback pair without its public key",
         R"({"login": {"ecdh_fallback_share_key": "000102030405060708090a0b0c0d0e0f"}})",
         "login.ecdh_fallback_public_key: not set beside the other half of the fallback pair"},
        {"fallback public key off the curve",
         R"({"login": {"ecdh_fallback_public_key": "02ffffffffffffffffffffffffffffffffffffffffffffffff", )"
         R"("ecdh_fallback_share_key": "000102030405060708090a0b0c0d0e0f"}})",
         "login.ecdh_fallback_public_key: not a compressed point of the login curve (25 bytes; a point has "
         "25)"},
        {"fallback share key short",
         R"({"login": {"ecdh_fallback_public_key": "0236a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979e", )"
         R"("ecdh_fallback_share_key": "0001"}})",
         "login.ecdh_fallback_share_key: not 16 bytes (2)"},
    };
    // The text is parsed directly here, so the errors carry no file name; readClientSettings puts
    // one in front. EXPECT lets the remaining rows run after a failure, and the row's name tells
    // which one failed.
    for (const auto& row : rows) {
        const auto result = client::parseClientSettings(row.text);
        // One wrong entry leaves no settings at all, not a partly filled set.
        EXPECT_FALSE(result.settings) << row.name;
        EXPECT_EQ(result.error, row.error) << row.name;
    }
    // Parsing accepts a text without a login key, while readClientSettings refuses the same "{}"
    // in the last test. The demand for a key therefore belongs to reading the file, not to
    // parsing.
    const auto empty = client::parseClientSettings("{}");
    ASSERT_TRUE(empty.settings);
    // The expected host is taken from a default-made LoginChainSettings, so a changed built-in
    // value needs no change here.
    EXPECT_EQ(empty.settings->chain.directoryHost, core::LoginChainSettings{}.directoryHost);
    EXPECT_TRUE(empty.settings->loginPublicKey.empty());
    EXPECT_TRUE(empty.settings->joinEvents.host.empty());
    // An unset optional is told apart from a set one, whereas the login key and the join events'
    // host above show their absence by being empty.
    EXPECT_FALSE(empty.settings->updateUrl) << "no update check unless one is set";
    EXPECT_FALSE(empty.settings->announceHost);
    EXPECT_FALSE(empty.settings->headUploadHost);
    EXPECT_FALSE(empty.settings->logUpload.packageKey) << "no log package key is built in";
    EXPECT_FALSE(empty.settings->loginEcdhFallback) << "no fallback key pair is built in";
    // Unlike the log package key, this key has a built-in value, which a file without the entry
    // leaves in place.
    EXPECT_EQ(empty.settings->sigFileKey, login::kDefaultSigFileKey);

    // 32 hex digits give the 16 bytes the key must have; the row with 6 digits above is refused as
    // 3 bytes.
    const auto logs = client::parseClientSettings(
        R"({"log_upload_url": "http://127.0.0.1:9004", "log_upload_key": "6c6f672d7061636b6167652d6b657921"})");
    ASSERT_TRUE(logs.settings) << logs.error;
    EXPECT_EQ(logs.settings->logUpload.serverUrl, "http://127.0.0.1:9004");
    // Stops here if the key is unset, since the next check reads through the optional.
    ASSERT_TRUE(logs.settings->logUpload.packageKey);
    EXPECT_EQ(
        std::string(logs.settings->logUpload.packageKey->begin(), logs.settings->logUpload.packageKey->end()),
        "log-package-key!");

    // The two halves are accepted together, where the rows above refuse either one alone.
    const auto fallback = client::parseClientSettings(
        R"({"login": {"ecdh_fallback_public_key": "0236a1bb8ec6ea2bb0897b6d382556096dc91c5c238cd4979e", )"
        R"("ecdh_fallback_share_key": "000102030405060708090a0b0c0d0e0f"}})");
    ASSERT_TRUE(fallback.settings) << fallback.error;
    ASSERT_TRUE(fallback.settings->loginEcdhFallback);
    EXPECT_EQ(fallback.settings->loginEcdhFallback->publicKey.size(), 25u);
    // The text counts up from 00 to 0f, so index 15 must hold 0x0f; a key cut short or filled in
    // reverse would fail here.
    EXPECT_EQ(fallback.settings->loginEcdhFallback->shareKey[15], 0x0f);

    // A given key takes the place of the built-in one checked above.
    const auto sealed =
        client::parseClientSettings(R"({"sig_file_key": "7369672d66696c652d6b65792d323621"})");
    ASSERT_TRUE(sealed.settings) << sealed.error;
    EXPECT_EQ(std::string(sealed.settings->sigFileKey.begin(), sealed.settings->sigFileKey.end()),
              "sig-file-key-26!");

    // The feedback section leaves out its scheme: host and port are taken, and the scheme stays
    // unset instead of failing the section or being filled in by the parser.
    const auto set = client::parseClientSettings(
        R"({"update_url": "http://127.0.0.1:9000/queryversionupdate", "feedback": {"host": "127.0.0.1", "port": 9001}})");
    ASSERT_TRUE(set.settings) << set.error;
    EXPECT_EQ(set.settings->updateUrl, "http://127.0.0.1:9000/queryversionupdate");
    EXPECT_EQ(set.settings->feedbackHost, "127.0.0.1");
    EXPECT_EQ(set.settings->feedbackPort, 9001);
    EXPECT_FALSE(set.settings->feedbackScheme);

    const auto pages = client::parseClientSettings(
        R"({"announce_host": "127.0.0.1:9002", "forum_host": "forum.test",
            "head_upload": {"host": "127.0.0.1", "port": 9003}})");
    ASSERT_TRUE(pages.settings) << pages.error;
    EXPECT_EQ(pages.settings->announceHost, "127.0.0.1:9002");
    EXPECT_EQ(pages.settings->forumHost, "forum.test");
    EXPECT_EQ(pages.settings->headUploadHost, "127.0.0.1");
    EXPECT_EQ(pages.settings->headUploadPort, 9003);
    EXPECT_FALSE(pages.settings->headUploadScheme);
}

// What is not a small regular file is refused before it is read whole, naming the file.
TEST(ClientSettingsFile, OnlyASmallRegularFileIsRead) {
    testsupport::TempDir dir;
    // Opening a FIFO for plain reading blocks until a writer comes, and none does here. The reader
    // has to learn the file's type first; if it did not, this test would hang, not fail.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir.path() / "large.json";
    {
        // The inner block closes the stream, so the bytes are on file before anything reads them.
        std::ofstream out(large);
        // The wrapping adds 11 characters to 1048576, so the file has 1048587 bytes, just past the
        // limit. It is well-formed JSON, which leaves its size as the reason for the refusal.
        out << "{\"pad\": \"" << std::string(1024 * 1024, 'x') << "\"}";
    }
    const auto good = dir.path() / "good.json";
    {
        std::ofstream out(good);
        // The file needs a login key, or it would be refused for lacking one and prove nothing
        // about file types.
        out << withKey(kCompressedKey);
    }
    // The row owns its strings because the expected messages contain the temporary folder's path,
    // known only at run time.
    struct Row {
        std::string name;
        std::filesystem::path file;
        std::string error;
    };
    // /dev/zero delivers bytes without end, so reading until the end would not return; its type
    // has to rule it out. A missing file gets its own reason, apart from the wrong types.
    const std::vector<Row> rows = {
        {"endless device", "/dev/zero", "/dev/zero: cannot be read (not a regular file)"},
        {"FIFO without a writer", fifo, fifo.string() + ": cannot be read (not a regular file)"},
        {"folder", dir.path(), dir.path().string() + ": cannot be read (not a regular file)"},
        {"over 1 MiB", large, large.string() + ": cannot be read (too large, the limit is 1 MiB)"},
        {"missing", dir.path() / "none.json",
         (dir.path() / "none.json").string() + ": cannot be read (not found)"},
    };
    for (const auto& row : rows) {
        const auto result = readClientSettings(row.file);
        EXPECT_FALSE(result.settings) << row.name;
        EXPECT_EQ(result.error, row.error) << row.name;
    }
    // The counterpart to the refusals: the same reader accepts an ordinary small file from the
    // same folder.
    EXPECT_TRUE(readClientSettings(good).settings);
}

// The login server's key is taken in either form the servers keep it in, and one login key pair
// agrees the same body key with both; a settings file without a key stops the client at its start,
// naming the setting, instead of letting every sign-in fail later.
TEST(ClientSettingsFile, TheLoginKeyInEitherFormAndAFileWithoutOne) {
    const auto compressed = parseClientSettings(withKey(kCompressedKey));
    const auto whole = parseClientSettings(withKey(kWholeKey));
    ASSERT_TRUE(compressed.settings) << compressed.error;
    ASSERT_TRUE(whole.settings) << whole.error;
    // The key is stored in the form it was given, not converted: 25 bytes stay 25 and 49 stay 49.
    // Code that uses it must cope with both lengths.
    EXPECT_EQ(compressed.settings->loginPublicKey.size(), 25u);
    EXPECT_EQ(whole.settings->loginPublicKey.size(), 49u);
    // The pair is new on each run, so there is no constant to expect; the two agreed keys are
    // compared with each other.
    const auto pair = login::EcdhKeyPair::generate();
    ASSERT_TRUE(pair);
    const auto fromCompressed = pair->shareKey(compressed.settings->loginPublicKey);
    // Needed before the comparison: if both agreements failed, two empty results would be equal
    // and the check would pass.
    ASSERT_TRUE(fromCompressed);
    EXPECT_EQ(pair->shareKey(whole.settings->loginPublicKey), fromCompressed);

    testsupport::TempDir dir;
    struct Row {
        const char* name;
        std::string text;
        std::string error;  // after the file's name; empty: read
    };
    // The row without a key has an otherwise valid directory section, so other settings do not
    // make up for the missing key.
    const std::vector<Row> rows = {
        {"compressed key", withKey(kCompressedKey), ""},
        {"whole key", withKey(kWholeKey), ""},
        {"no key", R"({"directory": {"host": "127.0.0.1", "port": 14003}})",
         "login.public_key: missing (the login server's public key: no sign-in succeeds without it)"},
        {"nothing named", "{}",
         "login.public_key: missing (the login server's public key: no sign-in succeeds without it)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir.path() / "settings.json";
        // The rows share one path. Opening the stream truncates the previous row's text, and the
        // temporary stream is closed at the end of this statement, before the file is read.
        std::ofstream(file) << row.text;
        const auto read = readClientSettings(file);
        EXPECT_EQ(read.settings.has_value(), row.error.empty());
        // A row with an error expects the file's path, a colon and a space before it, as in
        // "settings.json: login.public_key: missing ..." with the folder in front; a row that is
        // read expects an empty error.
        EXPECT_EQ(read.error, row.error.empty() ? "" : file.string() + ": " + row.error);
    }
    // The check also works on settings that did not come from a file: the default-made ones have
    // an empty key, so something is reported missing.
    EXPECT_TRUE(missingForSignIn(ClientSettings{})) << "the built-in values name no key";
}

}  // namespace
}  // namespace client::settingstest
