// The proxy's personal answers over the demo World: account records made and found, profiles with
// head keys, followed anchors in pages and their removal, who is live, tickets, the extensions of
// push messages, and the refusals of requests that break their record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../src/ProxyPersonal.h"
#include "SuiteTestKit.h"
#include "pb/PbSerialize.h"
#include "pb/account.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/videotrackmaster.pb.h"
#include "servers/AccountBook.h"
#include "testsupport/TempDir.h"

namespace servers::personaltest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::putBig;

// The demo account that starts without a record but already follows two anchors, 20002 and 20001.
// Most tests ask as it, so a creation or an unfollow made under it changes what later rows of the
// same Fixture see.
constexpr std::uint32_t kNoRecordUin = 10004;

// A failed serialization is recorded with EXPECT, and whatever was written so far is still
// returned: ASSERT needs a void function, so it could not be used here.
template <typename Message>
Bytes serialized(const Message& message) {
    Bytes out;
    EXPECT_EQ(pb::serialize(message, out), pb::SerializeStatus::Ok);
    return out;
}

// The uin stands in the payload as well as in the frame that ask passes, so callers give the same
// value twice.
Bytes accountQuery(std::uint32_t uin) {
    rvim::account::AccountProto request;
    request.set_subcmd(2);
    request.mutable_query_account_req()->set_uin(uin);
    return serialized(request);
}

// The message names no uin: the account that gets the record is the one passed to ask. An empty
// name is allowed here, because the refusal test needs a creation request whose name is empty.
Bytes accountCreation(const std::string& name) {
    rvim::account::AccountProto request;
    request.set_subcmd(1);
    request.mutable_create_account_req()->set_sex(1);
    request.mutable_create_account_req()->set_name(name);
    request.mutable_create_account_req()->set_logo_timestamp(0);
    return serialized(request);
}

// u32 a, u32 b, u32 c (when given), u8 0.
Bytes words(std::vector<std::uint32_t> values) {
    Bytes out;
    for (const auto value : values) {
        // Four bytes with the highest first, so 20002 (0x4E22) becomes 00 00 4E 22.
        putBig(out, value, 4);
    }
    // The end byte counts towards the length the proxy checks: two values make 9 bytes and three
    // make 13. The refusal rows leave it off, or give another value, to break the record.
    out.push_back(0);
    return out;
}

// An empty anchors list gives a request with no uinlist entry, which the proxy refuses with "no
// anchors asked".
Bytes liveQuery(std::uint32_t uin, const std::vector<std::uint32_t>& anchors) {
    proto_videotrackmaster::GetOnlineAnchorReq request;
    request.set_uin(uin);
    for (const auto anchor : anchors) {
        request.add_uinlist(anchor);
    }
    return serialized(request);
}

Bytes pushRetrieve(std::uint64_t user, std::uint32_t type, std::uint32_t id) {
    pushsvr_protos::RetrieveMessageExtReq request;
    request.set_user_id(user);
    request.set_msg_type(type);
    request.set_msg_id(id);
    return serialized(request);
}

// Members are initialised in the order they are declared, and that order matters: accounts is
// built from world and dir, and personal from world and accounts. Moving one above something it
// uses would hand it an object not yet constructed. Each Fixture starts again from the demo World
// with its own directory, so nothing a test changes reaches another Fixture.
struct Fixture {
    World world = testkit::demoWorld();
    testsupport::TempDir dir;
    AccountBook accounts{world, dir.path()};
    ProxyPersonal personal{world, accounts, true};

    // Separates two kinds of failure. An empty optional means the command and sub-command are not
    // served, and fails the test here; a refusal is still an answer, with its reason in refused
    // and a payload to send. A test that expects no answer at all must call personal.answer
    // directly.
    ProxyPersonal::Answer ask(std::uint16_t command, std::uint8_t subcmd, std::uint32_t uin,
                              const Bytes& payload) {
        auto answer = personal.answer(command, subcmd, uin, payload);
        // The sub-command is widened to int because a std::uint8_t would be streamed as a
        // character, not as a number.
        EXPECT_TRUE(answer) << command << "/" << int{subcmd};
        // The default Answer lets the caller go on after the recorded failure without
        // dereferencing an empty optional.
        return answer.value_or(ProxyPersonal::Answer{});
    }
};

// Result codes as the rows show them: 0 done, 3 the name belongs to another account, 4 the account
// already has a record, 5 no record found.
TEST(ProxyPersonal, AccountRecordsAreFoundMadeOnceAndNamesStayUnique) {
    struct Row {
        const char* name;
        std::uint8_t subcmd;
        std::uint32_t uin;
        Bytes payload;
        std::int32_t result;
        const char* recordName;  // the name a query answers with
    };
    // The rows run in order on one Fixture and build on each other. The fourth makes "a10004", the
    // fifth finds it, the sixth gets 4 because 10004 now has a record, and the last gets 3 because
    // that name is taken. Reordering or dropping the fourth row changes the results after it.
    const std::vector<Row> rows = {
        {"an account with a record", 2, 10001, accountQuery(10001), 0, "xiaoming"},
        {"the account without one", 2, kNoRecordUin, accountQuery(kNoRecordUin), 5, nullptr},
        {"another account's name", 1, kNoRecordUin, accountCreation("xiaoming"), 3, nullptr},
        {"a free name", 1, kNoRecordUin, accountCreation("a10004"), 0, nullptr},
        {"the record now found", 2, kNoRecordUin, accountQuery(kNoRecordUin), 0, "a10004"},
        {"a second creation", 1, kNoRecordUin, accountCreation("b10004"), 4, nullptr},
        {"the name just made, by another", 1, 10003, accountCreation("a10004"), 3, nullptr},
    };
    Fixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = fixture.ask(593, row.subcmd, row.uin, row.payload);
        // Results 3, 4 and 5 are ordinary answers to well-formed requests; refused is kept for
        // requests that break their record.
        EXPECT_FALSE(answer.refused);
        rvim::account::AccountProto reply;
        // ASSERT leaves the whole test, not just this row: the later rows depend on the earlier
        // ones, and the checks below need a parsed message.
        ASSERT_TRUE(pb::parseFrom(reply, answer.payload));
        EXPECT_EQ(reply.subcmd(), row.subcmd);
        EXPECT_EQ(reply.result(), row.result);
        if (row.recordName != nullptr) {
            EXPECT_EQ(reply.query_account_res().uin(), row.uin);
            EXPECT_EQ(reply.query_account_res().id_account().rvname(), row.recordName);
        }
    }
    // Asked after the loop, so it also shows that the creations made for other accounts left the
    // record of 10001 as it was.
    const auto own = fixture.ask(593, 2, 10001, accountQuery(10001));
    rvim::account::AccountProto reply;
    ASSERT_TRUE(pb::parseFrom(reply, own.payload));
    EXPECT_EQ(reply.query_account_res().id_account().signature(), "周末一起唱歌");
    EXPECT_EQ(reply.query_account_res().id_account().sex(), 1U);
}

// Takes its bytes by value, so the caller's buffer is untouched. It adds the single u8 that some
// answers carry after their u32 words, such as a follow flag or an item count.
Bytes withLast(Bytes bytes, std::uint8_t last) {
    bytes.push_back(last);
    return bytes;
}

// The words big-endian, with nothing after them.
Bytes reply(std::vector<std::uint32_t> values) {
    // words puts its 0 there even for an empty list, so pop_back has a byte to remove. A local
    // message named reply hides this function for the rest of its scope, so expected bytes have to
    // be built outside that scope.
    Bytes out = words(std::move(values));
    out.pop_back();
    return out;
}

// A request is the uin, the start index and the page size. With two anchors followed, start 1 and
// size 5 list just 20001, and start 7 lists none, yet both still give the full count of 2.
// Unsubscribing twice gives the same answer, success with one left, so a repeated request does no
// harm.
TEST(ProxyPersonal, FollowedAnchorsComeInPagesAndGoOnUnsubscribing) {
    struct Row {
        const char* name;
        std::uint8_t subcmd;
        Bytes payload;
        Bytes expected;
    };
    // 536/4: result, the uin, how many followed, how many listed, the uins; 536/2: result, left.
    const std::vector<Row> rows = {
        {"the whole list", 4, words({kNoRecordUin, 0, 1000}), reply({0, kNoRecordUin, 2, 2, 20002, 20001})},
        {"a page from the second", 4, words({kNoRecordUin, 1, 5}), reply({0, kNoRecordUin, 2, 1, 20001})},
        {"a page past the end", 4, words({kNoRecordUin, 7, 5}), reply({0, kNoRecordUin, 2, 0})},
        {"unsubscribing the live one", 2, words({kNoRecordUin, 20002}), reply({0, 1})},
        {"unsubscribing it again", 2, words({kNoRecordUin, 20002}), reply({0, 1})},
        {"the list after", 4, words({kNoRecordUin, 0, 1000}), reply({0, kNoRecordUin, 1, 1, 20001})},
    };
    // Shared by all rows: the last one sees a single anchor because the fourth removed 20002.
    Fixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = fixture.ask(536, row.subcmd, kNoRecordUin, row.payload);
        EXPECT_FALSE(answer.refused);
        // Whole payloads are compared, so the order of the list counts too: 20002 comes before
        // 20001.
        EXPECT_EQ(answer.payload, row.expected);
    }
}

// A follow (536/1) and an unfollow (536/2) move the anchor's follower count that 536/3 gives with
// whether the asking user follows: the demo's 1314 followers outside the World, plus the accounts
// that follow it (10004 from the start).
TEST(ProxyPersonal, FollowingMovesTheAnchorsFollowerCount) {
    struct Row {
        const char* name;
        std::uint32_t uin;
        std::uint8_t subcmd;
        Bytes payload;
        Bytes expected;
    };
    // 536/3: result, the anchor, its followers, whether the user follows; 536/1 and 536/2: result
    // and how many the user follows.
    const std::vector<Row> rows = {
        {"before the follow", 10001, 3, words({10001, 20002, 30030}), withLast(reply({0, 20002, 1315}), 0)},
        {"the follow", 10001, 1, words({10001, 20002}), reply({0, 1})},
        {"after the follow", 10001, 3, words({10001, 20002, 30030}), withLast(reply({0, 20002, 1316}), 1)},
        {"a second follow keeps one", 10001, 1, words({10001, 20002}), reply({0, 1})},
        {"counted once", 10001, 3, words({10001, 20002, 30030}), withLast(reply({0, 20002, 1316}), 1)},
        {"another follower leaves", 10004, 2, words({10004, 20002}), reply({0, 1})},
        {"one fewer", 10001, 3, words({10001, 20002, 30030}), withLast(reply({0, 20002, 1315}), 1)},
        {"an anchor only accounts follow", 10001, 3, words({10001, 20001, 30001}),
         withLast(reply({0, 20001, 1}), 0)},
    };
    // One Fixture carries the count through the rows. 20002 starts at 1314 + 1 = 1315; the follow
    // by 10001 makes 1316, and repeating it adds nothing; when 10004 leaves it is 1315 again, now
    // with the flag 1 because 10001 still follows. 20001 has no followers from outside the World,
    // so its count of 1 is 10004 alone.
    Fixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = fixture.ask(536, row.subcmd, row.uin, row.payload);
        EXPECT_FALSE(answer.refused);
        EXPECT_EQ(answer.payload, row.expected);
    }
}

// The anchor profile (544/1): u32 result, u32 the anchor, u8 items, then per item its id and, for
// the signature (2), the text behind its 16-bit length; items the suite does not know are left
// out, and an anchor without a profile text has an empty one.
TEST(ProxyPersonal, AnchorProfileCarriesTheSignature) {
    const std::string text = "每晚八点唱歌聊天，点个关注不迷路";
    Bytes signature = {2};
    // The length is in bytes, not characters: these 16 characters take three bytes each in UTF-8,
    // so the two length bytes hold 48.
    putBig(signature, text.size(), 2);
    signature.insert(signature.end(), text.begin(), text.end());
    // Builds the request: u32 anchor, u8 count, the item ids, then the end byte 0. profile(20002,
    // {1, 2, 3}) gives 00 00 4E 22 03 01 02 03 00.
    const auto profile = [](std::uint32_t anchor, Bytes items) {
        Bytes out;
        putBig(out, anchor, 4);
        out.push_back(static_cast<std::uint8_t>(items.size()));
        out.insert(out.end(), items.begin(), items.end());
        out.push_back(0);
        return out;
    };
    struct Row {
        const char* name;
        Bytes payload;
        Bytes expected;
    };
    // The third row answers with a count of 0 and is not refused. In the last row the signature
    // item is still present, with length 0, so a missing text and an unknown item look different
    // to the client.
    const std::vector<Row> rows = {
        {"the signature", profile(20002, {2}),
         [&] {
             Bytes out = withLast(reply({0, 20002}), 1);
             out.insert(out.end(), signature.begin(), signature.end());
             return out;
         }()},
        {"among unknown items", profile(20002, {1, 2, 3}),
         [&] {
             // Three items were asked but the count is 1: it tells how many items follow in the
             // answer, not how many were requested.
             Bytes out = withLast(reply({0, 20002}), 1);
             out.insert(out.end(), signature.begin(), signature.end());
             return out;
         }()},
        {"unknown items alone", profile(20002, {1}), withLast(reply({0, 20002}), 0)},
        {"an anchor without a profile", profile(20001, {2}), Bytes{0, 0, 0, 0, 0, 0, 0x4E, 0x21, 1, 2, 0, 0}},
    };
    Fixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = fixture.ask(544, 1, 10001, row.payload);
        EXPECT_FALSE(answer.refused);
        EXPECT_EQ(answer.payload, row.expected);
    }
}

// Both anchors are asked about and just 20002 comes back: one that is not live is left out of the
// list, with result still 0.
TEST(ProxyPersonal, AnchorsOfAVideoRoomAreLiveThere) {
    Fixture fixture;
    const auto answer = fixture.ask(0x3300, 1, kNoRecordUin, liveQuery(kNoRecordUin, {20001, 20002}));
    EXPECT_FALSE(answer.refused);
    proto_videotrackmaster::GetOnlineAnchorRsp live;
    ASSERT_TRUE(pb::parseFrom(live, answer.payload));
    EXPECT_EQ(live.result(), 0U);
    // Must be an ASSERT, since anchorlist(0) below needs an element to exist.
    ASSERT_EQ(live.anchorlist_size(), 1);
    EXPECT_EQ(live.anchorlist(0).uin(), 20002U);
    EXPECT_EQ(live.anchorlist(0).mainroomid(), 30030U);
    EXPECT_EQ(live.anchorlist(0).subroomid(), 30030U);
}

// The personal centre's anchors tab asks with message id 0, a push's own id comes from the push:
// either is answered for the asking user, with no extension, since the suite stores none.
TEST(ProxyPersonal, PushMessageRetrievesAreAnsweredWithoutAnExtension) {
    Fixture fixture;
    for (const std::uint32_t id : {0U, 7U}) {
        SCOPED_TRACE(id);
        const auto answer = fixture.ask(12803, 3, 10001, pushRetrieve(10001, 2, id));
        EXPECT_FALSE(answer.refused);
        pushsvr_protos::RetrieveMessageExtResp reply;
        ASSERT_TRUE(pb::parseFrom(reply, answer.payload));
        EXPECT_EQ(reply.result(), 0U);
        EXPECT_EQ(reply.user_id(), 10001U);
        EXPECT_EQ(reply.msg_type(), 2U);
        EXPECT_EQ(reply.msg_id(), id);
        // Checks presence, not content: an extension that was set but empty would fail here.
        EXPECT_FALSE(reply.has_message_ext());
    }
    // The service's other operations are no client's: not served.
    EXPECT_FALSE(fixture.personal.answer(12803, 1, 10001, pushRetrieve(10001, 2, 7)));
}

TEST(ProxyPersonal, ProfilesCarryTheHeadKeyTheContentRoleServesAndTicketsCount) {
    Bytes ask;
    putBig(ask, 0, 4);
    ask.push_back(2);
    putBig(ask, 20002, 4);
    putBig(ask, 99999, 4);  // no account: left out
    // The item count 4, the items 9, 200, 1 and 4, then the end byte 0. The proxy refuses a
    // request whose item list differs from this one.
    ask.insert(ask.end(), {4, 9, 200, 1, 4, 0});
    Fixture fixture;
    const auto profiles = fixture.ask(379, 4, kNoRecordUin, ask);
    EXPECT_FALSE(profiles.refused);
    // result 0, u32 0, one user: 20002, 4 items: 9 (stamp 1), 200 "20002", 1 the nickname, 4 sex 2.
    Bytes expected = {0, 0, 0, 0,   0, 1, 0,   0,   0x4E, 0x22, 4,   9, 0, 4, 0,
                      0, 0, 1, 200, 0, 5, '2', '0', '0',  '0',  '2', 1, 0, 12};
    const std::string nickname = "主播小美";
    expected.insert(expected.end(), nickname.begin(), nickname.end());
    // The item 4, its 16-bit length 1, and the value 2.
    expected.insert(expected.end(), {4, 0, 1, 2});
    EXPECT_EQ(profiles.payload, expected);

    // This answer starts with a one-byte result, unlike the four-byte one of 536 and 544: 0, then
    // the uin 10004 (0x2714), then the count 3 as a u32.
    const auto tickets = fixture.ask(398, 2, kNoRecordUin, words({kNoRecordUin}));
    EXPECT_EQ(tickets.payload, (Bytes{0, 0, 0, 0x27, 0x14, 0, 0, 0, 3}));
}

// The head stamp and the name of one user in a profile answer (379/4).
struct Profile {
    // The defaults double as the sign of an answer too short to read: an empty name matches no row
    // of the test that uses this.
    std::uint32_t stamp = 0;
    std::string name;
};

// Asks as kNoRecordUin whichever account is looked up, since a profile may be requested for
// others. The parsing relies on the items coming back in the order requested: 9, 200, 1, 4.
Profile profileOf(Fixture& fixture, std::uint32_t uin) {
    Bytes ask;
    putBig(ask, 0, 4);
    ask.push_back(1);
    putBig(ask, uin, 4);
    ask.insert(ask.end(), {4, 9, 200, 1, 4, 0});
    const Bytes answer = fixture.ask(379, 4, kNoRecordUin, ask).payload;
    // result, u32 0, count, u32 uin, item count, 9, u16 4, the stamp, 200, u16 length, the key,
    // 1, u16 length, the name.
    constexpr std::size_t kStampAt = 14;
    // The 7 bytes from kStampAt are the four of the stamp, the id 200 and the key's two length
    // bytes, which are read next.
    if (answer.size() < kStampAt + 7) {
        return {};
    }
    Profile profile;
    for (std::size_t i = 0; i < 4; ++i) {
        // Shifts in one byte at a time, highest first: 0, 0, 0, 2 gives 2.
        profile.stamp = profile.stamp << 8 | answer[kStampAt + i];
    }
    std::size_t at = kStampAt + 5;
    // Steps over the key's length, the key and the id 1, to land on the name's length. For the
    // five-byte key "20002", at goes from 19 to 19 + 2 + 5 + 1 = 27.
    at += 2 + (std::size_t{answer[at]} << 8 | answer[at + 1]) + 1;
    const std::size_t length = std::size_t{answer[at]} << 8 | answer[at + 1];
    if (answer.size() < at + 2 + length) {
        return {};
    }
    profile.name.assign(answer.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        answer.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    return profile;
}

// The records and head stamps are the account book's, which the rename (593/6) and the head
// upload change beside the proxy: each row changes something, then the query (593/2), the book
// and the profile (379/4) agree on it.
TEST(ProxyPersonal, RecordsAndHeadStampsAreTheAccountBooks) {
    struct Row {
        const char* name;
        // Returns nothing, and the rows drop the results of their calls: whether a change worked
        // is judged only by the query, the book and the profile afterwards.
        std::function<void(Fixture&)> change;
        std::uint32_t uin;
        const char* recordName;  // none: the query answers 5 and the profile names the nickname
        std::string profileName;
        std::uint32_t stamp;
    };
    // The rows share one Fixture and their order matters: the third expects "renamed" to be taken
    // because the first gave it to 10001. It leaves 10003 without a record, so the profile falls
    // back to the nickname. The last raises the stamp of 20002 by one and, as the query's 5 shows,
    // creates no record.
    const std::vector<Row> rows = {
        {"a rename shows in the query", [](Fixture& f) { (void)f.accounts.modify(10001, "renamed", {}); },
         10001, "renamed", "renamed", kDrawnHeadStamp},
        {"a creation reaches the book",
         [](Fixture& f) { (void)f.ask(593, 1, kNoRecordUin, accountCreation("a10004")); }, kNoRecordUin,
         "a10004", "a10004", kDrawnHeadStamp},
        {"a renamed record's name is taken for a creation",
         [](Fixture& f) { (void)f.ask(593, 1, 10003, accountCreation("renamed")); }, 10003, nullptr,
         "验证码用户", kDrawnHeadStamp},
        {"an uploaded head's stamp",
         [](Fixture& f) {
             (void)f.accounts.storeHead(20002, Bytes{1, 2, 3});
         },
         20002, nullptr, "主播小美", kDrawnHeadStamp + 1},
    };
    Fixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.change(fixture);
        rvim::account::AccountProto reply;
        ASSERT_TRUE(pb::parseFrom(reply, fixture.ask(593, 2, row.uin, accountQuery(row.uin)).payload));
        const auto record = fixture.accounts.record(row.uin);
        if (row.recordName != nullptr) {
            EXPECT_EQ(reply.result(), 0);
            EXPECT_EQ(reply.query_account_res().id_account().rvname(), row.recordName);
            // Stops before record is dereferenced on the next line if the book has none.
            ASSERT_TRUE(record);
            EXPECT_EQ(record->name, row.recordName);
        } else {
            EXPECT_EQ(reply.result(), 5);
            EXPECT_FALSE(record);
        }
        const Profile profile = profileOf(fixture, row.uin);
        EXPECT_EQ(profile.name, row.profileName);
        EXPECT_EQ(profile.stamp, row.stamp);
    }
}

TEST(ProxyPersonal, RequestsThatBreakTheirRecordAreRefused) {
    struct Row {
        const char* name;
        std::uint16_t command;
        std::uint8_t subcmd;
        Bytes payload;
        // The exact text of the reason, so rewording a refusal in the proxy means changing its row
        // here.
        const char* refused;
        Bytes expected;  // empty: the command's message with result 1
    };
    // Every row is sent as kNoRecordUin, so a payload holding 10001 names someone else. The broken
    // lengths follow from the u32 words: reply({kNoRecordUin, 0, 10}) is 12 bytes where 13 are
    // wanted. The refusal is as wide as the command's result field: reply({1}) is four bytes for
    // 536 and 544, Bytes{1} is one byte for 398 and 379.
    const std::vector<Row> rows = {
        {"anchors of another uin", 536, 4, words({10001, 0, 10}), "uin is not the frame's", reply({1})},
        {"anchors without the end byte", 536, 4, reply({kNoRecordUin, 0, 10}), "length 12, not 13",
         reply({1})},
        {"unsubscribing for another uin", 536, 2, words({10001, 20002}), "uin is not the frame's",
         reply({1})},
        {"subscribing for another uin", 536, 1, words({10001, 20002}), "uin is not the frame's", reply({1})},
        {"followers without the room", 536, 3, words({kNoRecordUin, 20002}), "length 9, not 13", reply({1})},
        {"an anchor profile without its end byte", 544, 1, Bytes{0, 0, 0x4E, 0x22, 1, 2},
         "not u32 anchor, a count, that many items and a last 0", reply({1})},
        {"tickets ending in 1", 398, 2, withLast(reply({kNoRecordUin}), 1), "ends with byte 0", Bytes{1}},
        {"profiles without the items", 379, 4, Bytes{0, 0, 0, 0, 1, 0, 0, 0x4E, 0x22, 0},
         "not 0, a count, the uins and the items 9, 200, 1, 4", Bytes{1}},
        {"a query without its request",
         593,
         2,
         accountCreation("x"),
         "not an account record of sub-command 2",
         {}},
        {"a creation without a name", 593, 1, accountCreation(""), "no create_account_req with a name", {}},
        {"live anchors of nobody", 0x3300, 1, liveQuery(kNoRecordUin, {}), "no anchors asked", {}},
        {"a push message of another uin",
         12803,
         3,
         pushRetrieve(10001, 2, 7),
         "user_id is not the frame's uin",
         {}},
        {"a push message of type 0", 12803, 3, pushRetrieve(kNoRecordUin, 0, 7), "msg_type is not 2", {}},
        {"a push retrieve that is none", 12803, 3, Bytes{0x08}, "not a RetrieveMessageExtReq", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new Fixture for each row, unlike the tests above, so these rows can be reordered or
        // added to freely.
        Fixture fixture;
        const auto answer = fixture.ask(row.command, row.subcmd, kNoRecordUin, row.payload);
        // An answer that was not refused compares as "none" and fails with a readable message.
        EXPECT_EQ(answer.refused.value_or("none"), row.refused);
        if (!row.expected.empty()) {
            EXPECT_EQ(answer.payload, row.expected);
        } else if (row.command == 593) {
            rvim::account::AccountProto refusal;
            ASSERT_TRUE(pb::parseFrom(refusal, answer.payload));
            EXPECT_EQ(refusal.result(), 1);
        } else if (row.command == 12803) {
            pushsvr_protos::RetrieveMessageExtResp refusal;
            ASSERT_TRUE(pb::parseFrom(refusal, answer.payload));
            EXPECT_EQ(refusal.result(), 1U);
            // The uin here is the frame's, not the request's: one row's request names 10001, and
            // another's is a lone protobuf tag without its value, from which no user_id can be
            // read.
            EXPECT_EQ(refusal.user_id(), kNoRecordUin);
        } else {
            // The remaining case is 0x3300. A new row with an empty expected and another command
            // would also land here and be parsed as this message, so it needs its own branch.
            proto_videotrackmaster::GetOnlineAnchorRsp refusal;
            ASSERT_TRUE(pb::parseFrom(refusal, answer.payload));
            EXPECT_EQ(refusal.result(), 1U);
        }
    }
    // The record stays as it was: a refused creation made none.
    Fixture fixture;
    (void)fixture.ask(593, 1, kNoRecordUin, accountCreation(""));
    rvim::account::AccountProto query;
    ASSERT_TRUE(pb::parseFrom(query, fixture.ask(593, 2, kNoRecordUin, accountQuery(kNoRecordUin)).payload));
    // 5 means no record. A creation that stored an empty name before refusing would give 0 here.
    EXPECT_EQ(query.result(), 5);
}

}  // namespace
}  // namespace servers::personaltest
