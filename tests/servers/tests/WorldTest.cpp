/*
 * Checks how a World is read from JSON text and how tickets and join tokens are sealed and opened.
 * The World tests share one small valid document: one test reads it whole, the other breaks it in
 * one place per row and expects an error that starts with the path of the bad entry. The ticket
 * tests seal a value, open it again and compare the fields, then expect nothing back under a
 * changed secret, from altered or shortened bytes, or when opened as another kind. No server is
 * started; each test calls the functions directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "servers/Ticket.h"
#include "servers/World.h"

namespace servers::worldtest {
namespace {

using nlohmann::json;

// The entries refer to one another: the account owns room 30001, which names it as anchor and
// member, and 30002 is a sub-room of 30001. Changing an id here breaks those references and the
// rows below that count on them. Each call parses a new document, so a caller may alter its copy.
json smallWorld() {
    return json::parse(R"({
        "ports": {"proxy": 0},
        "secret": "00112233445566778899aabbccddeeff",
        "login_private_key": "1111111111111111111111111111111111111111111111AA",
        "accounts": [{"uin": 10001, "password": "p", "nickname": "n", "own_rooms": [30001], "balance": 7}],
        "rooms": [{"id": 30001, "name": "main", "mode": 4, "anchor": 10001, "gifts": [5], "logo": 1764547200,
                   "members": [{"uin": 10001, "user_type": 6}]},
                  {"id": 30002, "name": "sub", "parent": 30001, "password": "9", "mic_mode": 2,
                   "audio": {"sample_rate": 16000}}],
        "gifts": [{"id": 5, "name": "g", "price": 3, "colour": "10a0ff"}],
        "categories": [{"id": 2, "name": "c", "rooms": [30001]}],
        "recommended": [30002]
    })");
}

TEST(SuiteWorld, ReadsEveryPart) {
    const auto result = parseWorld(smallWorld().dump());
    ASSERT_TRUE(result.world) << result.error;
    const World& world = *result.world;
    EXPECT_EQ(world.ports.at("proxy"), 0);
    EXPECT_EQ(world.ports.at("login"), 0) << "a role left out takes any free port";
    // The document gives no hellotime, so 10 is the default; the same goes for the picture code,
    // which stays unset.
    EXPECT_EQ(world.hellotime, 10u);
    // The lookups return a pointer, so each is asserted once before the lines that dereference it.
    ASSERT_NE(world.account(10001), nullptr);
    EXPECT_FALSE(world.account(10001)->pictureCode);
    EXPECT_EQ(world.account(10001)->ownRooms, std::vector<std::uint32_t>{30001});
    ASSERT_NE(world.room(30002), nullptr);
    EXPECT_EQ(world.room(30002)->parent, 30001u);
    EXPECT_EQ(world.room(30002)->password, "9");
    EXPECT_EQ(world.recommended, std::vector<std::uint32_t>{30002});
    EXPECT_EQ(world.account(10001)->balance, 7u);
    EXPECT_EQ(world.room(30001)->anchor, 10001u);
    EXPECT_EQ(world.room(30002)->micMode, 2);
    EXPECT_EQ(world.room(30001)->logo, 1764547200u);
    EXPECT_EQ(world.room(30002)->logo, 0u) << "a room without a head image";
    EXPECT_FALSE(world.room(30001)->audio) << "a room without a document of its own";
    ASSERT_TRUE(world.room(30002)->audio);
    EXPECT_EQ(world.room(30002)->audio->sampleRate, 16000u);
    EXPECT_EQ(world.room(30002)->audio->codec, 4102u) << "what is left out keeps its default";
    ASSERT_NE(world.gift(5), nullptr);
    // The colour text is read as one hexadecimal number: "10a0ff" gives 0x10A0FF.
    EXPECT_EQ(world.gift(5)->colour, 0x10A0FFu);
    // Room 30002 lists no members; the 6 comes from the entry for 10001 in its parent, 30001.
    EXPECT_EQ(world.userTypeIn(30002, 10001), 6) << "a manager of the main room manages its sub-rooms";
    // 10002 is neither an account nor a member anywhere in the document, and the answer is still a
    // user type, 1.
    EXPECT_EQ(world.userTypeIn(30002, 10002), 1);
}

// Each bad entry fails naming where it is.
TEST(SuiteWorld, BadEntriesNameTheirPath) {
    // The pointer says where the value is put, and error is the start of the expected message. The
    // two write a place differently: /accounts/0/uin is reported as accounts[0].uin.
    struct Row {
        const char* name;
        json::json_pointer at;
        json value;
        const char* error;
    };
    // A row that ends in a colon and a space fixes only the path and leaves the reason's wording
    // open; the others fix the reason too. A reference is broken by naming an id the document
    // lacks, such as room 9, and a duplicate by repeating one it has, such as 30001 for the second
    // room.
    const std::vector<Row> rows = {
        {"port out of range", json::json_pointer("/ports/proxy"), 70000, "ports.proxy: "},
        {"unknown role", json::json_pointer("/ports/radio"), 1, "ports.radio: no such role"},
        {"short secret", json::json_pointer("/secret"), "0011", "secret: must be 16 bytes"},
        {"key not hex", json::json_pointer("/login_private_key"), "zz", "login_private_key: not a hex text"},
        {"uin as text", json::json_pointer("/accounts/0/uin"), "10001", "accounts[0].uin: "},
        {"empty password", json::json_pointer("/accounts/0/password"), "", "accounts[0].password: empty"},
        {"own room unknown", json::json_pointer("/accounts/0/own_rooms/0"), 9,
         "accounts[0].own_rooms[0]: no room 9"},
        {"pinned room unknown", json::json_pointer("/accounts/0/favourites/0"), 9,
         "accounts[0].favourites[0]: no room 9"},
        {"online count as text", json::json_pointer("/rooms/0/online"), "many", "rooms[0].online: "},
        {"followed anchor unknown", json::json_pointer("/accounts/0/anchors/0"), 10009,
         "accounts[0].anchors[0]: no account 10009"},
        {"record without a name", json::json_pointer("/accounts/0/record"), json::object(),
         "accounts[0].record.name: missing"},
        {"room twice", json::json_pointer("/rooms/1/id"), 30001, "rooms[1].id: zero or used twice"},
        {"sub-room of a sub-room", json::json_pointer("/rooms/1/parent"), 30002,
         "rooms[1].parent: not a main room"},
        {"category 1", json::json_pointer("/categories/0/id"), 1, "categories[0].id: "},
        {"category room unknown", json::json_pointer("/categories/0/rooms/0"), 5,
         "categories[0].rooms[0]: no room 5"},
        {"recommended unknown", json::json_pointer("/recommended/0"), 7, "recommended[0]: no room 7"},
        {"account not an object", json::json_pointer("/accounts/0"), 5, "accounts[0]: not an object"},
        {"no heartbeat", json::json_pointer("/hellotime"), 0, "hellotime: must be at least 1"},
        {"member unknown", json::json_pointer("/rooms/0/members/0/uin"), 10002,
         "rooms[0].members[0].uin: no account 10002"},
        {"anchor unknown", json::json_pointer("/rooms/0/anchor"), 10009, "rooms[0].anchor: no account 10009"},
        {"room gift unknown", json::json_pointer("/rooms/0/gifts/0"), 6, "rooms[0].gifts[0]: no gift 6"},
        {"mic mode", json::json_pointer("/rooms/1/mic_mode"), 3, "rooms[1].mic_mode: "},
        {"odd rate", json::json_pointer("/rooms/1/audio/sample_rate"), 11025,
         "rooms[1].audio.sample_rate: not a rate the engine plays"},
        {"three channels", json::json_pointer("/rooms/1/audio/channels"), 3,
         "rooms[1].audio.channels: must be 1 or 2"},
        {"gift twice", json::json_pointer("/gifts/1"), json{{"id", 5}, {"name", "h"}, {"price", 1}},
         "gifts[1].id: zero or used twice"},
        {"colour", json::json_pointer("/gifts/0/colour"), "red", "gifts[0].colour: not a hex text"},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so a document holds just that row's fault and the error can't
        // come from an earlier one.
        json world = smallWorld();
        // Indexing by pointer creates what is absent: /accounts/0/favourites/0 makes a new array
        // holding 9, and /gifts/1 appends a second gift. Where the place exists, as with /secret,
        // the value is replaced.
        world[row.at] = row.value;
        const auto result = parseWorld(world.dump());
        EXPECT_FALSE(result.world) << row.name;
        // A match at position 0 only, so a message that names the path further in fails the row.
        EXPECT_EQ(result.error.rfind(row.error, 0), 0u) << row.name << ": " << result.error;
    }
    // Text that doesn't parse has no entry to name, so "(file)" takes the place of the path; here
    // the whole message is compared.
    EXPECT_EQ(parseWorld("{").error, "(file): not JSON");
}

TEST(SuiteTicket, OpensOnlyUnderItsSecret) {
    const Secret secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Ticket ticket;
    ticket.uin = 10001;
    ticket.sessionKey = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                         0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    ticket.issued = 1'700'000'000;
    const auto sealed = sealTicket(ticket, secret);
    ASSERT_FALSE(sealed.empty());
    // 255 is the largest length one byte can hold, so a field added to the ticket must keep the
    // sealed size within it.
    EXPECT_LE(sealed.size(), 255u) << "the client carries it behind a one-byte length";

    const auto opened = openTicket(sealed, secret);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->uin, ticket.uin);
    EXPECT_EQ(opened->sessionKey, ticket.sessionKey);
    EXPECT_EQ(opened->issued, ticket.issued);

    // One bit of the first byte differs, 1 becoming 0, which must be enough to refuse the ticket.
    Secret other = secret;
    other[0] ^= 1;
    EXPECT_FALSE(openTicket(sealed, other));
    auto tampered = sealed;
    // The secret is right this time and one bit of the last sealed byte is flipped, so the refusal
    // has to come from the sealed bytes themselves.
    tampered.back() ^= 0x40;
    EXPECT_FALSE(openTicket(tampered, secret));
    // The first 8 bytes alone: input that is too short must give an empty result like any other
    // bad ticket.
    EXPECT_FALSE(openTicket(std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + 8), secret));
}

TEST(SuiteTicket, JoinTokenOpensOnlyAsItsKindUnderItsSecret) {
    const Secret secret = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    JoinToken token;
    token.uin = 20001;
    token.room = 5001;
    token.subRoom = 5002;
    token.userType = 3;
    token.issued = 1'700'000'123;
    // Both kinds seal the same token under the same secret, so the kind is all that tells the two
    // rounds apart.
    for (const auto kind : {JoinTokenKind::RoomSignature, JoinTokenKind::LoginKey}) {
        const auto sealed = sealJoinToken(token, kind, secret);
        ASSERT_FALSE(sealed.empty());
        EXPECT_LE(sealed.size(), 255u);
        const auto opened = openJoinToken(sealed, kind, secret);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->uin, token.uin);
        EXPECT_EQ(opened->room, token.room);
        EXPECT_EQ(opened->subRoom, token.subRoom);
        EXPECT_EQ(opened->userType, token.userType);
        EXPECT_EQ(opened->issued, token.issued);

        const auto otherKind =
            kind == JoinTokenKind::RoomSignature ? JoinTokenKind::LoginKey : JoinTokenKind::RoomSignature;
        // The secret is the right one here, so only the kind can cause the refusal. If it were
        // dropped from the sealing, a room signature would pass as a login key.
        EXPECT_FALSE(openJoinToken(sealed, otherKind, secret));
        Secret other = secret;
        // The last byte this time, 6 becoming 7, where the ticket test changes the first; a secret
        // cut short at either end would show in one of them.
        other[15] ^= 1;
        EXPECT_FALSE(openJoinToken(sealed, kind, other));
        EXPECT_FALSE(openTicket(sealed, secret)) << "a join token is no ST";
    }
    // The opposite direction: a ticket sealed under the same secret must not open as a join token.
    // It is tried as a login key only.
    Ticket ticket;
    ticket.uin = 20001;
    EXPECT_FALSE(openJoinToken(sealTicket(ticket, secret), JoinTokenKind::LoginKey, secret))
        << "an ST is no join token";
}

}  // namespace
}  // namespace servers::worldtest
