// The library's files: configuration values and their types, the signature file and its keys, the
// ksid store over the keychain, the last-user file, SecGUID data, and what a logout leaves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "login/Md5.h"
#include "login/TeaCipher.h"
#include "platform/HomeFiles.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"
#include "testsupport/LogCapture.h"

namespace login {
namespace {

using testing::fromHex;
using testing::PlatformRig;
using Bytes = std::vector<std::uint8_t>;

// Checks what the library leaves on disk and what a later start makes of it. A test usually lets
// one object from rig.start() write, drops it, and starts another over the same rig, so the second
// can know just what was stored. Files are also read or planted directly, which separates the
// stored form from what the object reports. Anything a start should find, such as a keychain item,
// a signature file or a failing random source, has to be set up before rig.start(), because keys
// and signatures are loaded there.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    // The mask drops the file type bits, so a regular file's 0100600 compares as 0600. A path that
    // cannot be examined gives 0, which matches none of the modes expected below.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Upper-case hex without separators, as the reference script prints it.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const auto b : bytes) {
        // High half first: 0x5A gives index 5 and then 10, hence "5A".
        text += "0123456789ABCDEF"[b >> 4];
        text += "0123456789ABCDEF"[b & 15];
    }
    return text;
}

// Turns a missing key into an empty vector, so a comparison with a 16-byte key fails instead of
// dereferencing an empty optional.
Bytes fileKeyOf(const PfloginPlatformData& info) {
    const auto key = info.tgtgtKeyFromKeyChain();
    return key ? Bytes(key->begin(), key->end()) : Bytes{};
}

// A file that cannot be opened gives an empty text and no error; the caller notices it only
// through its later checks.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PlatformFiles, TheSignatureFileRoundTripsEnciphered) {
    PlatformRig rig;
    // The zero byte in the middle would cut the archive short if a step on the way treated it as
    // text.
    const Bytes archive = {'s', 't', 'o', 'r', 'e', 0, 1, 2, 3};
    {
        // The block ends this object before the file is examined, so the later start has to load
        // from disk.
        auto info = rig.start();
        EXPECT_FALSE(info->loadedSigArchive().has_value());
        ASSERT_TRUE(info->writeSigArchiveToFile(archive));
    }
    const auto sigFile = rig.folder() / kSigFileName;
    const auto cipher = platform::readFile(sigFile, platform::homefile::kSignatures).value();
    // The size equals that of the enciphered archive alone, so the file carries no header or
    // trailer around it.
    EXPECT_EQ(cipher.size(), tea_encrypted_length(archive.size()));
    EXPECT_EQ(modeOf(sigFile), 0600u);
    {
        auto info = rig.start();
        EXPECT_EQ(info->loadedSigArchive(), archive);
        EXPECT_EQ(info->cReadFailFlag(), 0);
    }

    // A store larger than any fixed decipher area still comes back.
    const Bytes large(150000, 0x5A);
    // The writing object is a temporary that ends with this statement; the next line reads through
    // a new one.
    ASSERT_TRUE(rig.start()->writeSigArchiveToFile(large));
    EXPECT_EQ(rig.start()->loadedSigArchive(), large);

    struct Case {
        const char* name;
        Bytes content;
        std::uint8_t readFail;
    };
    // Content that neither deciphers nor parses as a store sets both bits, one for the file key
    // and one for running out of keys. An empty file counts as nothing stored, so it leaves the
    // flag at 0.
    const Case refused[] = {
        {"plain bytes that hold no store", archive, kReadFailFileKey | kReadFailAllKeys},
        {"random bytes", fromHex("0123456789ABCDEF0123456789ABCDEF"), kReadFailFileKey | kReadFailAllKeys},
        {"an empty file", {}, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The rows share one rig, so the file key made by the first start stays the same and just
        // the file's content varies.
        ASSERT_TRUE(platform::writeFileAtomically(sigFile, c.content, 0600).ok());
        auto info = rig.start();
        EXPECT_FALSE(info->loadedSigArchive().has_value());
        EXPECT_EQ(info->cReadFailFlag(), c.readFail);
    }
}

// A signature file that holds the store's archive as it is, not enciphered: the user keeps his
// signatures, and the read-fail bits say that no key opened the file (the file key's bit only when
// there is a file key to try).
TEST(PlatformFiles, APlainSignatureFileLoadsItsStore) {
    struct Row {
        const char* name;
        bool fileKey;
        std::uint8_t readFail;
    };
    const Row rows[] = {
        {"with a file-kept key", true, kReadFailFileKey | kReadFailAllKeys},
        {"without a file-kept key", false, kReadFailAllKeys},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own rig: a file key made for the first row would still be in the
        // folder for the second.
        PlatformRig rig;
        // Without random bytes at start no file key is made.
        rig.random.failingSize = row.fileKey ? 0 : 16;
        SigDictionary store;
        {
            auto info = rig.start();
            // The dictionary is the object's live one, and indexing it creates the entry. Setting
            // the uin gives the archive some content to compare.
            info->sigDictionary()["10001"].setUserUin(10001);
            // A copy, because the object that owns the dictionary ends with this block.
            store = info->sigDictionary();
        }
        const Bytes plain = archiveSigDictionary(store);
        // An empty archive would be taken for an empty file and would not reach the plain-store
        // path.
        ASSERT_FALSE(plain.empty());
        ASSERT_TRUE(platform::writeFileAtomically(rig.folder() / kSigFileName, plain, 0600).ok());
        auto info = rig.start();
        EXPECT_EQ(info->sigDictionary(), store);
        EXPECT_EQ(info->loadedSigArchive(), plain);
        // The store loaded, yet the bits stay set: they record that deciphering failed, not that
        // the signatures were lost.
        EXPECT_EQ(info->cReadFailFlag(), row.readFail);
    }
}

// Enciphers the same plain bytes under two keys and shows which calls can open them. A given key
// goes first; without one, the key kept in the file is used.
TEST(PlatformFiles, KeysAreTriedGivenThenFileThenKeychain) {
    PlatformRig rig;
    const Bytes keychainKey = Bytes(16, 0x4B);
    const Bytes plain = {1, 2, 3, 4, 5};
    // The item must be in the keychain before the start, which copies its key and ksid into the
    // file store.
    ASSERT_TRUE(rig.keychain.store(kKsidStoreName, "", {keychainKey, fromHex("AABB"), "", ""}).ok());
    auto info = rig.start();
    // The file took the keychain's key at start.
    EXPECT_EQ(fileKeyOf(*info), keychainKey);
    EXPECT_EQ(info->ksidFromKeyChain(), fromHex("AABB"));

    const PfloginPlatformData::Key16 given = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const auto underGiven = tea_encrypt(plain, given, rig.random).value();
    // The file key equals this keychain key, as checked above, so this text opens without a given
    // key.
    const auto underKeychain =
        tea_encrypt(plain, TeaKeyView(std::span(keychainKey).first<16>()), rig.random).value();

    Bytes out;
    EXPECT_TRUE(info->tryDecrypt(underGiven, given, out));
    EXPECT_EQ(out, plain);
    EXPECT_EQ(info->cReadFailFlag(), 0);
    // Cleared before each further call, so that bytes left from the previous one cannot pass for a
    // result.
    out.clear();
    EXPECT_TRUE(info->tryDecrypt(underKeychain, std::nullopt, out));
    EXPECT_EQ(out, plain);
    out.clear();
    // Nothing but the given key opens this text. Without it the stored keys fail in turn, both
    // bits are set, and the output stays empty.
    EXPECT_FALSE(info->tryDecrypt(underGiven, std::nullopt, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(info->cReadFailFlag(), kReadFailFileKey | kReadFailAllKeys);
}

TEST(PlatformFiles, WithoutAFileKeyTheSignatureFileUsesTheDefaultKey) {
    const Bytes archive = {'s', 'i', 'g', 's', 0, 7};
    // Spelled out here instead of being taken from the library: a changed default key would leave
    // files written under the old one unreadable, and this test would then fail.
    const Bytes defaultKey = {'R', 'b', 'w', '%', 'k', 'L', 'q', 'v', '#', 'Z', 'x', 'h', 'T', 'm', 'Q', '!'};
    {
        SCOPED_TRACE("no random key at start: no file key is made");
        PlatformRig rig;
        // Requests for 16 random bytes now fail, which is the size of a file key.
        rig.random.failingSize = 16;
        auto info = rig.start();
        // Restored before the write, because enciphering draws random bytes as well.
        rig.random.failingSize = 0;
        // With no key of its own the object answers with the default key, so a caller cannot tell
        // from this value alone that no file key was stored.
        EXPECT_EQ(fileKeyOf(*info), defaultKey);
        ASSERT_TRUE(info->writeSigArchiveToFile(archive));
        const auto cipher = platform::readFile(rig.folder() / kSigFileName, platform::homefile::kSignatures);
        ASSERT_TRUE(cipher.ok());
        // Deciphering here with the literal key shows which key was used; a second start would
        // merely show that the library can read its own file.
        EXPECT_EQ(tea_decrypt(cipher.value(), TeaKeyView(std::span(defaultKey).first<16>()), 4096), archive);
    }
    {
        SCOPED_TRACE("a file written under the default key loads beside another file key");
        PlatformRig rig;
        (void)rig.start();
        const auto cipher = tea_encrypt(archive, TeaKeyView(std::span(defaultKey).first<16>()), rig.random);
        ASSERT_TRUE(cipher);
        ASSERT_TRUE(platform::writeFileAtomically(rig.folder() / kSigFileName, *cipher, 0600).ok());
        auto info = rig.start();
        EXPECT_NE(fileKeyOf(*info), defaultKey);
        EXPECT_EQ(info->loadedSigArchive(), archive);
        // The file key was tried and failed, which sets its bit. The default key then opened the
        // file, so the bit for all keys stays clear.
        EXPECT_EQ(info->cReadFailFlag(), kReadFailFileKey);
    }
}

// Follows the ksid from a keychain item into the file store, then through changes and a reset. The
// keychain item is compared again after the setters have run, to show that they left it alone.
TEST(PlatformFiles, TheKsidStoreTakesWhatTheKeychainHoldsAndNeverWritesIt) {
    PlatformRig rig;
    const platform::GenericPassword item{Bytes(16, 0x21), fromHex("C0FFEE"), "", ""};
    ASSERT_TRUE(rig.keychain.store(kKsidStoreName, "", item).ok());
    {
        auto info = rig.start();
        auto file = platform::readPlistDict(rig.folder() / kKsidStoreName).value();
        EXPECT_EQ(*file.at(kKeySlotName).as<platform::PlistData>(), Bytes(16, 0x21));
        EXPECT_EQ(*file.at(kKsidSlotName).as<platform::PlistData>(), fromHex("C0FFEE"));
        EXPECT_EQ(rig.keychain.find(kKsidStoreName), item);

        // Despite its name this changes the file store; the keychain still holds C0FFEE
        // afterwards.
        info->setKsidToKeyChain(fromHex("0102"));
        EXPECT_EQ(info->ksidForUser("10001"), fromHex("0102"));
        // A ksid set for one account wins over the shared one. "10001" now gets 0304, while
        // "10002" has none of its own and still falls back to 0102.
        info->setKsidToConfig(fromHex("0304"), "10001");
        EXPECT_EQ(info->ksidForUser("10001"), fromHex("0304"));
        EXPECT_EQ(info->ksidForUser("10002"), fromHex("0102"));
        EXPECT_EQ(rig.keychain.find(kKsidStoreName), item);
    }
    EXPECT_EQ(rig.start()->ksidFromKeyChain(), fromHex("0102"));

    // Storing the ksid the store already holds writes nothing: a marker put in the file stays.
    {
        auto info = rig.start();
        auto file = platform::readPlistDict(rig.folder() / kKsidStoreName).value();
        // The running object knows nothing of this key, so a rewrite from its own values drops it.
        // That makes the marker a detector for writes.
        file.insert_or_assign("marker", platform::PlistValue(1));
        ASSERT_TRUE(platform::writePlist(rig.folder() / kKsidStoreName, platform::PlistValue(file)).ok());
        info->setKsidToKeyChain(fromHex("0102"));
        EXPECT_EQ(platform::readPlistDict(rig.folder() / kKsidStoreName).value().count("marker"), 1u);
        // The counterpart with a changed value: the file is rewritten and the marker disappears,
        // which proves that the marker would have shown a write above.
        info->setKsidToKeyChain(fromHex("0103"));
        EXPECT_EQ(platform::readPlistDict(rig.folder() / kKsidStoreName).value().count("marker"), 0u);
    }

    // Unlike the setters, a reset reaches the keychain too. If the item survived, the next start
    // would copy the old key and ksid back into the file.
    rig.start()->resetKeyChain();
    EXPECT_FALSE(std::filesystem::exists(rig.folder() / kKsidStoreName));
    EXPECT_FALSE(rig.keychain.find(kKsidStoreName).has_value());
}

// Plants a store in the documents folder and expects the start to move it, so that the old place
// no longer holds a copy.
TEST(PlatformFiles, AKsidStoreLeftInTheDocumentsFolderMovesIntoTheLibrary) {
    PlatformRig rig;
    platform::PlistDict store;
    store.emplace(kKeySlotName, platform::PlistValue(Bytes(16, 0x31)));
    store.emplace(kKsidSlotName, platform::PlistValue(fromHex("5151")));
    // The folder has to exist before the property list can be written into it.
    ASSERT_TRUE(platform::makeFolders(rig.root.documents()).ok());
    ASSERT_TRUE(
        platform::writePlist(rig.root.documents() / kKsidStoreName, platform::PlistValue(store)).ok());
    auto info = rig.start();
    EXPECT_FALSE(std::filesystem::exists(rig.root.documents() / kKsidStoreName));
    EXPECT_TRUE(std::filesystem::exists(rig.folder() / kKsidStoreName));
    EXPECT_EQ(info->ksidFromKeyChain(), fromHex("5151"));
    // The key moves along with the ksid; without it, signatures enciphered under that key would no
    // longer open.
    EXPECT_EQ(fileKeyOf(*info), Bytes(16, 0x31));
}

// Writes one value of each kind, then reads the files with Python's own property list reader. A
// round trip through the library alone would miss a value stored under the wrong type.
TEST(PlatformFiles, ConfigurationValuesKeepTheirTypesAndTheFilesArePrivatePropertyLists) {
    PlatformRig rig;
    {
        auto info = rig.start();
        // Comes before the flag is set for "alice", since a flag for a name is stored under the
        // uin the name maps to.
        ASSERT_TRUE(info->setNameToConfig("alice", 123456));
        info->setSigVailidateTime(86400, 0x80);
        ASSERT_TRUE(info->setNoPwdFlagToConfig(0, "alice"));
        ASSERT_TRUE(info->resetLastLoginInfo());
        ASSERT_TRUE(info->setSavePwdSigToConfig(fromHex("A1A1"), fromHex("B2"), 123456));
        info->setLastLoginUserAccount("alice");
        // Separates the two user entries in time, so the script can show that "10001" carries
        // 1400000060, one minute after the rig's starting time.
        rig.clock.advance(std::chrono::seconds(60));
        info->setLastLoginUserAccount("10001");
        EXPECT_EQ(info->sigVailidateBySigType(0x80), 86400u);
        EXPECT_EQ(info->sigVailidateBySigType(0x40), 0u);
        // Still the time taken by resetLastLoginInfo before the clock moved; setting the last user
        // does not touch it.
        EXPECT_EQ(info->lastLoginTime(), 1'400'000'000u);
        EXPECT_EQ(info->lastLoginSdkVer(), "5.3.0.665");
        EXPECT_EQ(info->lastLoginAppVer(), "2.1");
    }
    EXPECT_EQ(modeOf(rig.folder()), 0700u);
    for (const char* file : {kConfigFileName, kLastUserFileName, kKsidStoreName}) {
        EXPECT_EQ(modeOf(rig.folder() / file), 0600u) << file;
    }
    // The type names tell data, text and dates apart. plistlib returns dates in UTC but without a
    // zone, so the script attaches UTC before calling timestamp(); otherwise the machine's local
    // zone would shift the result.
    const char* script = R"(
import plistlib, sys, datetime
folder = sys.argv[1]
def load(name):
    with open(folder + '/' + name, 'rb') as f:
        return plistlib.load(f)
c = load('pflogin_config_file')
print(type(c['GUID']).__name__, len(c['GUID']), type(c['DEVID']).__name__, len(c['DEVID']))
print(c['PfloginUserName'])
print(c['PfloginSigTime'], c['PfloginNoPwdFlag'])
print(c['PfloginLastInfo']['LoginTime'], c['PfloginLastInfo']['LoginSdkVer'], c['PfloginLastInfo']['LoginAppVer'])
print(c['PfloginUserPwdSig']['123456'].hex(), c['PfloginUserNoPicSig']['123456'].hex())
u = load('userLoginInfo')
print(u['lastUser'], sorted(k for k in u if k != 'lastUser'))
t = u['10001']['loginTime']
print(type(t).__name__, int(t.replace(tzinfo=datetime.timezone.utc).timestamp()))
k = load('Ksid')
print(sorted(k), type(k['acct']).__name__, len(k['acct']))
)";
    const auto out = testsupport::runPython(rig.dir.path(), script, {rig.folder().string()});
    ASSERT_TRUE(out.has_value());
    // Dictionary keys are decimal text: signature type 0x80 appears as '128', and the flag set for
    // "alice" as '123456'. The ksid store has just its key, because no ksid was set.
    EXPECT_EQ(*out,
              "bytes 16 bytes 16\n"
              "{'alice': '123456'}\n"
              "{'128': 86400} {'123456': '0'}\n"
              "1400000000 5.3.0.665 2.1\n"
              "a1a1 b2\n"
              "10001 ['10001', 'alice']\n"
              "datetime 1400000060\n"
              "['acct'] bytes 16\n");
}

TEST(PlatformFiles, RememberedSignaturesAndNoPasswordFlags) {
    PlatformRig rig;
    auto info = rig.start();
    EXPECT_FALSE(info->pwdSigUser(10001).has_value());
    ASSERT_TRUE(info->setSavePwdSigToConfig(fromHex("01"), fromHex("02"), 10001));
    EXPECT_EQ(info->pwdSigUser(10001), fromHex("01"));
    EXPECT_EQ(info->noPicSigUser(10001), fromHex("02"));
    // Leaving out the second signature removes the stored one; it does not mean "keep what is
    // there".
    ASSERT_TRUE(info->setSavePwdSigToConfig(fromHex("03"), std::nullopt, 10001));
    EXPECT_EQ(info->pwdSigUser(10001), fromHex("03"));
    EXPECT_FALSE(info->noPicSigUser(10001).has_value());
    info->clearPwdSigUser(10001);
    EXPECT_FALSE(info->pwdSigUser(10001).has_value());

    // A flag is 1 unless "0" is stored for the account or the uin its name maps to.
    EXPECT_EQ(info->getNoPwdFlagForUser("10001"), 1u);
    // Surrounding blanks are dropped, so the entry is found under "10001" below.
    ASSERT_TRUE(info->setNoPwdFlagToConfig(0, " 10001 "));
    EXPECT_EQ(info->getNoPwdFlagForUser("10001"), 0u);
    ASSERT_TRUE(info->setNoPwdFlagToConfig(0, "bob"));  // no uin known for the name: nothing stored
    EXPECT_EQ(info->getNoPwdFlagForUser("bob"), 1u);
    ASSERT_TRUE(info->setNameToConfig("bob", 20002));
    ASSERT_TRUE(info->setNoPwdFlagToConfig(0, "bob"));
    EXPECT_EQ(info->getNoPwdFlagForUser("bob"), 0u);
    EXPECT_EQ(info->getNoPwdFlagForUser("20002"), 0u);
    // The name and the uin share one entry, so a change made through "20002" is seen through
    // "bob".
    ASSERT_TRUE(info->setNoPwdFlagToConfig(1, "20002"));
    EXPECT_EQ(info->getNoPwdFlagForUser("bob"), 1u);

    // Everything above is in the file for the next start.
    auto next = rig.start();
    // Just "bob" was registered as a name; flags and signatures set for a uin add no entry here.
    EXPECT_EQ(next->nameDictionary().size(), 1u);
    EXPECT_EQ(next->getNoPwdFlagForUser("10001"), 0u);
}

TEST(PlatformFiles, AFailedWriteOfARememberedSignatureRestoresTheOldOne) {
    PlatformRig rig;
    auto info = rig.start();
    // This write succeeds and gives the later failing one a value to go back to.
    ASSERT_TRUE(info->setSavePwdSigToConfig(fromHex("01"), std::nullopt, 10001));
    // The configuration cannot be written while a file stands where its folder must be.
    std::filesystem::rename(rig.folder(), rig.folder().string() + ".away");
    // The temporary stream closes at the end of the statement, leaving a plain file at the
    // folder's path, so nothing can be created below it.
    std::ofstream(rig.folder()) << "in the way";
    // The call returns true although the write failed, so its result does not tell a caller that
    // the signature was saved.
    EXPECT_TRUE(info->setSavePwdSigToConfig(fromHex("02"), fromHex("03"), 10001));
    EXPECT_EQ(info->pwdSigUser(10001), fromHex("01"));
    // Both signatures go back together: 10001 had no second one before, so the new 03 is removed
    // as well.
    EXPECT_FALSE(info->noPicSigUser(10001).has_value());
    // A first signature has nothing to go back to and stays in memory.
    EXPECT_TRUE(info->setSavePwdSigToConfig(fromHex("04"), std::nullopt, 10002));
    EXPECT_EQ(info->pwdSigUser(10002), fromHex("04"));
}

// Fills each kind of stored value, performs the steps of a logout, and lets a new start show what
// survived.
TEST(PlatformFiles, ALogoutLeavesEverythingButTheAccountsSignatures) {
    PlatformRig rig;
    {
        auto info = rig.start();
        ASSERT_TRUE(info->setNameToConfig("alice", 10001));
        // A second name for the same uin, to show that the logout removes the name it was given
        // and not each name of that uin.
        ASSERT_TRUE(info->setNameToConfig("10001", 10001));
        ASSERT_TRUE(info->setSavePwdSigToConfig(fromHex("01"), fromHex("02"), 10001));
        ASSERT_TRUE(info->setKsidToConfig(fromHex("03"), "alice"));
        ASSERT_TRUE(info->setNoPwdFlagToConfig(0, "alice"));
        info->setSigVailidateTime(100, 0x40);
        ASSERT_TRUE(info->resetLastLoginInfo());
        info->setKsidToKeyChain(fromHex("04"));
        info->setLastLoginUserAccount("alice");
        ASSERT_TRUE(info->writeSigArchiveToFile(fromHex("AA")));
        // The logout of "alice", given by name.
        info->clearPwdSigUser(10001);
        info->clearNameToUin("alice");
        // Replaces the AA archive as a whole; the next start finds BB and nothing of the old
        // content.
        ASSERT_TRUE(info->writeSigArchiveToFile(fromHex("BB")));
    }
    auto info = rig.start();
    EXPECT_FALSE(info->pwdSigUser(10001).has_value());
    EXPECT_FALSE(info->noPicSigUser(10001).has_value());
    const auto& names = info->nameDictionary();
    EXPECT_EQ(names.count("alice"), 0u);
    EXPECT_EQ(names.count("10001"), 1u);
    EXPECT_EQ(info->loadedSigArchive(), fromHex("BB"));
    for (const char* kept :
         {"GUID", "DEVID", "PfloginUserKsid", "PfloginNoPwdFlag", "PfloginSigTime", "PfloginLastInfo"}) {
        EXPECT_NE(info->configObjectForKey(kept), nullptr) << kept;
    }
    // The last user is still "alice" although the name no longer maps to a uin: the two are kept
    // in separate files.
    EXPECT_EQ(info->lastLoginUserAccount(), "alice");
    EXPECT_EQ(info->ksidFromKeyChain(), fromHex("04"));
    EXPECT_TRUE(info->tgtgtKeyFromKeyChain().has_value());
    EXPECT_TRUE(rig.pasteboards.data(kGuidListPasteboard, kGuidListType).has_value());
}

// Saves the negotiation data in one object, builds the DA1 in a later one, and compares it with
// the output of a separate Python script. Time and random bytes are fixed, as the result depends
// on both.
TEST(PlatformFiles, Da1MatchesAnIndependentReferenceAndNeedsWholeData) {
    PlatformRig rig;
    auto info = rig.start();
    const Bytes salt = fromHex("5A5A5A5A0102030405");
    const Bytes seed = fromHex("1122334455667788");
    const Bytes secG = info->generateSecGUID_SecG(salt, seed);
    ASSERT_EQ(secG.size(), 16u);
    EXPECT_EQ(info->dwSecGUIDFlag(), 0u);
    ASSERT_TRUE(info->setSaveSecGUIDInfoToConfig(424242));
    // Taken from the first object and handed to the script, so the match also requires the later
    // start to work with the same value.
    const Bytes devPwd = info->DevPwd();

    // A later start builds the DA1 from what was saved.
    rig.random = testing::CountingRandom(0x10);
    auto later = rig.start();
    // The offset is added to the clock: 1'400'000'000 - 30 gives 1399999970, the time the script
    // receives.
    later->setDwDiffTime(-30);
    // Reset right before the call, because the start may have drawn from the generator. The
    // sequence must begin at 0xA0, the value passed to the script.
    rig.random = testing::CountingRandom(0xA0);
    const auto da1 = later->generateSecGUID_DA1(424242, 16, 1);
    ASSERT_TRUE(da1.has_value());
    EXPECT_EQ(da1->size(), 72u);

    const auto script = readText(LOGIN_TEST_DATA_DIR "/da1_reference.py");
    const auto reference =
        testsupport::runPython(rig.dir.path(), script,
                               {hexOf(later->guid()), hexOf(devPwd), hexOf(salt), hexOf(seed), "424242", "16",
                                "1", std::to_string(1'400'000'000 - 30), "0xA0"});
    ASSERT_TRUE(reference.has_value());
    // The script prints the SecG and then the DA1, each on its own line, so one comparison covers
    // both.
    EXPECT_EQ(*reference, hexOf(secG) + "\n" + hexOf(*da1) + "\n");

    // Nothing stored for another uin, as for every account before its first negotiation: no DA1,
    // and nothing a user would take for a fault. A seed of 7 bytes gives none.
    {
        testsupport::LogCapture lines;
        EXPECT_FALSE(later->generateSecGUID_DA1(1, 16, 1).has_value());
        for (const auto& line : lines.lines()) {
            EXPECT_LT(line.level, platform::LogLevel::warn) << line.message;
        }
    }
    // The setter accepts a seed of the wrong length; the refusal comes later, when the DA1 is
    // built. An empty seed is refused by the setter itself.
    ASSERT_TRUE(later->setSaveRandSeedToConfig(fromHex("01020304050607"), 424242));
    EXPECT_FALSE(later->generateSecGUID_DA1(424242, 16, 1).has_value());
    EXPECT_FALSE(later->setSaveRandSeedToConfig({}, 424242));

    // Nothing to save without a negotiation.
    EXPECT_FALSE(rig.start()->setSaveSecGUIDInfoToConfig(5));
}

}  // namespace
}  // namespace login
