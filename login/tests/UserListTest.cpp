// The account list shared between the maker's applications, against bytes made and read by an
// independent script.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "login/PloginUserInfo.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::fromHex;
using testing::PlatformRig;
using Bytes = std::vector<std::uint8_t>;

const std::string kGuidHex = "000102030405060708090A0B0C0D0E0F";
const std::string kListKeyHex = "101112131415161718191A1B1C1D1E1F";
// Key of another application. An entry made under it stays closed to the list key, which is how
// the codec recognises it as foreign.
const std::string kForeignKeyHex = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

// Writes two upper-case digits for a byte, high half first: 0x2F gives "2F". The script takes the
// list as such an argument.
std::string listHex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const auto b : bytes) {
        text += "0123456789ABCDEF"[b >> 4];
        text += "0123456789ABCDEF"[b & 15];
    }
    return text;
}

// Puts the codec beside an independent script that makes and reads the same format, so an error
// made alike in writing and reading would still show. The members depend on each other in order:
// rig starts info, and codec is built on info.
struct UserListRig {
    PlatformRig rig;
    std::unique_ptr<PfloginPlatformData> info = rig.start();
    PloginUserListCodec codec{*info};
    Bytes guid = fromHex(kGuidHex);
    Bytes key = fromHex(kListKeyHex);

    std::string script() const {
        std::ifstream in(LOGIN_TEST_DATA_DIR "/user_list_reference.py");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds a list from entries of the form "uin,url,name", or "foreign,key,uin,url,name" for
    // another application. The script prints hex and a newline, and the last character is cut off
    // before decoding.
    Bytes make(const std::vector<std::string>& entries) {
        std::vector<std::string> args = {"make", kGuidHex, kListKeyHex};
        args.insert(args.end(), entries.begin(), entries.end());
        const auto out = testsupport::runPython(rig.dir.path(), script(), args);
        EXPECT_TRUE(out.has_value());
        return out ? fromHex(out->substr(0, out->size() - 1)) : Bytes{};
    }
    // Returns one text line for an entry, "uin url name", with "foreign" in place of a uin the
    // list key does not open. An empty field leaves two spaces in a row.
    std::string read(std::span<const std::uint8_t> list) {
        const auto out =
            testsupport::runPython(rig.dir.path(), script(), {"read", kGuidHex, kListKeyHex, listHex(list)});
        EXPECT_TRUE(out.has_value());
        return out.value_or("");
    }
};

TEST(UserList, ReadsAListMadeElsewhereAndKeepsOtherApplicationsEntries) {
    UserListRig l;
    const auto list = l.make(
        {"10001,http://a/1.png,alice", "foreign," + kForeignKeyHex + ",777,http://b,other", "20002,,小明"});
    std::vector<PloginUserInfo> records;
    // Reading into an array takes the guid alone. It opens the list and shows URLs and names in
    // list order, but the uin stays 0 and its 16 ciphered bytes are kept in quickLoginData.
    ASSERT_EQ(l.codec._data2UserArray(list, l.guid, records), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].sFaceUrl, "http://a/1.png");
    EXPECT_EQ(records[0].sNickName, "alice");
    EXPECT_EQ(records[0].dwUserUin, 0u);
    EXPECT_EQ(records[0].quickLoginData.size(), 16u);
    EXPECT_EQ(records[2].sFaceUrl, "");
    EXPECT_EQ(records[2].sNickName, "小明");

    PloginUserList table;
    // With the list key the inner data opens too, so entries can be filed by uin. The one that
    // does not open goes to foreign instead of failing the call, which gives two known and one
    // foreign out of three.
    ASSERT_EQ(l.codec._data2UserDict(list, l.guid, l.key, table), 0);
    ASSERT_EQ(table.byUin.size(), 2u);
    EXPECT_EQ(table.byUin.at(10001).sNickName, "alice");
    EXPECT_EQ(table.byUin.at(20002).sNickName, "小明");
    ASSERT_EQ(table.foreign.size(), 1u);

    // Inserting and deleting keeps the other application's entry as it was.
    PloginUserInfo carol;
    carol.dwUserUin = 30003;
    carol.sNickName = "carol";
    carol.sFaceUrl = "http://c/é";  // the length written is the byte length
    Bytes inserted;
    ASSERT_EQ(l.codec.insertUserInfoToPasteboard(carol, l.guid, l.key, list, inserted), 0);
    // The foreign entry stood second in the source and is written last now: known entries come
    // first, foreign ones after them. Its content has to survive although the codec never learnt
    // its uin.
    EXPECT_EQ(l.read(inserted),
              "10001 http://a/1.png alice\n20002  小明\n30003 http://c/é carol\nforeign http://b other\n");
    Bytes deleted;
    ASSERT_EQ(l.codec.deleteUserInfoFromPasteboard(10001, l.guid, l.key, inserted, deleted), 0);
    EXPECT_EQ(l.read(deleted), "20002  小明\n30003 http://c/é carol\nforeign http://b other\n");
    Bytes unchanged;
    // Deleting a uin that is not in the list succeeds and leaves the same entries.
    ASSERT_EQ(l.codec.deleteUserInfoFromPasteboard(424242, l.guid, l.key, deleted, unchanged), 0);
    EXPECT_EQ(l.read(unchanged), l.read(deleted));
}

TEST(UserList, EmptyListsMissingUrlsAndForeignGuids) {
    UserListRig l;
    const auto empty = l.make({});
    std::vector<PloginUserInfo> records;
    EXPECT_EQ(l.codec._data2UserArray(empty, l.guid, records), 0);
    EXPECT_TRUE(records.empty());
    PloginUserInfo dave;
    // No URL and no name are set, so the entry has to be written with empty fields and still be
    // readable.
    dave.dwUserUin = 40004;
    Bytes one;
    ASSERT_EQ(l.codec.insertUserInfoToPasteboard(dave, l.guid, l.key, empty, one), 0);
    EXPECT_EQ(l.read(one), "40004  \n");

    // A list of another device: -183 to read, -145 to delete, an insert starts a new list.
    const Bytes otherGuid = fromHex("FF0102030405060708090A0B0C0D0E0F");
    // One differing byte in the guid is enough to make the list unreadable.
    EXPECT_EQ(l.codec._data2UserArray(one, otherGuid, records), kUserListDecipherFailed);
    EXPECT_FALSE(l.codec.readUserInfoListFromPasteboard(otherGuid, one).has_value());
    Bytes out;
    EXPECT_EQ(l.codec.deleteUserInfoFromPasteboard(40004, otherGuid, l.key, one, out),
              kUserListDeleteUndecodable);
    EXPECT_TRUE(out.empty());
    PloginUserInfo erin;
    erin.dwUserUin = 50005;
    // The old list cannot be opened, so its entry for 40004 is dropped, and the single record
    // counted below is the new one.
    ASSERT_EQ(l.codec.insertUserInfoToPasteboard(erin, otherGuid, l.key, one, out), 0);
    records.clear();
    ASSERT_EQ(l.codec._data2UserArray(out, otherGuid, records), 0);
    EXPECT_EQ(records.size(), 1u);

    // Arguments the codec cannot work without.
    EXPECT_EQ(l.codec._data2UserArray(one, Bytes(15, 0), records), kUserListNoArgument);
    EXPECT_EQ(l.codec._UserDict2Data(PloginUserList{}, l.guid, Bytes(15, 1), out), kUserListNoArgument);
}

// Feeds parsePlainList the layout below the cipher: a two-byte count, then three counted texts for
// an entry. Where the count promises two entries and one is there, the result is malformed but the
// whole entry stays in records, so a caller must go by the result and not by the size.
TEST(UserList, MalformedPlainListsAreRefusedWithoutReadingBeyondThem) {
    const struct {
        const char* name;
        Bytes plain;
        int result;
        std::size_t records;
    } cases[] = {
        {"count 0", fromHex("0000"), 0, 0},
        {"no count", fromHex("00"), kUserListMalformed, 0},
        {"one whole entry", fromHex("0001 0001 61 0001 62 0001 63"), 0, 1},
        {"URL with a zero byte", fromHex("0001 0003 610062 0000 0000"), 0, 1},
        {"count beyond the entries", fromHex("0002 0001 61 0001 62 0001 63"), kUserListMalformed, 1},
        {"length past the end", fromHex("0001 0005 6162"), kUserListMalformed, 0},
        {"text of 1024 bytes",
         [] {
             // The length 0x0400 is 1024 and all its bytes are present, as are the two empty texts
             // after it. The refusal thus comes from the limit on a text, and the next case shows
             // 1023 as the longest accepted.
             Bytes b = fromHex("0001 0400");
             b.resize(b.size() + 1024, 'a');
             b.insert(b.end(), {0, 0, 0, 0});
             return b;
         }(),
         kUserListMalformed, 0},
        {"text of 1023 bytes",
         [] {
             Bytes b = fromHex("0001 03FF");
             b.resize(b.size() + 1023, 'a');
             b.insert(b.end(), {0, 0, 0, 0});
             return b;
         }(),
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PloginUserInfo> records;
        EXPECT_EQ(PloginUserListCodec::parsePlainList(c.plain, records), c.result);
        EXPECT_EQ(records.size(), c.records);
    }
    std::vector<PloginUserInfo> records;
    ASSERT_EQ(PloginUserListCodec::parsePlainList(fromHex("0001 0003 610062 0000 0000"), records), 0);
    // The three bytes 61 00 62 are consumed as a whole, but the stored text ends at the zero byte,
    // leaving "a".
    EXPECT_EQ(records[0].sFaceUrl, "a");
}

}  // namespace
}  // namespace login
