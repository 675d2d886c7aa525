/*
 * Checks the packet reader (fmt_dec_*) and writer (fmt_enc_*) of format/Format.h against bytes
 * spelled out by hand, and then against each other. Reading goes through an FmtDecState:
 * fmt_dec_head fills it once, then fmt_dec_frame is called until its result is not 0. Writing goes
 * through an FmtEncState in the order head, frames, close, and WritePacket wraps that order for
 * the tests. The tables of rows fix the exact bytes and result codes. The random and mutation
 * tests then cover field combinations and damaged packets that no row lists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/Format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "05 44 C9" -> bytes.
Bytes Hex(const std::string& text) {
    // A space only separates pairs and may be left out. Text that does not start a hex number
    // makes std::stoul throw, so a mistyped row fails its test instead of giving other bytes.
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Frames of one repeated byte: the value tells two frames apart in a failure message, the count
// drives the length prefix.
Bytes Fill(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

// Joins prefixes written as hex with generated payloads, so that a 300-byte frame need not be
// typed out.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The head a row expects. The defaults are what the reader reports for fields a packet leaves out,
// so a row names only what differs. Version 3 departs from them: without the field its uid reads
// as 0xFFFFFFFF and its field16 as -1, which is why the v3 rows spell both out.
struct Head {
    int version = 0;
    int type = 0;
    int options = 0;
    std::uint32_t uid = 0;
    std::uint32_t seq = 0;
    int channels = 1;
    int rateIdx = 0;
    int codecType = 0;
    int extra = 1;
    std::uint32_t cmd = 0;
    // Signed: the bytes FF FE of a v3 packet are expected as -2. Packets of other versions leave
    // it at 0.
    int field16 = 0;
    // Filled for version 2 only, from the low nibble of the first byte and the high nibble of the
    // second: 0A B2 gives 0xA and 0xB. Version 4 keeps its options in the same two places, and
    // there both nibbles are expected to stay 0.
    int nibble0 = 0;
    int nibble1 = 0;
    // This and eos have no field in the state; they are compared with the answers of fmt_is_media
    // and fmt_is_eos. Type 1 alone does not decide them: with cmd 1 the packet is end of speech
    // and not media, with cmd 2 it is media.
    bool media = true;
    bool eos = false;
};

// One packet with all that reading it must give, from the head to the calls made after the last
// frame.
struct ReadRow {
    const char* name;
    Bytes packet;
    Head head;
    std::vector<Bytes> frames;  // handed out in this order with result 0
    std::vector<int> tail;      // the results of the calls after the frames, with no frame
};

// Uses EXPECT, not ASSERT, so one run shows all fields that differ, which helps to see whether a
// single field or the position of all later ones is off.
void ExpectHead(const FmtDecState& s, const Head& h) {
    EXPECT_EQ(s.cVersion, h.version);
    EXPECT_EQ(s.cType, h.type);
    EXPECT_EQ(s.cOptions, h.options);
    EXPECT_EQ(s.nUid, h.uid);
    EXPECT_EQ(s.nSeq, h.seq);
    EXPECT_EQ(s.cChannels, h.channels);
    EXPECT_EQ(s.cRateIdx, h.rateIdx);
    EXPECT_EQ(s.cCodecType, h.codecType);
    EXPECT_EQ(s.cExtra, h.extra);
    EXPECT_EQ(s.nCmd, h.cmd);
    EXPECT_EQ(s.wField16, h.field16);
    EXPECT_EQ(s.cNibble0, h.nibble0);
    EXPECT_EQ(s.cNibble1, h.nibble1);
    EXPECT_EQ(fmt_is_media(s), h.media);
    EXPECT_EQ(fmt_is_eos(s), h.eos);
}

TEST(FmtRead, KnownPackets) {
    // The payload of an end of speech packet: the 32-bit command word 1, high byte first. Versions
    // 2 to 4 also hand it out as a frame, while version 0 gives no frame at all.
    const Bytes eos = Hex("00 00 00 01");
    // Version 4 packs its options into two nibbles: 0x54 becomes the 5 in 05 and the first 4 in
    // 44, whose last 4 is the version. In the first row C9 is binary 1 100 1001: stereo, rate
    // index 4, codec type 9. Then come 00 2A for sequence 42 and 03 as the frame length. In the v1
    // command rows the 32-bit length also counts the command word: 0F is 4 + (4 + 2) + (4 + 1) =
    // 15.
    const ReadRow rows[] = {
        {"v4 options 0x54, stereo 24 kHz codec type 9",
         Hex("05 44 C9 00 2A 03 AA BB CC"),
         {.version = 4, .options = 0x54, .seq = 42, .channels = 2, .rateIdx = 4, .codecType = 9},
         {Hex("AA BB CC")},
         {1}},
        {"v4 mono 16 kHz codec type 5 with a 3-byte frame",
         Hex("05 44 25 00 07 03 AA BB CC"),
         {.version = 4, .options = 0x54, .seq = 7, .rateIdx = 2, .codecType = 5},
         {Hex("AA BB CC")},
         {1}},
        {"v4 two frames ending at the packet end",
         Hex("05 44 25 03 E8 02 11 22 01 33"),
         {.version = 4, .options = 0x54, .seq = 1000, .rateIdx = 2, .codecType = 5},
         {Hex("11 22"), Hex("33")},
         {1}},
        {"v4 codec type 15 has no rate and one channel",
         Hex("00 44 0F 99"),
         {.version = 4, .options = 0x04, .codecType = 15},
         {Hex("99")},
         {1}},
        {"v4 every field, 32-bit sequence",
         Hex("0D E4 A0 00 00 00 01 00 01 00 00 07 01 55"),
         {.version = 4, .options = 0xDE, .uid = 1, .seq = 65536, .channels = 2, .rateIdx = 2, .extra = 7},
         {Hex("55")},
         {1}},
        {"v4 end of speech",
         Hex("1C 04 00 00 30 39 04 00 00 00 01"),
         {.version = 4, .type = 1, .options = 0xC0, .uid = 12345, .cmd = 1, .media = false, .eos = true},
         {eos},
         {1}},
        {"v3 end of speech for uid 7",
         Hex("10 03 41 00 00 00 07 04 00 00 00 01 00"),
         {.version = 3,
          .type = 1,
          .options = 0x41,
          .uid = 7,
          .cmd = 1,
          .field16 = -1,
          .media = false,
          .eos = true},
         {eos},
         {1}},
        {"v3 two extension bytes skip 4 + 4 bytes",
         Hex("00 03 C1 81 01 00 00 00 09 E0 E1 E2 E3 E4 E5 E6 E7 02 AA BB 00"),
         {.version = 3, .options = 0xC1, .uid = 9, .field16 = -1},
         {Hex("AA BB")},
         {1}},
        {"v3 every field, 0x08 before 0x40",
         Hex("00 03 7E 09 92 FF FE 00 00 01 00 00 03 AB CD EE 00 00"),
         {.version = 3,
          .options = 0x7E,
          .uid = 0xFFFFFFFF,
          .seq = 256,
          .channels = 2,
          .rateIdx = 1,
          .codecType = 2,
          .extra = 9,
          .field16 = -2},
         {Hex("AB CD EE")},
         {1}},
        {"v3 class 2 is read like audio",
         Hex("20 03 00 5A"),
         {.version = 3, .type = 2, .uid = 0xFFFFFFFF, .field16 = -1, .media = false},
         {Hex("5A")},
         {1}},
        {"v2 every field and its nibbles",
         Hex("0A B2 96 00 00 00 2A 00 10 F7 05 01 02"),
         {.version = 2,
          .options = 0x96,
          .uid = 42,
          .seq = 16,
          .channels = 2,
          .rateIdx = 7,
          .codecType = 7,
          .extra = 5,
          .nibble0 = 0xA,
          .nibble1 = 0xB},
         {Hex("01 02")},
         {1}},
        {"v2 end of speech with 8-bit prefix",
         Hex("10 02 40 04 00 00 00 01"),
         {.version = 2, .type = 1, .options = 0x40, .cmd = 1, .media = false, .eos = true},
         {eos},
         {1}},
        {"v1 audio with time stamp 32000",
         Hex("00 01 00 00 00 05 00 00 7D 00 DE AD"),
         {.version = 1, .options = 0x9E, .uid = 5, .seq = 32000},
         {Hex("DE AD")},
         {1}},
        {"v1 command with two sub-frames",
         Hex("10 01 00 00 00 05 00 00 00 64 00 00 00 0F 00 00 00 02 00 00 00 02 AA BB 00 00 00 01 CC"),
         {.version = 1, .type = 1, .options = 0x9E, .uid = 5, .seq = 100, .cmd = 2},
         {Hex("AA BB"), Hex("CC")},
         {1}},
        {"v1 sub-frames then 2 trailing bytes",
         Hex("10 01 00 00 00 05 00 00 00 64 00 00 00 11 00 00 00 02 00 00 00 02 AA BB 00 00 00 01 CC 00 00"),
         {.version = 1, .type = 1, .options = 0x9E, .uid = 5, .seq = 100, .cmd = 2},
         {Hex("AA BB"), Hex("CC")},
         {-4, -4}},
        {"v1 sub-frame longer than the rest",
         Hex("10 01 00 00 00 05 00 00 00 64 00 00 00 0A 00 00 00 02 00 00 00 09 AA BB"),
         {.version = 1, .type = 1, .options = 0x9E, .uid = 5, .seq = 100, .cmd = 2},
         {},
         {0, -4}},
        {"v1 sub-frame length with bit 31 ends the frames",
         Hex("10 01 00 00 00 05 00 00 00 64 00 00 00 0A 00 00 00 02 80 00 00 01 AA BB"),
         {.version = 1, .type = 1, .options = 0x9E, .uid = 5, .seq = 100, .cmd = 2},
         {},
         {1}},
        {"v0 audio",
         Hex("00 00 00 07 00 00 00 10 AB"),
         {.version = 0, .options = 0x9E, .uid = 7, .seq = 16},
         {Hex("AB")},
         {1}},
        {"v0 end of speech has no frames",
         Hex("10 00 00 07 00 00 00 00 00 00 00 04 00 00 00 01"),
         {.version = 0, .type = 1, .options = 0x9E, .uid = 7, .cmd = 1, .media = false, .eos = true},
         {},
         {-1}},
        {"v4 prefix larger than what is left",
         Hex("04 04 05 AA BB"),
         {.version = 4, .options = 0x40},
         {},
         {-2, 1}},
        {"v4 16-bit prefix cut off", Hex("06 04 01"), {.version = 4, .options = 0x60}, {}, {-2, 1}},
        {"v4 head without frames",
         Hex("00 44 25"),
         {.version = 4, .options = 0x04, .rateIdx = 2, .codecType = 5},
         {},
         {1}},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        FmtDecState state;
        // A head that fails leaves nothing worth comparing, so the test ends here; the trace names
        // the row.
        ASSERT_EQ(fmt_dec_head(row.packet, state), 0);
        ExpectHead(state, row.head);
        // Shared by both loops on purpose: after the last frame it still points at that frame, so
        // the empty() check below shows that the reader clears it when it has no frame to give.
        std::span<const std::uint8_t> frame;
        for (const Bytes& expected : row.frames) {
            ASSERT_EQ(fmt_dec_frame(state, frame), 0);
            EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);
        }
        // The tail differs by kind of ending. 1 is the regular end and -4 repeats, but a v4 prefix
        // that is too large gives -2 once and then 1, and a v1 sub-frame that is too long gives 0
        // with an empty frame before -4. A caller must therefore not take result 0 as proof of a
        // non-empty frame.
        for (int expected : row.tail) {
            EXPECT_EQ(fmt_dec_frame(state, frame), expected);
            EXPECT_TRUE(frame.empty());
        }
    }
}

// A head that was refused must not be forgotten: fmt_dec_frame on the same state has to answer
// with the head's own result, so a caller that ignores the first result still gets no frame.
TEST(FmtRead, BadHeadsGiveStickyResults) {
    struct Row {
        const char* name;
        Bytes packet;
        int result;
    };
    // The rows group by result. -2 stands for a packet too short for the fields it announces, or a
    // class its version does not take; -3 for a version above 4; -4 for a command whose length or
    // prefix cannot hold the 4-byte command word or runs past the packet. For instance 00 03 03
    // announces a uid and a sequence, 8 bytes, but only 6 follow.
    const Row rows[] = {
        {"empty", {}, -2},
        {"1 byte", Hex("04"), -2},
        {"2 bytes v0", Hex("00 00"), -2},
        {"2 bytes v1", Hex("00 01"), -2},
        {"2 bytes v2", Hex("00 02"), -2},
        {"2 bytes v3", Hex("00 03"), -2},
        {"2 bytes v4", Hex("00 04"), -2},
        {"version 5", Hex("00 05 00"), -3},
        {"version 15", Hex("00 FF 00 00 00 00 00 00 00 00"), -3},
        {"v0 head cut", Hex("00 00 00 07 00 00 00"), -2},
        {"v0 class 2", Hex("20 00 00 07 00 00 00 10 AB"), -2},
        {"v0 command without its length", Hex("10 00 00 07 00 00 00 00 00 00 00 04 00 00 00"), -4},
        {"v0 command length 3", Hex("10 00 00 07 00 00 00 00 00 00 00 03 00 00 00 01"), -4},
        {"v0 command length beyond the packet", Hex("10 00 00 07 00 00 00 00 00 00 00 05 00 00 00 01"), -4},
        {"v1 head cut", Hex("00 01 00 00 00 05 00 00 7D"), -2},
        {"v1 command length beyond the packet", Hex("10 01 00 00 00 05 00 00 00 64 FF FF FF FF 00 00 00 02"),
         -4},
        {"v2 announced uid cut", Hex("00 02 80 00 00 00"), -2},
        {"v2 class 3", Hex("30 02 00 01"), -2},
        {"v2 command prefix cut", Hex("10 02 60 00"), -4},
        {"v4 announced 32-bit sequence cut", Hex("01 84 00 00 00"), -2},
        {"v4 class 3", Hex("30 04 AA"), -2},
        {"v4 command length 3", Hex("14 04 03 00 00 01"), -4},
        {"v4 command prefix beyond the packet", Hex("14 04 09 00 00 00 01"), -4},
        {"v4 command without prefix shorter than a word", Hex("10 04 00 00 01"), -4},
        {"v3 announced fields cut", Hex("00 03 03 00 00 00 01 00 00"), -2},
        {"v3 extension byte missing", Hex("00 03 80"), -2},
        {"v3 extension fields cut", Hex("00 03 80 01 00 00"), -2},
        {"v3 class 4", Hex("40 03 00 01"), -2},
        {"v3 command prefix zero", Hex("10 03 40 00"), -4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FmtDecState state;
        EXPECT_EQ(fmt_dec_head(row.packet, state), row.result);
        std::span<const std::uint8_t> frame;
        EXPECT_EQ(fmt_dec_frame(state, frame), row.result);
        // The second call shows that the first one did not use up the error.
        EXPECT_EQ(fmt_dec_frame(state, frame), row.result);
        EXPECT_TRUE(frame.empty());
    }
}

TEST(FmtTables, RatesCodecsAndTimeStamps) {
    // Indexes 1, 3 and 5 have no rate and give 0.
    const std::int32_t rates[] = {8000, 0, 16000, 0, 24000, 0, 32000, 48000};
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fmt_rate_from_index(i), rates[i]) << i;
        EXPECT_EQ(fmt_rate_from_index(i + 8), rates[i]) << "only the low 3 bits count";
    }
    // Only 12 of the 16 values are written; the language sets the rest to 0, which is the expected
    // answer for types 12 to 15. Type 4 breaks the rising order with 4097, so the id cannot be
    // computed as 4098 plus the type.
    const std::int32_t ids[16] = {4098, 4099, 4100, 4101, 4097, 4102, 4103, 4104, 4105, 4106, 4107, 4108};
    for (std::uint32_t type = 0; type < 16; ++type) {
        EXPECT_EQ(fmt_codec_id_from_type(type), ids[type]) << type;
        // Four types share id 0, so only the others can be mapped back to a single type.
        if (ids[type] != 0) {
            EXPECT_EQ(fmt_codec_type_from_id(ids[type]), static_cast<int>(type));
        }
    }
    EXPECT_EQ(fmt_codec_type_from_id(4096), -1);
    EXPECT_EQ(fmt_default_extra(15, 9), 1);

    struct Row {
        const char* name;
        int version;
        int rateIdx;
        std::uint32_t t;
        std::int64_t expected;
    };
    // Versions 0 to 3 count samples, so the expected value is t * 10,000,000 / rate: 320 samples
    // at 16 kHz are 20 ms, or 200000 units of 100 ns. Version 4 passes its number through whatever
    // the rate. At 8 kHz the factor is 1250, and the largest 32-bit t times 1250 needs 64 bits,
    // hence the ll suffix.
    const Row rows[] = {
        {"v4 keeps frame numbers", 4, 7, 1234, 1234},
        {"8 kHz", 1, 0, 32000, 40000000},
        {"16 kHz", 3, 2, 320, 200000},
        {"24 kHz", 2, 4, 480, 200000},
        {"32 kHz", 3, 6, 640, 200000},
        {"48 kHz", 3, 7, 960, 200000},
        {"a 0 Hz index counts as 8 kHz", 3, 5, 160, 200000},
        {"no 32-bit overflow", 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFll * 1250},
    };
    for (const Row& row : rows) {
        // No packet is parsed here; version and rate index are set by hand, and the other fields
        // keep their defaults.
        FmtDecState state;
        state.cVersion = static_cast<std::uint8_t>(row.version);
        state.cRateIdx = static_cast<std::uint8_t>(row.rateIdx);
        EXPECT_EQ(fmt_ts_to_100ns(state, row.t), row.expected) << row.name;
    }
}

// A description and its frames, with the exact packet the writer must produce, terminator included
// where there is one.
struct WriteRow {
    const char* name;
    int version;
    FmtInfo info;
    std::vector<Bytes> frames;
    Bytes expected;
};

// Returns the finished packet and passes the result of close through closeResult, which must not
// be null. The checks inside are EXPECT because the ASSERT macros return without a value and would
// not compile here. Any version other than 3 is written as version 4.
Bytes WritePacket(int version, const FmtInfo& info, const std::vector<Bytes>& frames, int* closeResult) {
    std::size_t total = 0;
    for (const Bytes& f : frames) {
        total += f.size();
    }
    const int n = static_cast<int>(frames.size());
    // The size is an upper bound worked out from the frame count and the sum of their lengths, so
    // the total has to be known before the head is written.
    Bytes buffer(version == 3 ? fmt_enc_size_v3(info, n, total) : fmt_enc_size_v4(info, n, total));
    FmtEncState state;
    std::size_t length = 0;
    if (version == 3) {
        EXPECT_EQ(fmt_enc_head_v3(info, buffer, state), 0);
        for (const Bytes& f : frames) {
            EXPECT_EQ(fmt_enc_frame_v3(state, f), 0);
        }
        *closeResult = fmt_enc_close_v3(state, length);
    } else {
        EXPECT_EQ(fmt_enc_head_v4(info, buffer, state), 0);
        for (const Bytes& f : frames) {
            EXPECT_EQ(fmt_enc_frame_v4(state, f), 0);
        }
        *closeResult = fmt_enc_close_v4(state, length);
    }
    // Cuts off the part of the bound that was not used. This has to wait for close, which sets
    // length.
    buffer.resize(length);
    return buffer;
}

TEST(FmtWrite, KnownPackets) {
    // 300 does not fit in one byte, so its row needs 16-bit prefixes: 01 2C.
    const Bytes f300 = Fill(300, 0x5A);
    const Bytes a45 = Fill(45, 0x11);
    const Bytes b45 = Fill(45, 0x22);
    // Version 3 ends a prefixed packet with a zero prefix as wide as the others, 00 00 in its row
    // with 16-bit prefixes, while version 4 simply stops after the last frame. Sequence 0x12345678
    // without option 0x08 leaves only 56 78 in a v4 packet. In the v3 row with 0x7F the fields
    // follow the options as extra 09, codec 82, field16 FF FE, sequence, then uid.
    const WriteRow rows[] = {
        {"v4 options 0x54, stereo 24 kHz codec type 9",
         4,
         {.cOptions = 0x54, .nSeq = 42, .cChannels = 2, .cRateIdx = 4, .cCodecType = 9},
         {Hex("AA BB CC")},
         Hex("05 44 C9 00 2A 03 AA BB CC")},
        {"v4 two 45-byte frames at 16 kHz mono Opus",
         4,
         {.cOptions = 0x54, .nSeq = 0, .cChannels = 1, .cRateIdx = 2, .cCodecType = 5},
         {a45, b45},
         Cat({Hex("05 44 25 00 00 2D"), a45, Hex("2D"), b45})},
        {"v4 options 0x74, 48 kHz stereo AAC+, frames of 300 and 2 bytes",
         4,
         {.cOptions = 0x74, .nSeq = 5, .cChannels = 2, .cRateIdx = 7, .cCodecType = 9},
         {f300, Hex("01 02")},
         Cat({Hex("07 44 F9 00 05 01 2C"), f300, Hex("00 02 01 02")})},
        {"v4 every field, 32-bit sequence",
         4,
         {.cOptions = 0xDE,
          .nUid = 1,
          .nSeq = 65536,
          .cChannels = 2,
          .cRateIdx = 2,
          .cCodecType = 0,
          .cExtra = 7},
         {Hex("55")},
         Hex("0D E4 A0 00 00 00 01 00 01 00 00 07 01 55")},
        {"v4 16-bit sequence keeps the low bits",
         4,
         {.cOptions = 0x10, .nSeq = 0x12345678},
         {Hex("01")},
         Hex("01 04 56 78 01")},
        {"v3 every field, 16-bit prefixes and terminator",
         3,
         {.cOptions = 0x7F,
          .nUid = 3,
          .nSeq = 256,
          .cChannels = 2,
          .cCodecType = 2,
          .cExtra = 9,
          .wField16 = -2},
         {Hex("AB CD EE")},
         Hex("00 03 7F 09 82 FF FE 00 00 01 00 00 00 00 03 00 03 AB CD EE 00 00")},
        {"v3 without prefixes writes one frame and no terminator",
         3,
         {.cOptions = 0x00},
         {Hex("0A 0B")},
         Hex("00 03 00 0A 0B")},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A value the tests expect from no writer call, so a result that was never stored cannot
        // pass for success.
        int closeResult = -99;
        EXPECT_EQ(WritePacket(row.version, row.info, row.frames, &closeResult), row.expected);
        EXPECT_EQ(closeResult, 0);
    }
}

// End of speech is written by one call, without head, frame and close. The bytes match what the
// reader's end of speech rows take in.
TEST(FmtWrite, EndOfSpeechPackets) {
    struct Row {
        const char* name;
        int version;
        FmtInfo info;
        Bytes expected;
    };
    // Options 0xC7 come out as 0xC0: only uid and prefix remain, seen as the C in 1C. The codec,
    // extra and sequence fields have no place in this packet, so their bits must go too, or a
    // reader would look for bytes that are not there.
    const Row rows[] = {
        {"v3 for uid 7", 3, {.cOptions = 0x41, .nUid = 7}, Hex("10 03 41 00 00 00 07 04 00 00 00 01 00")},
        {"v4 for the own uid",
         4,
         {.cOptions = 0xC0, .nUid = 0x01020304},
         Hex("1C 04 01 02 03 04 04 00 00 00 01")},
        {"v4 drops codec, extra and reserved options",
         4,
         {.cOptions = 0xC7, .nUid = 0x01020304, .cChannels = 2, .cRateIdx = 7, .cCodecType = 9, .cExtra = 1},
         Hex("1C 04 01 02 03 04 04 00 00 00 01")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Larger than needed and filled with 0xEE, so a length that counts too many bytes shows up
        // as EE at the end of the comparison.
        Bytes buffer(32, 0xEE);
        std::size_t length = 0;
        const int result = row.version == 3 ? fmt_enc_eos_v3(row.info, buffer, length)
                                            : fmt_enc_eos_v4(row.info, buffer, length);
        EXPECT_EQ(result, 0);
        buffer.resize(length);
        EXPECT_EQ(buffer, row.expected);
    }
    // 3 head bytes, 4 for the uid, 1 prefix, 4 for the command word and 1 terminator.
    EXPECT_EQ(fmt_enc_eos_size({.cOptions = 0x41}), 13u);
}

// Fixes the exact bounds, not just that they are large enough, because callers allocate from them
// before they write.
TEST(FmtWrite, SizesAreUpperBounds) {
    struct Row {
        const char* name;
        int version;
        std::uint8_t options;
        int frames;
        std::size_t payload;
        std::size_t expected;
    };
    // Head, payload and one prefix more than there are frames, plus a spare byte in version 4.
    // First row: 2 + 1 codec + 2 sequence = 5, plus 90, plus 3 prefixes, plus 1 gives 99. The v3
    // row with 0x77 is 3 + 1 + 1 + 2 + 4 + 4 = 15, plus 4, plus 2 gives 21. Several frames without
    // a prefix option are still counted with prefixes.
    const Row rows[] = {
        {"v4 8-bit prefixes count a terminator and one spare byte", 4, 0x54, 2, 90, 99},
        {"v4 16-bit prefixes", 4, 0x74, 2, 302, 314},
        {"v4 no prefixes but several frames count 8-bit ones", 4, 0x14, 2, 10, 19},
        {"v4 no prefixes with 0x20 count 16-bit ones", 4, 0x34, 2, 600, 612},
        {"v4 one frame without prefixes", 4, 0x00, 1, 1000, 1003},
        {"v4 no frames count as one", 4, 0x54, 0, 0, 8},
        {"v3 0x08 wins over 0x40", 3, 0x48, 1, 400, 407},
        {"v3 no prefixes but several frames count 16-bit ones", 3, 0x00, 3, 900, 911},
        {"v3 every field", 3, 0x77, 1, 4, 21},
    };
    for (const Row& row : rows) {
        const FmtInfo info{.cOptions = row.options};
        const std::size_t size = row.version == 3 ? fmt_enc_size_v3(info, row.frames, row.payload)
                                                  : fmt_enc_size_v4(info, row.frames, row.payload);
        EXPECT_EQ(size, row.expected) << row.name;
    }
}

// A refused frame is remembered in the state until close, so a caller that checks only the result
// of close still learns that the packet is incomplete.
TEST(FmtWrite, RefusalsAreSticky) {
    const Bytes frame = Hex("01 02 03");
    {
        SCOPED_TRACE("a frame that does not fit spoils the packet even when later ones fit");
        const FmtInfo info{.cOptions = 0x40};
        // The head takes 2 of the 8 bytes. A 6-byte frame with its prefix needs 7 and is refused,
        // the 3-byte one needs 4 and fits, which leaves length at 6. Length is thus set even when
        // close fails and says nothing about success.
        Bytes buffer(8);
        FmtEncState state;
        fmt_enc_head_v4(info, buffer, state);
        EXPECT_EQ(fmt_enc_frame_v4(state, Fill(6, 1)), -1);
        EXPECT_EQ(fmt_enc_frame_v4(state, frame), 0);
        std::size_t length = 0;
        EXPECT_EQ(fmt_enc_close_v4(state, length), -1);
        EXPECT_EQ(length, 6u);
    }
    {
        SCOPED_TRACE("v4 close needs room for one prefix although it writes none");
        const FmtInfo info{.cOptions = 0x60};
        // The bound is 2 + 2 * 2 + 1 = 7, so the buffer has 8 bytes; a 16-bit prefix would need 2
        // where 1 is left.
        Bytes buffer(fmt_enc_size_v4(info, 1, 0) + 1);  // head 2, frame 5, 1 byte left
        FmtEncState state;
        fmt_enc_head_v4(info, buffer, state);
        EXPECT_EQ(fmt_enc_frame_v4(state, frame), 0);
        std::size_t length = 0;
        EXPECT_EQ(fmt_enc_close_v4(state, length), -1);
        EXPECT_EQ(length, 7u);
    }
    {
        SCOPED_TRACE("v3 close without room for the terminator");
        const FmtInfo info{.cOptions = 0x40};
        // Exactly 3 for the head, 1 for the prefix and 3 for the frame, so the frame itself
        // succeeds and only the terminator byte is missing.
        Bytes buffer(7);
        FmtEncState state;
        fmt_enc_head_v3(info, buffer, state);
        EXPECT_EQ(fmt_enc_frame_v3(state, frame), 0);
        std::size_t length = 0;
        EXPECT_EQ(fmt_enc_close_v3(state, length), -1);
    }
    struct Row {
        const char* name;
        int version;
        std::uint8_t options;
        std::size_t frameLength;
        int result;
    };
    // The limits are those of the prefix: 255 bytes for one byte, 65535 for two. A frame of length
    // 0 would write the prefix 0, which ends the packet for a reader, so it is refused; without
    // prefixes there is nothing to confuse and it passes.
    const Row rows[] = {
        {"8-bit prefix cannot count 256 bytes", 4, 0x40, 256, -1},
        {"8-bit prefix counts 255 bytes", 4, 0x40, 255, 0},
        {"16-bit prefix cannot count 65536 bytes", 4, 0x60, 65536, -1},
        {"v3 8-bit prefix cannot count 256 bytes", 3, 0x40, 256, -1},
        {"an empty frame would read as the terminator", 4, 0x40, 0, -1},
        {"v3 empty frame with 16-bit prefix", 3, 0x08, 0, -1},
        {"an empty frame without prefixes adds nothing", 4, 0x00, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FmtInfo info{.cOptions = row.options};
        // More than the longest frame with head and prefixes, so a refusal comes from the prefix
        // and not from lack of room.
        Bytes buffer(70000);
        FmtEncState state;
        const Bytes data = Fill(row.frameLength, 0x33);
        std::size_t length = 0;
        if (row.version == 3) {
            fmt_enc_head_v3(info, buffer, state);
            EXPECT_EQ(fmt_enc_frame_v3(state, data), row.result);
            // The same result as for the frame: close repeats the refusal, or succeeds where the
            // frame did.
            EXPECT_EQ(fmt_enc_close_v3(state, length), row.result);
        } else {
            fmt_enc_head_v4(info, buffer, state);
            EXPECT_EQ(fmt_enc_frame_v4(state, data), row.result);
            EXPECT_EQ(fmt_enc_close_v4(state, length), row.result);
        }
    }
}

// These calls must end the process instead of returning a code. The empty pattern accepts any
// message. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(FmtWriteDeathTest, MisuseIsAProgrammingError) {
    Bytes small(4);
    FmtEncState state;
    // The uid alone takes the head to 6 bytes, and the buffer has 4.
    EXPECT_DEATH(fmt_enc_head_v4({.cOptions = 0x80}, small, state), "");
    EXPECT_DEATH(fmt_enc_head_v3({.cOptions = 0x00}, std::span<std::uint8_t>(), state), "");
    Bytes room(64);
    // Room is plentiful here; what is refused is option 0x80, which in version 3 tells the reader
    // that an extension byte follows.
    EXPECT_DEATH(fmt_enc_head_v3({.cOptions = 0x81}, room, state), "");
    // Two frames with 8-bit prefixes hold at most 2 * 255 = 510 bytes, so a total of 512 cannot be
    // written.
    EXPECT_DEATH((void)fmt_enc_size_v4({.cOptions = 0x40}, 2, 512), "");
    // No head has been written to this state: the calls above ran in child processes, and their
    // changes do not reach this one.
    EXPECT_DEATH((void)fmt_enc_frame_v4(state, small), "");
}

// Writer -> reader over random descriptions and frames: every field and frame comes back.
TEST(FmtRoundTrip, SeededRandomPackets) {
    // The C++ standard fixes the numbers std::mt19937 gives for a seed, and pick takes them modulo
    // n instead of through a library distribution, whose results may differ between libraries. A
    // failing iteration can therefore be run again and meets the same packet.
    std::mt19937 rng(20240611);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int iteration = 0; iteration < 3000; ++iteration) {
        SCOPED_TRACE(iteration);
        const int version = pick(2) == 0 ? 3 : 4;
        FmtInfo info;
        // Leaves out 0x80 for version 3, on which the writer stops the process, and 0x01 for
        // version 4: shifting 0 to 0x7F left by one gives the even values up to 0xFE.
        info.cOptions = static_cast<std::uint8_t>(version == 3 ? pick(0x80) : pick(0x80) << 1);
        info.nUid = rng();
        info.nSeq = rng();
        info.cChannels = static_cast<std::uint8_t>(1 + pick(2));
        info.cRateIdx = static_cast<std::uint8_t>(pick(8));
        info.cCodecType = static_cast<std::uint8_t>(pick(16));
        info.cExtra = static_cast<std::uint8_t>(pick(256));
        info.wField16 = static_cast<std::int16_t>(rng());
        const std::uint8_t o = info.cOptions;
        // Width of the length prefix in bytes, worked out here independently of the writer. In
        // version 3, 0x08 wins over 0x40, so 0x48 gives 2. In version 4, 0x20 only widens a prefix
        // that 0x40 has switched on, so 0x20 alone gives 0.
        const std::size_t prefix = version == 3 ? ((o & 0x08)   ? 2
                                                   : (o & 0x40) ? 1
                                                                : 0)
                                                : (!(o & 0x40)  ? 0
                                                   : (o & 0x20) ? 2
                                                                : 1);
        // Without prefixes nothing separates the frames, and two of them would come back as one.
        const int count = prefix == 0 ? 1 : static_cast<int>(1 + pick(6));
        // 255 is the most an 8-bit prefix can count; 700 lets 16-bit prefixes use both bytes.
        const std::uint32_t maxLength = prefix == 1 ? 255 : 700;
        std::vector<Bytes> frames;
        for (int i = 0; i < count; ++i) {
            // At least one byte, since the writer refuses an empty frame when prefixes are on.
            Bytes f(1 + pick(maxLength));
            for (auto& b : f) {
                b = static_cast<std::uint8_t>(rng());
            }
            frames.push_back(f);
        }
        int closeResult = -99;
        const Bytes packet = WritePacket(version, info, frames, &closeResult);
        ASSERT_EQ(closeResult, 0);

        FmtDecState s;
        ASSERT_EQ(fmt_dec_head(packet, s), 0);
        EXPECT_EQ(s.cVersion, version);
        EXPECT_EQ(s.cType, 0);
        EXPECT_EQ(s.cOptions, o);
        // Fields whose option is off must come back as the reader's defaults, not as the random
        // values put into info; that is what the conditions from here on tell apart.
        const bool codec = version == 3 ? (o & 0x10) : (o & 0x04);
        EXPECT_EQ(s.cChannels, codec ? info.cChannels : 1);
        EXPECT_EQ(s.cRateIdx, codec ? info.cRateIdx : 0);
        EXPECT_EQ(s.cCodecType, codec ? info.cCodecType : 0);
        if (version == 3) {
            // A missing uid reads as 0xFFFFFFFF in version 3 but as 0 in version 4.
            EXPECT_EQ(s.nUid, (o & 0x01) ? info.nUid : 0xFFFFFFFFu);
            EXPECT_EQ(s.nSeq, (o & 0x02) ? info.nSeq : 0u);
            EXPECT_EQ(s.cExtra, (o & 0x20) ? info.cExtra : 1);
            EXPECT_EQ(s.wField16, (o & 0x04) ? info.wField16 : -1);
        } else {
            EXPECT_EQ(s.nUid, (o & 0x80) ? info.nUid : 0u);
            // Version 4 sends 32 bits only with 0x08, otherwise the low 16. Option 0x08 without
            // 0x10 sends no sequence at all, hence the second condition. Version 3 has just the
            // 32-bit form.
            const std::uint32_t seq = (o & 0x08) ? info.nSeq : (info.nSeq & 0xFFFFu);
            EXPECT_EQ(s.nSeq, (o & 0x10) ? seq : 0u);
            EXPECT_EQ(s.cExtra, (o & 0x02) ? info.cExtra : 1);
        }
        std::span<const std::uint8_t> frame;
        for (const Bytes& expected : frames) {
            ASSERT_EQ(fmt_dec_frame(s, frame), 0);
            ASSERT_EQ(Bytes(frame.begin(), frame.end()), expected);
        }
        // The regular end is 1, whether a v3 terminator stands there or the packet just runs out.
        EXPECT_EQ(fmt_dec_frame(s, frame), 1);
    }
}

// Reads one packet from an allocation of exactly its size, so that the sanitizers see any read
// past its end. Every result must be one the reader defines and every frame must lie inside.
void ReadWholePacket(const Bytes& bytes) {
    // The ASSERT checks leave only this function; the test that called it goes on with its next
    // packet. An empty packet is handed over as a null pointer with size 0.
    const std::size_t n = bytes.size();
    std::unique_ptr<std::uint8_t[]> exact(n > 0 ? new std::uint8_t[n] : nullptr);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::span<const std::uint8_t> packet(exact.get(), n);
    FmtDecState state;
    const int head = fmt_dec_head(packet, state);
    ASSERT_TRUE(head == 0 || head == -2 || head == -3 || head == -4) << head;
    std::span<const std::uint8_t> frame;
    for (std::size_t calls = 0;; ++calls) {
        // A reader that stops moving forward would loop for good on a damaged packet. The limit
        // grows with the packet size and turns that into a failure.
        ASSERT_LE(calls, n + 2) << "the frame reader does not come to an end";
        const int result = fmt_dec_frame(state, frame);
        // Wider than the head results: -1 is what the frame reader gives for a v0 end of speech,
        // and 1 is the regular end.
        ASSERT_TRUE(result >= -4 && result <= 1) << result;
        // Bytes may be handed out only with result 0. An empty frame with result 0 is allowed, as
        // for a v1 sub-frame longer than the rest, so the position is checked only for frames that
        // have bytes.
        if (!frame.empty()) {
            ASSERT_EQ(result, 0);
            ASSERT_GE(frame.data(), packet.data());
            ASSERT_LE(frame.data() + frame.size(), packet.data() + n);
        }
        if (result != 0) {
            break;
        }
    }
    (void)fmt_is_media(state);
    (void)fmt_ts_to_100ns(state, 0xFFFFFFFFu);
}

// Asks for no particular result, since a changed packet may still be well formed, for example when
// only a payload bit flips. What must hold are the rules in ReadWholePacket: known results, frames
// inside the packet, and an end.
TEST(FmtMutation, TruncatedFlippedAndLyingPacketsAreRefused) {
    // Known packets of versions 0 to 4, with end of speech, extension bytes, sub-frames and a
    // 16-bit prefix among them, so that the damage reaches the different paths of the reader.
    std::vector<Bytes> seeds = {
        Hex("05 44 C9 00 2A 03 AA BB CC"),
        Hex("0D E4 A0 00 00 00 01 00 01 00 00 07 01 55"),
        Hex("10 03 41 00 00 00 07 04 00 00 00 01 00"),
        Hex("00 03 C1 81 01 00 00 00 09 E0 E1 E2 E3 E4 E5 E6 E7 02 AA BB 00"),
        Hex("00 03 7E 09 92 FF FE 00 00 01 00 00 03 AB CD EE 00 00"),
        Hex("0A B2 96 00 00 00 2A 00 10 F7 05 01 02"),
        Hex("10 01 00 00 00 05 00 00 00 64 00 00 00 0F 00 00 00 02 00 00 00 02 AA BB 00 00 00 01 CC"),
        Hex("10 00 00 07 00 00 00 00 00 00 00 04 00 00 00 01"),
        Cat({Hex("07 44 F9 00 05 01 2C"), Fill(300, 0x5A), Hex("00 02 01 02")}),
    };
    std::mt19937 rng(7);
    // Adds 40 written packets, versions 4 and 3 in turn, with random options from the same ranges
    // as in the round trip test.
    for (int i = 0; i < 40; ++i) {
        const int version = (i % 2) ? 3 : 4;
        FmtInfo info{.cOptions =
                         static_cast<std::uint8_t>(version == 3 ? (rng() % 0x80) : (rng() % 0x80) << 1)};
        int closeResult = 0;
        // Only a packet with prefixes can carry the second frame. Version 3 has two options that
        // switch them on, version 4 has one.
        const bool prefixed = version == 3 ? (info.cOptions & 0x48) : (info.cOptions & 0x40);
        std::vector<Bytes> frames = {Fill(1 + rng() % 40, 0x61)};
        if (prefixed) {
            frames.push_back(Fill(1 + rng() % 40, 0x62));
        }
        seeds.push_back(WritePacket(version, info, frames, &closeResult));
    }
    for (const Bytes& seed : seeds) {
        // Runs from the empty packet up to and including the whole seed.
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
            ReadWholePacket(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        for (std::size_t bit = 0; bit < seed.size() * 8; ++bit) {
            Bytes flipped = seed;
            // Bit 11, for example, is mask 0x08 in byte 1; in 05 44 it turns the version nibble
            // from 4 into 12.
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            ReadWholePacket(flipped);
        }
        for (std::size_t at = 0; at < seed.size(); ++at) {
            // Values that hurt most where a byte is a length or a sign: nothing, one, both sides
            // of bit 7, and the largest.
            for (std::uint8_t lie : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                Bytes lying = seed;
                lying[at] = lie;
                ReadWholePacket(lying);
                // The same lie with one more byte behind it, so lengths that just missed the end
                // now fit, and a trailing zero can be taken for a terminator.
                lying.push_back(0x00);
                ReadWholePacket(lying);
            }
        }
    }
}

}  // namespace
