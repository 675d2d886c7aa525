// The rules over what a role parsed, called directly: the login server's record rules over the
// tags a request carries (each sub-command the client sends with its records is accepted, and one
// without a record it must carry is refused by name), and the voice frames' size rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../src/RequestChecks.h"

namespace servers::checkstest {
namespace {

struct Row {
    const char* name;
    std::uint16_t subCmd;
    std::vector<std::uint16_t> tags;
    // The rule broken; null: none.
    const char* refused;
};

const std::vector<std::uint16_t> kFirstPasswordLogin{0x100, 0x107, 0x116, 0x142, 0x16e,
                                                     0x144, 0x145, 0x18,  0x141, 0x106};

std::vector<std::uint16_t> without(std::vector<std::uint16_t> tags, std::uint16_t tag) {
    std::erase(tags, tag);
    return tags;
}

TEST(LoginStrict, EachSubCommandCarriesItsRecords) {
    const char* const kPasswordRecords =
        "a password login carries 0x142, 0x16e, 0x144, 0x145, 0x18, 0x141 and 0x106";
    const Row rows[] = {
        {"first password login", 9, kFirstPasswordLogin, nullptr},
        {"password login after a picture demand",
         9,
         {0x104, 0x142, 0x16e, 0x144, 0x145, 0x18, 0x141, 0x106},
         nullptr},
        {"first password login without 0x107", 9, without(kFirstPasswordLogin, 0x107),
         "a first password login carries 0x100, 0x107 and 0x116, a later step 0x104"},
        {"password login without 0x144", 9, without(kFirstPasswordLogin, 0x144), kPasswordRecords},
        {"password login without the A1 block", 9, without(kFirstPasswordLogin, 0x106), kPasswordRecords},
        {"picture answer", 2, {0x104, 0x2, 0x8, 0x116}, nullptr},
        {"web verification answer", 2, {0x104, 0x193, 0x116}, nullptr},
        {"picture answer without the code",
         2,
         {0x104, 0x116},
         "a picture answer carries 0x104, 0x2 (or 0x193) and 0x116"},
        {"picture refresh", 3, {0x104, 0x8, 0x116}, nullptr},
        {"picture refresh without the session record",
         3,
         {0x8, 0x116},
         "a picture refresh carries 0x104 and 0x116"},
        {"name to uin", 4, {0x112, 0x116}, nullptr},
        {"name to uin without the name", 4, {0x116}, "a name to uin carries 0x112"},
        {"exchange by TGT", 10, {0x100, 0x10a, 0x116, 0x144}, nullptr},
        {"exchange by TGT without it",
         10,
         {0x100, 0x116, 0x144},
         "an exchange by TGT carries 0x10a and 0x144"},
        {"exchange by D2 without the D2",
         11,
         {0x10a, 0x144},
         "an exchange by D2 carries 0x10a, 0x143 and 0x144"},
        {"quick login", 13, {0x106, 0x144}, nullptr},
        {"quick login without the A1 block", 13, {0x144}, "a quick login carries 0x106 and 0x144"},
        {"exchange by the password block without 0x144",
         15,
         {0x106},
         "an exchange by the password block carries 0x106 and 0x144"},
    };
    for (const Row& row : rows) {
        const auto broken = checkLoginRequest(row.subCmd, row.tags);
        if (row.refused == nullptr) {
            EXPECT_FALSE(broken) << row.name << ": " << broken.value_or("");
        } else {
            EXPECT_EQ(broken.value_or("none"), row.refused) << row.name;
        }
    }
}

// The voice server cuts a plain frame's payload at its record's size and takes the rest as the
// extra, so no frame over the wire comes short; the size rule still keeps every other rule of the
// table from reading past a payload handed in short.
TEST(VoiceStrict, APlainPayloadHandedInShortIsRefusedByItsSize) {
    const std::vector<std::uint8_t> shortPayload{0, 0, 0x75, 0x32};
    const struct {
        const char* name;
        std::uint8_t subcmd;
        const char* refused;
    } rows[] = {
        {"voice", 49, "payload is 5 bytes"},
        {"end of speech", 20, "payload is 9 bytes"},
        {"retransmit request", 19, "payload is 13 bytes"},
    };
    for (const auto& row : rows) {
        const auto broken =
            checkVoiceFrame(VoiceFrameAsk{.version = 8006, .subcmd = row.subcmd, .payload = shortPayload});
        EXPECT_EQ(broken.value_or("none"), row.refused) << row.name;
    }
}

}  // namespace
}  // namespace servers::checkstest
