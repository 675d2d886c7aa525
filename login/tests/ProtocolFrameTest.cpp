/*
 * Checks the byte layout of login request frames and the way replies are taken apart, against hex
 * written out by hand. On the request side a 25-byte head is encoded first and then looked up
 * again inside whole frames. On the reply side three steps follow one another: the 16-byte head
 * gives the frame length, the enciphered rest is opened under one of two keys, and the plain text
 * is split into records. A refusal at any of these reply steps shows as an empty optional.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "login/PloginBytes.h"
#include "login/PloginTlvRecords.h"
#include "login/TeaCipher.h"
#include "login/protocol/PloginPkgHead.h"
#include "login/protocol/PloginReply.h"
#include "logintest/FixedRandom.h"
#include "support/FixedPlatform.h"
#include "testsupport/Hex.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::fromHex;

// The two keys differ in every byte, so a body enciphered under one cannot pass for a body under
// the other. The frame key also appears in clear at offset 30 of a request frame.
const std::array<std::uint8_t, 16> kShareKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<std::uint8_t, 16> kFrameKey = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                                0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Dereferences the result unchecked, so callers must pass input that tea_encrypt accepts. The
// cipher text is longer than the plain text: ten bytes are added and the sum is rounded up to a
// multiple of 8, so 4 bytes become 16 and 7 become 24.
Bytes encipher(const Bytes& plain, std::span<const std::uint8_t, 16> key) {
    testing::CountingRandom random;
    return *tea_encrypt(plain, key, random);
}

TEST(LoginFrame, TheEnginesClientHeadForUin10001) {
    auto head = PloginPkgHead::initWithVerWithEcdh(8001, 0x01000000, 1);
    head.setPkgCmd(kLoginCommand);
    head.setPkgUin(10001);
    Bytes out;
    EXPECT_EQ(head.encode(out), 0);
    // Numbers are big-endian: 1F 41 is 8001 and 27 11 at offset 8 is 10001. The frame test expects
    // the same 25 bytes at offset 3, so a change of layout has to be made in both places.
    EXPECT_EQ(out, fromHex("1F 41 08 10 00 00 00 00 27 11 03 07 00 00 00 00 01 01 00 00 00 00 00 00 00"));
    // The plain head differs only in its command version.
    auto plain = PloginPkgHead::initWithVer(8001, 0x01000000, 1);
    EXPECT_EQ(plain.cmdVer(), 0);
}

struct FrameRow {
    const char* name;
    std::uint8_t keyMode;
    std::size_t publicKeyLength;
    std::size_t plainLength;
    // The start byte followed by the big-endian frame length.
    const char* start;  // the first 3 bytes
};

TEST(LoginFrame, RequestFramesCarryTheirKeyBlockAndLength) {
    // The length is 51 fixed bytes plus public key plus cipher text. Without a key that gives 51 +
    // 16 = 67 = 0x43 for the mode 2 row and 51 + 24 = 75 = 0x4B for the mode 3 row.
    const std::vector<FrameRow> rows = {
        // 51 + 25 + 16: a mode-1 frame with a 4-byte body.
        {"mode 1 with the 25-byte key", kKeyModeEcdh, 25, 4, "02 00 5C"},
        {"mode 2 without a key", kKeyModeEcdhBack, 0, 4, "02 00 43"},
        {"mode 3, body of 7 bytes (17 + 7 pad)", kKeyModePlain, 0, 7, "02 00 4B"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto head = PloginPkgHead::initWithVerWithEcdh(8001, 0x01000000, 1);
        head.setPkgCmd(kLoginCommand);
        head.setPkgUin(10001);
        const Bytes publicKey(row.publicKeyLength, 0x03);
        const Bytes body = encipher(Bytes(row.plainLength, 0), kShareKey);
        const Bytes frame = buildRequestFrame(head, row.keyMode, kFrameKey, publicKey, body);
        const Bytes startBytes = fromHex(row.start);
        // Must stop the test on a mismatch, because the checks below read at fixed offsets and
        // would run past a frame that is too short.
        ASSERT_EQ(frame.size(), (std::size_t{startBytes[1]} << 8 | startBytes[2]));
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), startBytes);
        EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 28),
                  fromHex("1F 41 08 10 00 00 00 00 27 11 03 07 00 00 00 00 01 01 00 00 00 00 00 00 00"));
        EXPECT_EQ(frame[28], 0x01);
        EXPECT_EQ(frame[29], row.keyMode);
        EXPECT_EQ(Bytes(frame.begin() + 30, frame.begin() + 46), Bytes(kFrameKey.begin(), kFrameKey.end()));
        EXPECT_EQ(frame[46], 0x01);
        EXPECT_EQ(frame[47], 0x02);
        EXPECT_EQ(frame[48], 0x00);
        // The key length takes two bytes, high byte first. With 0 or 25 bytes of key the high byte
        // at offset 48 stays zero.
        EXPECT_EQ(frame[49], row.publicKeyLength);
        EXPECT_EQ(
            Bytes(frame.begin() + 50, frame.begin() + 50 + static_cast<std::ptrdiff_t>(row.publicKeyLength)),
            publicKey);
        // The cipher text lies between the public key and this end byte. Its content is not
        // compared here; its size is covered by the length check.
        EXPECT_EQ(frame.back(), 0x03);
    }
}

// Builds 1 + 2 + 13 = 16 bytes. The length is written as given and need not match the bytes that
// follow, which lets a test claim a body without supplying one.
Bytes replyHead(std::uint16_t length) {
    Bytes head = {0x02};
    put_u16(head, length);
    put_bytes(head, fromHex("1F 41 08 10 00 00 00 00 27 11 00 00 00"));
    return head;
}

TEST(LoginFrame, ReplyHeadsBelowTheirOwnSizeAreRefused) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::optional<std::uint16_t> length;
    };
    Bytes wrongStart = replyHead(40);
    wrongStart[0] = 0x05;
    Bytes fifteen = replyHead(40);
    fifteen.resize(15);
    // The smallest accepted length is 17, a 16-byte head plus the end byte. The row with length 40
    // also holds just 16 bytes, so reading the head does not require the body to be there yet.
    const std::vector<Row> rows = {
        {"a full head", replyHead(40), 40},
        {"the smallest frame", replyHead(17), 17},
        {"a length that cannot hold head and end byte", replyHead(16), std::nullopt},
        {"a wrong start byte", wrongStart, std::nullopt},
        {"fifteen bytes", fifteen, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PloginPkgHead head;
        EXPECT_EQ(readReplyHead(row.bytes, head), row.length);
        if (row.length) {
            EXPECT_EQ(head.server().dwUin, 10001u);
            EXPECT_EQ(head.server().wCommand, kLoginCommand);
        }
    }
}

TEST(LoginFrame, ReplyBodiesOpenUnderTheShareKeyThenTheFrameKey) {
    const Bytes plain = fromHex("00 09 02 00 00");
    struct Row {
        const char* name;
        Bytes rest;
        int keyUsed;  // 0: refused
    };
    // Each body is cipher text plus the end byte 0x03, which is not part of what gets deciphered.
    Bytes underShare = encipher(plain, kShareKey);
    underShare.push_back(0x03);
    Bytes underFrame = encipher(plain, kFrameKey);
    underFrame.push_back(0x03);
    Bytes noEnd = underShare;
    noEnd.back() = 0x00;
    const std::array<std::uint8_t, 16> otherKey{};
    Bytes underOther = encipher(plain, otherKey);
    underOther.push_back(0x03);
    // A plain text one byte larger than the cipher area.
    Bytes tooLarge = encipher(Bytes(kTeaCipherArea + 1, 0), kShareKey);
    tooLarge.push_back(0x03);
    const std::vector<Row> rows = {
        {"share key", underShare, 1},   {"frame key", underFrame, 2},
        {"no end byte", noEnd, 0},      {"end byte alone", Bytes{0x03}, 0},
        {"neither key", underOther, 0}, {"over the cipher area", tooLarge, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Receives 1 when the share key opened the body and 2 when the frame key did. It is
        // compared for accepted bodies alone.
        int keyUsed = 0;
        const auto result = decipherReplyBody(row.rest, kShareKey, kFrameKey, &keyUsed);
        EXPECT_EQ(result.has_value(), row.keyUsed != 0);
        if (result) {
            EXPECT_EQ(*result, plain);
            EXPECT_EQ(keyUsed, row.keyUsed);
        }
    }
}

TEST(LoginFrame, ReplyListsDecodeWithTheirContainersOrNotAtAll) {
    testing::FixedPlatformInfo platform;
    testing::FixedWording wording;
    const PloginTlvFactory factory(platform, wording);
    const std::array<std::uint8_t, 16> a1Key = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const Bytes inner119 = fromHex("0002 010A 0002 AAAA 0186 0002 0001");
    // The inner list of 14 bytes becomes 24 bytes of cipher text, so the record's length field has
    // to be taken from the sealed size.
    Bytes sealed = encipher(inner119, a1Key);
    Bytes with119 = fromHex("0009 00 0001 0119");
    put_u16(with119, static_cast<std::uint16_t>(sealed.size()));
    put_bytes(with119, sealed);

    struct Row {
        const char* name;
        Bytes plain;
        // Tags staged, in order, with their container; empty optional for a refused reply.
        std::optional<std::vector<std::pair<std::uint16_t, std::uint16_t>>> staged;
    };
    // A plain reply is a two-byte sub-command, a one-byte code, a two-byte record count and the
    // records. Container 0 marks a record of the outer list. An opened 0x161 or 0x119 is not
    // staged itself; its inner records stand in its place. One bad record refuses the whole reply,
    // even after a good one, as with 0x0105, which claims 9 bytes where 1 is left.
    const std::vector<Row> rows = {
        {"no records, the code still read", fromHex("0009 07 0000"),
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{}},
        {"an unknown tag is kept, bytes after the list ignored", fromHex("0009 00 0001 7777 0002 ABCD FFFF"),
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x7777, 0}}},
        {"0x161 opens in place", fromHex("0009 B4 0001 0161 0008 0001 0172 0002 BEEF"),
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x172, 0x161}}},
        {"0x119 opens under the A1 key", with119,
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x10a, 0x119}, {0x186, 0x119}}},
        {"a length beyond the list", fromHex("0009 00 0002 0104 0001 AA 0105 0009 00"), std::nullopt},
        {"0x183 shorter than a uin", fromHex("0009 00 0001 0183 0004 00000001"), std::nullopt},
        {"0x183 with its uin", fromHex("0009 00 0001 0183 0008 0000000000002711"),
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x183, 0}}},
        {"no reply code", fromHex("0009"), std::nullopt},
        {"no count", fromHex("0009 00"), std::nullopt},
        {"an inner list that lies about its count", fromHex("0009 B4 0001 0161 0002 0003"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = decodeReplyBody(row.plain, a1Key, factory);
        // Ends the test on a mismatch, since row.staged is dereferenced below for each reply that
        // decoded.
        ASSERT_EQ(reply.has_value(), row.staged.has_value());
        if (!reply) {
            continue;
        }
        EXPECT_EQ(reply->subCmd, 9);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> staged;
        for (const auto& record : reply->records) {
            staged.emplace_back(record.record->wTlvT(), record.container);
        }
        EXPECT_EQ(staged, *row.staged);
    }
    // 0x119 cannot open without the A1 key.
    EXPECT_FALSE(decodeReplyBody(with119, {}, factory).has_value());
}

}  // namespace
}  // namespace login
