/*
 * Checks property-list reading and writing against python's plistlib, so that an error shared by
 * the reader and the writer cannot hide. One set of values exists in three forms that must be
 * changed together: built by sample, written by the kWrite script, and spelled out as text in
 * kSampleDescribed. In one direction sample is written to a file and the text python prints for it
 * is compared; in the other python writes the file and what is read is compared with sample. The
 * remaining tests cover empty, malformed and absent files and an unusual key.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/Plist.h"

using namespace platform;
using storagetest::runPython;
using storagetest::TempDir;

namespace {

// Prints a property list in one canonical line, so that both sides can be compared as text.
const char* kDescribe = R"(import plistlib, sys, datetime
def d(v):
    if isinstance(v, bool): return 'bool:' + str(v)
    if isinstance(v, int): return 'int:' + str(v)
    if isinstance(v, float): return 'real:' + repr(v)
    if isinstance(v, str): return 'str:' + v.encode('utf-8').hex()
    if isinstance(v, bytes): return 'data:' + v.hex()
    if isinstance(v, datetime.datetime): return 'date:' + v.isoformat()
    if isinstance(v, list): return '[' + ','.join(d(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(k + '=' + d(v[k]) for k in sorted(v)) + '}'
    return '?'
with open(sys.argv[1], 'rb') as f:
    print(d(plistlib.load(f)))
)";

// Writes the same values from python, in the format named by the second argument.
const char* kWrite = R"(import plistlib, sys, datetime
value = {
    'GUID': bytes(range(16)),
    'lastUser': '10001',
    'nick': '\u8bed\u97f3',
    'count': -7,
    'big': 4294967295,
    'ratio': 0.25,
    'on': True,
    'loginTime': datetime.datetime(2014, 11, 6, 20, 10, 38),
    'list': ['a', 1, False],
    'table': {'10001': b'\x01\x02', 'empty': {}},
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(value, f, fmt=fmt)
)";

// Gives the bytes 0 to n - 1, so 16 matches bytes(range(16)) in kWrite. Above 256 the values would
// start again from 0.
PlistData bytesRange(int n) {
    PlistData out;
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
    }
    return out;
}

// 2014-11-06 20:10:38 UTC.
constexpr std::chrono::seconds kLoginTime{1415304638};

PlistValue sample() {
    return PlistValue(PlistDict{
        {"GUID", PlistValue(bytesRange(16))},
        {"lastUser", PlistValue("10001")},
        {"nick", PlistValue("\xe8\xaf\xad\xe9\x9f\xb3")},
        {"count", PlistValue(-7)},
        {"big", PlistValue(std::int64_t{4294967295})},
        {"ratio", PlistValue(0.25)},
        {"on", PlistValue(true)},
        {"loginTime", PlistValue(PlistDate{kLoginTime})},
        {"list", PlistValue(PlistArray{PlistValue("a"), PlistValue(1), PlistValue(false)})},
        {"table",
         PlistValue(PlistDict{{"10001", PlistValue(PlistData{1, 2})}, {"empty", PlistValue(PlistDict{})}})},
    });
}

// Keys stand in the sorted order the script prints, capitals first, not in the order of sample.
// Strings are the hex of their UTF-8 bytes, so "10001" becomes 3130303031, and the last newline
// comes from print. The entry for on is bool:True because the script tests for bool before int; in
// python True is an int as well.
const std::string kSampleDescribed =
    "{GUID=data:000102030405060708090a0b0c0d0e0f,big=int:4294967295,count=int:-7,lastUser=str:3130303031,"
    "list=[str:61,int:1,bool:False],loginTime=date:2014-11-06T20:10:38,nick=str:e8afade99fb3,on=bool:True,"
    "ratio=real:0.25,table={10001=data:0102,empty={}}}\n";

TEST(Plist, FileWrittenHereIsReadByPythonPlistlib) {
    TempDir dir;
    const auto file = dir.path() / "config.plist";
    ASSERT_TRUE(writePlist(file, sample()).ok());
    EXPECT_EQ(runPython(dir.path(), kDescribe, {file.string()}), kSampleDescribed);
}

class PlistFromPython : public ::testing::TestWithParam<std::string> {};

// The parameter is used both as the test's name and as the script's second argument. kWrite takes
// anything other than "binary" as XML, so a misspelt value would test XML twice without failing.
INSTANTIATE_TEST_SUITE_P(Formats, PlistFromPython, ::testing::Values("xml", "binary"),
                         [](const auto& info) { return info.param; });

TEST_P(PlistFromPython, FileWrittenByPythonPlistlibIsReadHere) {
    TempDir dir;
    const auto file = dir.path() / "userLoginInfo";
    // Stops here if python gave no result, since there may then be no file to read.
    ASSERT_TRUE(runPython(dir.path(), kWrite, {file.string(), GetParam()}).has_value());
    auto read = readPlistDict(file);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(PlistValue(read.value()) == sample());
}

TEST(Plist, EmptyFileIsAnEmptyDictionaryAndOtherContentIsRefused) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        // Nullopt means that the read must succeed and give an empty dictionary.
        std::optional<StorageError> error;
    };
    // The array_root content is a complete list and is refused only because its root is not a
    // dictionary; the truncated one ends after a key that has no value.
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"garbage", "not a property list", StorageError::BadFormat},
        {"array_root",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
         StorageError::BadFormat},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
         StorageError::BadFormat},
    };
    for (const auto& c : cases) {
        const auto file = dir.path() / c.name;
        // The length is taken from the string, so the empty case makes a file of zero bytes, not a
        // missing one.
        ASSERT_TRUE(
            writeFileAtomically(
                file, std::span(reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size()))
                .ok());
        auto read = readPlistDict(file);
        if (c.error) {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(read.ok()) << c.name;
            EXPECT_TRUE(read.value().empty()) << c.name;
        }
    }
    // An absent file is told apart from an empty one, which reads as an empty dictionary.
    EXPECT_EQ(readPlistDict(dir.path() / "absent").error(), StorageError::NotFound);
}

// A damaged or foreign binary list may hold a dictionary key with a zero character in it, which the
// property-list library cannot hand out without ending the process. It reads as XML would carry it,
// up to the zero. The bytes: python's plistlib writing {'\u00e9\x00b': True} in binary (the key in
// UTF-16, as every key that is not ASCII).
TEST(Plist, BinaryListWithAZeroCharacterInAKeyReadsTheKeyUpToTheZero) {
    const PlistData bytes = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x63, 0x00, 0xe9,
        0x00, 0x00, 0x00, 0x62, 0x09, 0x08, 0x0b, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13,
    };
    auto read = parsePlist(bytes);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value() == PlistValue(PlistDict{{"\xc3\xa9", PlistValue(true)}}));
}

}  // namespace
