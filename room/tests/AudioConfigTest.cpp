// The audio configuration read from the servers' XML: the tables, the lookups, the room-type rule,
// and the documents that test the reader's edges.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/RoomList.h"
#include "room/AudioConfig.h"
#include "testsupport/Hex.h"

namespace room::audioconfigtest {
namespace {

using testsupport::fromHex;

// Hands back the configuration even when the parse fails, so a test can look at what a broken
// document left behind. The parser's verdict goes to wellFormed when the caller asks for it.
AudioConfig parsed(std::string_view document, bool* wellFormed = nullptr) {
    AudioConfig config;
    const bool ok = config.parseFromXml(
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    if (wellFormed != nullptr) {
        *wellFormed = ok;
    }
    return config;
}

// The same document as 392 replies, packed by data/audio_config_replies.py.
constexpr const char* kZlibGlobalReply =
    "00 00 00 00 00 00 03 E9 00 00 02 11 00 00 00 FA 78 9C 7D 91 CB 6E 83 30 10 45 F7 FD 0A 6B F6 4D "
    "80 44 55 17 40 94 E7 22 8B 4A 0D B4 FB 29 4C 12 4B 83 8D 88 9D 96 BF 2F B1 28 09 A4 ED CA D6 F8 "
    "E8 F8 5E 3B 9C 7D 15 2C CE 54 9D A4 56 11 F8 23 0F 04 A9 4C E7 52 1D 22 78 4B 37 8F CF 30 8B 1F "
    "C2 B9 CD A5 5E 6A B5 97 87 38 CC DC 2A 4C 5D 52 04 EE E4 D5 22 4B 53 83 90 79 23 81 38 2C B1 C2 "
    "A2 25 12 2C 4A A6 1D 1A 02 71 46 B6 CD C8 7F F2 3C 0F C6 7D 6E 79 44 A5 88 4F 57 EA 8E D0 39 65 "
    "69 B3 ED 90 A9 EF 05 43 6A 6E 8D 76 E4 DF A2 85 34 BD 3C C1 B4 CD 33 CE 7E EB B8 5D F4 0A 4E 06 "
    "05 B7 D2 18 AA 56 C4 58 AF 68 8F 96 CD 35 DF 7F 5A F7 74 C9 A7 34 D9 11 C4 4E EB 22 75 E3 60 A0 "
    "5F 2B FC 60 7A 49 FA 75 3A 65 D5 DC 6B 48 DC FE C3 3B F2 85 12 5D 6E 37 98 40 2B DC 58 E6 9F 42 "
    "17 D3 ED E7 7E 03 69 3B AE B8 ";
constexpr const char* kGzipRoomReply =
    "00 00 00 00 00 00 03 E9 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07 D0 00 00 03 E8 00 00 02 11 "
    "00 00 01 06 1F 8B 08 00 00 00 00 00 02 03 7D 91 CB 6E 83 30 10 45 F7 FD 0A 6B F6 4D 80 44 55 17 "
    "40 94 E7 22 8B 4A 0D B4 FB 29 4C 12 4B 83 8D 88 9D 96 BF 2F B1 28 09 A4 ED CA D6 F8 E8 F8 5E 3B "
    "9C 7D 15 2C CE 54 9D A4 56 11 F8 23 0F 04 A9 4C E7 52 1D 22 78 4B 37 8F CF 30 8B 1F C2 B9 CD A5 "
    "5E 6A B5 97 87 38 CC DC 2A 4C 5D 52 04 EE E4 D5 22 4B 53 83 90 79 23 81 38 2C B1 C2 A2 25 12 2C "
    "4A A6 1D 1A 02 71 46 B6 CD C8 7F F2 3C 0F C6 7D 6E 79 44 A5 88 4F 57 EA 8E D0 39 65 69 B3 ED 90 "
    "A9 EF 05 43 6A 6E 8D 76 E4 DF A2 85 34 BD 3C C1 B4 CD 33 CE 7E EB B8 5D F4 0A 4E 06 05 B7 D2 18 "
    "AA 56 C4 58 AF 68 8F 96 CD 35 DF 7F 5A F7 74 C9 A7 34 D9 11 C4 4E EB 22 75 E3 60 A0 5F 2B FC 60 "
    "7A 49 FA 75 3A 65 D5 DC 6B 48 DC FE C3 3B F2 85 12 5D 6E 37 98 40 2B DC 58 E6 9F 42 17 D3 ED E7 "
    "7E 03 FF 97 3E 4C 11 02 00 00 ";

// Runs one set of expectations over both replies, so a difference in how either is unpacked or
// parsed shows up as a failure. The second argument of parseAudioConfigReply() is true for the
// room reply, the only one whose sub-room id is checked.
TEST(AudioConfigTest, ZlibAndGzipRepliesGiveTheSameConfiguration) {
    const auto global = core::parseAudioConfigReply(fromHex(kZlibGlobalReply), false);
    const auto room = core::parseAudioConfigReply(fromHex(kGzipRoomReply), true);
    // Fatal checks, because the loop below dereferences both replies and their XML.
    ASSERT_TRUE(global && global->xml);
    ASSERT_TRUE(room && room->xml);
    EXPECT_EQ(room->subRoomId, 2000u);
    for (const auto* reply : {&*global, &*room}) {
        AudioConfig config;
        EXPECT_TRUE(config.parseFromXml(std::span(*reply->xml)));
        const AudioQuality* quality = config.getAudioQuality(1);
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->sampleRate, 16000);
        EXPECT_EQ(quality->channels, 1);
        EXPECT_EQ(quality->codecType, 4102);
        EXPECT_TRUE(quality->autoCodec);
        EXPECT_EQ(quality->bitrate, 24000);
        EXPECT_FALSE(quality->autoBitrate);
        ASSERT_NE(config.getJBParams(3), nullptr);
        EXPECT_EQ(config.getJBParams(3)->defaultDelay, 400);
        ASSERT_EQ(config.switchers().size(), 1u);
        EXPECT_EQ(config.switchers()[0].roomType, 2);
        EXPECT_TRUE(config.switchers()[0].enable_ns);
        const AudioConfigParam* all = config.getDefaultAllConfig();
        ASSERT_NE(all, nullptr);
        // Compares addresses, not values: the default configuration has to share the very objects
        // that the lookups return, not hold copies of them.
        EXPECT_EQ(all->quality.get(), quality);
        EXPECT_EQ(all->jbParams.get(), config.getJBParams(3));
        // The engine format takes the rate, channels, codec and automatic-codec flag from the
        // quality; the bitrate of 24000 has no place in it.
        EXPECT_EQ(engineFormatOf(all), (EngineAudioFormat{16000, 1, 4102, true}));
        // The document relates only the full-quality type, so the other two lookups find nothing
        // and return null rather than a substitute.
        EXPECT_EQ(config.getDefaultAdminConfig(), nullptr);
        EXPECT_EQ(config.getDefaultFreeConfig(), nullptr);
    }
}

// Each row holds a document, the result expected from the parser and a check on the tables it
// leaves. Several rows are well formed yet contain entries the reader has to skip, so a true
// result does not mean that everything in the document was used.
TEST(AudioConfigTest, DocumentEdges) {
    struct Row {
        const char* name;
        const char* document;
        bool wellFormed;
        std::function<void(const AudioConfig&)> check;
    };
    const Row rows[] = {
        {"repeated_id_finds_the_first",
         R"(<a><config type="AudioQuality" id="1"><param type="SampleRate" value="8000"/></config>
            <config type="AudioQuality" id="1"><param type="SampleRate" value="16000"/></config></a>)",
         true,
         [](const AudioConfig& c) {
             // Both entries stay in the table and the lookup stops at the first, so 8000 is found
             // and 16000 is never reached by id.
             EXPECT_EQ(c.qualities().size(), 2u);
             EXPECT_EQ(c.getAudioQuality(1)->sampleRate, 8000);
         }},
        {"relate_before_its_quality_finds_none",
         R"(<a><relate AudioQualityVal="2" JBQualityVal="0" type="FullQuality"/>
            <config type="AudioQuality" id="2"/></a>)",
         true,
         [](const AudioConfig& c) {
             // A relate entry is resolved when it is read, and quality 2 comes only after it. The
             // index 2 is kept but the pointer stays null, even though a later lookup by id
             // succeeds, and the engine format falls back to its defaults.
             ASSERT_NE(c.getDefaultAllConfig(), nullptr);
             EXPECT_EQ(c.getDefaultAllConfig()->quality_index, 2);
             EXPECT_EQ(c.getDefaultAllConfig()->quality, nullptr);
             EXPECT_NE(c.getAudioQuality(2), nullptr);
             EXPECT_EQ(engineFormatOf(c.getDefaultAllConfig()), EngineAudioFormat{});
         }},
        {"relate_types_ignore_case_and_unknown_is_admin",
         R"(<a><RELATE AudioQualityVal="1" JBQualityVal="1" type="MICORDERFREE"/>
            <relate AudioQualityVal="1" JBQualityVal="1" type="Free"/>
            <relate AudioQualityVal="1" JBQualityVal="1" type="fullquality"/>
            <relate AudioQualityVal="1" JBQualityVal="" type="FullQuality"/>
            <relate AudioQualityVal="1" type="FullQuality"/></a>)",
         true,
         [](const AudioConfig& c) {
             // Five relate elements give three entries. Element and type names match in any case,
             // the unrecognised type "Free" counts as admin, and the last two add nothing because
             // their JBQualityVal is empty or absent.
             ASSERT_EQ(c.defaultConfigs().size(), 3u);
             EXPECT_EQ(c.defaultConfigs()[0].type, kConfigMicOrderFree);
             EXPECT_EQ(c.defaultConfigs()[1].type, kConfigMicOrderAdmin);
             EXPECT_EQ(c.defaultConfigs()[2].type, kConfigFullQuality);
         }},
        {"params_after_an_unknown_config_fill_the_previous",
         R"(<a><config type="AudioQuality" id="4"/><config type="Other" id="5"/>
            <param type="codectype" value="4106"/><param type="Channels" value=""/>
            <param type="Unknown" value="3"/></a>)",
         true,
         [](const AudioConfig& c) {
             // The unknown config does not become the current entry, so the parameters after it
             // still land on quality 4. The empty Channels value reads as 0, and the unknown
             // parameter does not fail the parse.
             EXPECT_EQ(c.getAudioQuality(4)->codecType, 4106);
             EXPECT_EQ(c.getAudioQuality(4)->channels, 0);
             EXPECT_EQ(c.getAudioQuality(5), nullptr);
         }},
        {"id_spelled_ID_creates_nothing",
         R"(<a><config type="JBQuality" ID="1"/><config type="AudioSwitch" roomtype="1"/><config/>
            <param type="JitterDelayDefault" value="5"/></a>)",
         true,
         [](const AudioConfig& c) {
             // Attribute names, unlike element and type names, must match in case: "ID" and
             // "roomtype" are not seen, so no entry is created. The parameter that follows then
             // has no entry to fill and is dropped, while the document still counts as well
             // formed.
             EXPECT_TRUE(c.jbConfigs().empty());
             EXPECT_TRUE(c.switchers().empty());
         }},
        {"jitter_entry_delays_and_switches",
         R"(<a><config type="jbquality" id="7"><param type="JitterDelayDefault" value="300"/>
            <param type="CanUseAEC" value="100"/><param type="EnableAGC" value="1500"/>
            <param type="EnableNS" value="1"/></config>
            <config type="AUDIOSWITCH" RoomType="3"><param type="CanViewAGC" value="2"/>
            <param type="CanUseAEC" value="1"/><param type="EnableAGC" value="0"/>
            <param type="EnableFEC" value="-1"/><param type="JitterDelayDefault" value="9"/></config></a>)",
         true,
         [](const AudioConfig& c) {
             const JBParams* jb = c.getJBParams(7);
             ASSERT_NE(jb, nullptr);
             // In a jitter entry CanUseAEC and EnableAGC carry the minimum and maximum delay, here
             // 100 and 1500. The same names are on-off switches in the AudioSwitch entry below, so
             // their meaning depends on the current entry.
             EXPECT_EQ(jb->defaultDelay, 300);
             EXPECT_EQ(jb->minDelay, 100);
             EXPECT_EQ(jb->maxDelay, 1500);
             ASSERT_EQ(c.switchers().size(), 1u);
             const AudioSwitcher& s = c.switchers()[0];
             EXPECT_EQ(s.roomType, 3);
             // Any value but 0 turns a switch on, so 2 and -1 both read as true. EnableNS was
             // given only in the jitter entry, and the false here shows that it does not carry
             // over.
             EXPECT_TRUE(s.use_view_agc);
             EXPECT_TRUE(s.use_aec);
             EXPECT_FALSE(s.enable_agc);
             EXPECT_FALSE(s.enable_ns);
             EXPECT_TRUE(s.enable_fec);
         }},
        {"numbers_are_leading_integers",
         R"(<a><config type="AudioQuality" id=" 12abc"><param type="SampleRate" value="48000Hz"/>
            <param type="BitRate" value="x1"/><param type="Channels" value="-2"/>
            <param type="CodecType" value="99999999999"/></config></a>)",
         true,
         [](const AudioConfig& c) {
             // Numbers are read as far as they go: leading space is skipped and reading stops at
             // the first character that is no digit, so " 12abc" is 12 and "48000Hz" is 48000.
             // With no digits at the start, as in "x1", the result is 0. A value too large for an
             // int is held at the maximum, 2147483647.
             const AudioQuality* q = c.getAudioQuality(12);
             ASSERT_NE(q, nullptr);
             EXPECT_EQ(q->sampleRate, 48000);
             EXPECT_EQ(q->bitrate, 0);
             EXPECT_EQ(q->channels, -2);
             EXPECT_EQ(q->codecType, 2147483647);
         }},
        {"cut_mid_tag_keeps_what_was_read",
         R"(<a><config type="AudioQuality" id="1"><param type="SampleRate" value="16000"/>
            <relate AudioQualityVal="1" JBQualityVal="0" type="MicOrderAdmin"/><param type="Chan)",
         false,
         [](const AudioConfig& c) {
             // The parse returns false, yet the quality and the relate entry read before the cut
             // remain. A caller that gets false cannot assume the tables are empty.
             EXPECT_EQ(c.getAudioQuality(1)->sampleRate, 16000);
             ASSERT_NE(c.getDefaultAdminConfig(), nullptr);
             // Here the quality came before the relate element, so the pointer is resolved, the
             // opposite of the row where the relate comes first.
             EXPECT_EQ(c.getDefaultAdminConfig()->quality.get(), c.getAudioQuality(1));
         }},
        {"not_xml", "\x01\x02garbage", false,
         [](const AudioConfig& c) { EXPECT_TRUE(c.qualities().empty()); }},
        {"external_entity_is_not_loaded",
         R"(<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/hostname">]>
            <a><config type="AudioQuality" id="&e;"/></a>)",
         false, [](const AudioConfig& c) { EXPECT_TRUE(c.qualities().empty()); }},
    };
    // The check runs whatever the parser returned, because the failing rows also state what must
    // be left: the entries before the cut in one, and no qualities at all for the bytes that are
    // not XML and for the external entity.
    for (const auto& row : rows) {
        // Adds the row's name to failures raised inside the check, which would otherwise show only
        // the line in the lambda. A fatal assertion there leaves just the lambda, so the remaining
        // rows still run.
        SCOPED_TRACE(row.name);
        bool wellFormed = false;
        const AudioConfig config = parsed(row.document, &wellFormed);
        EXPECT_EQ(wellFormed, row.wellFormed);
        row.check(config);
    }
}

// Fills all four tables by hand and then parses a document holding a single quality. The old
// entries have to go even from tables the new document does not mention, which shows that parsing
// clears first and does not merge.
TEST(AudioConfigTest, ANewDocumentReplacesTheTables) {
    AudioConfig config;
    config.putQuality(AudioQuality{}, 9);
    config.putJBParams(JBParams{}, 9);
    config.addSwitcher(AudioSwitcher::initWithRoomType(1));
    config.addConfigParams(AudioConfigParam{});
    // Confirms that the default-built entry is found as the admin one; otherwise the null expected
    // after the parse would prove nothing.
    ASSERT_NE(config.getDefaultAdminConfig(), nullptr);
    const std::string document = R"(<a><config type="AudioQuality" id="1"/></a>)";
    EXPECT_TRUE(config.parseFromXml(
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size())));
    EXPECT_EQ(config.getAudioQuality(9), nullptr);
    EXPECT_EQ(config.getJBParams(9), nullptr);
    EXPECT_TRUE(config.switchers().empty());
    EXPECT_EQ(config.getDefaultAdminConfig(), nullptr);
    EXPECT_NE(config.getAudioQuality(1), nullptr);
}

TEST(AudioConfigTest, RoomTypeAndEngineFormat) {
    struct TypeRow {
        int codecAbility;
        int micMode;
        int type;
    };
    // An ability of 2 gives type 2 for both mic modes tried, 1 and 3. With an ability of 0 or 1
    // the mic mode decides: modes 1 and 2 give type 0, modes 0 and 3 give type 1.
    for (const TypeRow row : {TypeRow{2, 1, 2}, TypeRow{1, 2, 0}, TypeRow{0, 3, 1}, TypeRow{0, 1, 0},
                              TypeRow{2, 3, 2}, TypeRow{1, 0, 1}}) {
        EXPECT_EQ(configTypeOfRoom(row.codecAbility, row.micMode), row.type)
            << row.codecAbility << "/" << row.micMode;
    }
    struct FormatRow {
        const char* name;
        std::optional<AudioQuality> quality;
        EngineAudioFormat format;
    };
    // A rate of 8000 or 48000 is taken over together with its channels, codec and automatic flag.
    // Any other rate here discards the whole quality, not just the rate: 44100 with 1 channel,
    // codec 4102 and the flag set becomes 48000, 2, 4106 and false.
    const FormatRow rows[] = {
        {"no_quality", std::nullopt, {48000, 2, 4106, false}},
        {"rate_8000", AudioQuality{8000, 1, 0, 4097, false, false}, {8000, 1, 4097, false}},
        {"rate_48000_auto", AudioQuality{48000, 2, 0, 4106, true, false}, {48000, 2, 4106, true}},
        {"rate_44100_is_not_packed", AudioQuality{44100, 1, 0, 4102, true, false}, {48000, 2, 4106, false}},
        {"rate_0", AudioQuality{}, {48000, 2, 4106, false}},
    };
    // A null configuration gives the same fallback as one without a quality, so callers may pass
    // on a failed lookup directly.
    EXPECT_EQ(engineFormatOf(nullptr), (EngineAudioFormat{48000, 2, 4106, false}));
    for (const auto& row : rows) {
        AudioConfigParam params;
        // Without a value the pointer stays null, which is the case the "no_quality" row is there
        // to cover.
        if (row.quality) {
            params.quality = std::make_shared<AudioQuality>(*row.quality);
        }
        EXPECT_EQ(engineFormatOf(&params), row.format) << row.name;
    }
}

}  // namespace
}  // namespace room::audioconfigtest
