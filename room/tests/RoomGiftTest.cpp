// Gifts of the room session: the board from the gift list and the cache, fetched descriptions and
// their icons, the cache files as python3 reads them, the request payloads and the replies.
#include <gtest/gtest.h>

#include "platform/Png.h"
#include "room/Gifts.h"
#include "roomtest/RoomFixture.h"
#include "testsupport/StorePlaces.h"

namespace room::gifttest {
namespace {

using namespace room::sessiontest;

constexpr std::uint32_t kGiftA = 11;
constexpr std::uint32_t kGiftB = 12;
constexpr std::uint32_t kGiftC = 13;

// Keeps each requested URL with its completion callback instead of loading anything, so a test
// decides when, in what order and with what result an icon fetch ends. Entries are not erased when
// done is called, so pending.size() counts the fetches since the rig was made and an index keeps
// naming the same fetch.
struct FakeIcons final : GiftIconSource {
    struct Pending {
        std::string url;
        Done done;
    };
    void fetch(const std::string& url, Done done) override { pending.push_back({url, std::move(done)}); }
    std::vector<Pending> pending;
};

// Turns callbacks into text lines in one log, so a single vector comparison checks which ones
// came, with which arguments and in which order. One object serves as session, present and free
// gift delegate, which puts the lines of all three into one sequence.
struct GiftScreens final : RoomSessionDelegate, PresentGiftDelegate {
    void onQueryLumoBanlance(std::uint32_t) override {}
    void onUpdateGiftList(std::int32_t result, const std::vector<GiftInfo>& gifts) override {
        std::string board = "board " + std::to_string(result) + ":";
        for (const auto& gift : gifts) {
            board += " " + std::to_string(gift.dwGiftId) + (gift.bigImage ? "" : "(no icon)");
        }
        log.add(board);
    }
    void onQueryAnchorPopularity(std::int32_t r, std::uint32_t uin, std::uint32_t value) override {
        log.add("popularity " + std::to_string(r) + " " + std::to_string(uin) + " " + std::to_string(value));
    }
    void onQueryAnchorCharm(std::int32_t r, std::uint32_t uin, std::uint32_t value) override {
        log.add("charm " + std::to_string(r) + " " + std::to_string(uin) + " " + std::to_string(value));
    }
    void onPresentDelegate(std::int32_t r, std::uint32_t balance) override {
        log.add("present " + std::to_string(r) + " " + std::to_string(balance));
    }
    void onPresentFreeGift(std::int32_t v, std::int32_t zero) override {
        log.add("free " + std::to_string(v) + " " + std::to_string(zero));
    }
    void onQueryFreeGift(std::uint32_t seconds) override { log.add("freeState " + std::to_string(seconds)); }
    CallLog log;
};

Bytes pngBytes() {
    auto bytes = platform::writePng(platform::Image::rgba(2, 2));
    return bytes.ok() ? bytes.value() : Bytes{};
}

struct GiftRig : RoomRig {
    GiftRig() {
        // The room gets the addresses of the cache and the icon source, so both must stay at their
        // place in the rig while gifts are handled. Of the four hosts the third, img.test, is the
        // one that the expected icon URL starts with.
        room->setGiftServices(
            &cache, &icons, core::UrlConfig(core::UrlHosts{"img1.test", "pic.test", "img.test", "fb.test"}));
        room->setDelegate(&gifts);
        room->setPresentDelegate(&gifts);
        room->setFreeGiftDelegate(&gifts);
    }
    // The room belongs to the base class, which is destroyed after this class's own members.
    // Without the reset it would still hold pointers to the destroyed gifts object while it is
    // torn down.
    ~GiftRig() {
        room->setDelegate(nullptr);
        room->setPresentDelegate(nullptr);
        room->setFreeGiftDelegate(nullptr);
    }
    // A description in the cache, with its icon unless told otherwise.
    void cacheGift(std::uint32_t id, std::int32_t priority, std::uint32_t stamp, bool icon = true) {
        GiftInfo gift;
        gift.dwGiftId = id;
        gift.giftName = "gift " + std::to_string(id);
        gift.dwPriority = priority;
        gift.dwTimestamp = stamp;
        cache.addGiftInfo(gift);
        if (icon) {
            cache.saveGiftImage(std::make_shared<const platform::Image>(platform::Image::rgb(1, 1)), id,
                                stamp);
        }
    }
    const std::vector<std::string>& calls() const { return gifts.log.lines; }

    // Must stand before cache, whose initializer reads cacheDir.path(): members are built in
    // declaration order. Destruction runs in reverse, so the folder outlives the cache that works
    // in it.
    testsupport::TempDir cacheDir;
    GiftCacheUtil cache{cacheDir.path()};
    FakeIcons icons;
    GiftScreens gifts;
};

Payload giftList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    Payload reply;
    // The reply to 537/1: result 0, the sub-room, the number of entries, then three words for each
    // entry. These are the id, a word that is 1 for the gifts that reach the board in these tests
    // and 0 for gift 13, which does not, and the stamp that the cached description is compared
    // with.
    reply.u32(0).u32(kSubRoom).u32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        reply.u32(e[0]).u32(e[1]).u32(e[2]);
    }
    return reply;
}

// 537/4: id, name, price, default count, priority, stamp, big icon.
Payload descriptions(std::initializer_list<std::pair<std::uint32_t, std::int32_t>> gifts,
                     std::uint32_t stamp) {
    Payload reply;
    reply.u32(0).u32(0).u32(static_cast<std::uint32_t>(gifts.size()));
    for (const auto& [id, priority] : gifts) {
        reply.u32(id)
            .text8("名" + std::to_string(id))
            .u32(100)
            .u32(1)
            .u32(static_cast<std::uint32_t>(priority));
        reply.u32(stamp).text8("icon" + std::to_string(id) + ".png");
    }
    return reply;
}

TEST(RoomGifts, CachedGiftsMakeTheBoardWithoutARoundTrip) {
    GiftRig rig;
    rig.cacheGift(kGiftA, 5, 10);
    rig.cacheGift(kGiftB, 1, 10);
    rig.cacheGift(kGiftC, 0, 10);
    // All three gifts are cached under the listed stamp 10 with their icons, so no fetch is
    // needed. Lower priority comes first: 12 has 1 and 11 has 5, giving "12 11". Gift 13 would
    // lead with its priority 0, but its entry carries 0 in the middle word and it stays off the
    // board.
    EXPECT_TRUE(rig.feed(537, 1, giftList({{kGiftA, 1, 10}, {kGiftB, 1, 10}, {kGiftC, 0, 10}})));
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{"board 0: 12 11"}));
    EXPECT_TRUE(rig.channel.sent.empty()) << "nothing fetched";
    ASSERT_NE(rig.room->getGiftInfoById(kGiftA), nullptr);
    EXPECT_EQ(rig.room->getGiftInfoById(kGiftA)->giftName, "gift 11");
    EXPECT_EQ(rig.room->getGiftInfoById(kGiftC), nullptr);

    // A failed list empties the board and tells nobody.
    EXPECT_TRUE(rig.feed(537, 1, Payload().u32(1)));
    EXPECT_TRUE(rig.room->getGiftArray().empty());
    EXPECT_EQ(rig.calls().size(), 1u);
}

TEST(RoomGifts, StaleGiftIsFetchedAloneAndListedAfterItsReply) {
    GiftRig rig;
    rig.cacheGift(kGiftA, 5, 10);
    rig.cacheGift(kGiftB, 1, 10);
    // For gift 11 the list asks for stamp 11 while the cache holds 10, so its description is out
    // of date; gift 12 matches. The board is sent at once with what is usable and sent again when
    // the fetch has ended.
    EXPECT_TRUE(rig.feed(537, 1, giftList({{kGiftA, 1, 11}, {kGiftB, 1, 10}})));
    ASSERT_EQ(rig.channel.sent.size(), 1u);
    EXPECT_EQ(rig.channel.sent[0].command, 537);
    EXPECT_EQ(rig.channel.sent[0].subcmd, 4);
    EXPECT_EQ(toHex(rig.channel.sent[0].payload), "00 00 00 00 00 00 00 01 00 00 00 0B 00");
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{"board 0: 12"}));

    EXPECT_TRUE(rig.feed(537, 4, descriptions({{kGiftA, 5}}, 11)));
    ASSERT_EQ(rig.icons.pending.size(), 1u);
    EXPECT_EQ(rig.icons.pending[0].url, "http://img.test/images/rvtalk/icon11.png");
    EXPECT_EQ(rig.calls().size(), 1u) << "listed once the icon came";
    rig.icons.pending[0].done(pngBytes());
    EXPECT_EQ(rig.calls().back(), "board 0: 12 11");

    // The newer description replaced the cached one; its icon is under the new stamp.
    const auto cached = rig.cache.getGiftInfo(kGiftA, 11);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->giftName, "名11");
    EXPECT_TRUE(cached->bigImage != nullptr);

    // The next list finds everything in the cache.
    EXPECT_TRUE(rig.feed(537, 1, giftList({{kGiftA, 1, 11}, {kGiftB, 1, 10}})));
    EXPECT_EQ(rig.channel.sent.size(), 1u);
    EXPECT_EQ(rig.calls().back(), "board 0: 12 11");
}

TEST(RoomGifts, DescriptionsAreInsertedInReplyOrderWhenTheirIconsEnd) {
    GiftRig rig;
    // Gifts 11 and 12 share priority 3, so only the insertion order decides between them, and the
    // icons end in the order 13, 12, 11. Insertion on completion would give "13 12 11"; the
    // expected "13 11 12" shows that the board waits for the last icon and then follows the reply.
    EXPECT_TRUE(rig.feed(537, 4, descriptions({{kGiftA, 3}, {kGiftB, 3}, {kGiftC, 1}}, 20)));
    ASSERT_EQ(rig.icons.pending.size(), 3u);
    rig.icons.pending[2].done(pngBytes());
    rig.icons.pending[1].done(std::nullopt);  // failed: listed without icon
    EXPECT_TRUE(rig.calls().empty());
    rig.icons.pending[0].done(pngBytes());
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{"board 0: 13 11 12(no icon)"}));

    // The description of the failed icon is cached, its icon file is not: the next list fetches it.
    EXPECT_TRUE(rig.cache.getGiftInfo(kGiftB, 20).has_value());
    EXPECT_FALSE(std::filesystem::exists(rig.cacheDir.path() / "pic" / "gift" / "BigIcon_20_12.png"));
    EXPECT_TRUE(std::filesystem::exists(rig.cacheDir.path() / "pic" / "gift" / "BigIcon_20_11.png"));
    EXPECT_TRUE(rig.feed(537, 1, giftList({{kGiftB, 1, 20}})));
    EXPECT_EQ(toHex(rig.channel.sent.back().payload), "00 00 00 00 00 00 00 01 00 00 00 0C 00");

    // A failed description reply changes nothing.
    EXPECT_TRUE(rig.feed(537, 4, Payload().u32(5)));
    EXPECT_EQ(rig.icons.pending.size(), 3u);
}

TEST(GiftBoard, EqualPrioritiesKeepArrivalOrderAndCompareSigned) {
    std::vector<GiftInfo> board;
    // The board grows as 1; 2 1; 2 1 3; 4 2 1 3; 4 2 5 1 3. A gift goes behind those of equal
    // priority, as 5 behind 2, and ahead of higher ones. Compared as unsigned, the -1 of gift 4
    // would be 4294967295 and end up last.
    const std::pair<std::uint32_t, std::int32_t> arrivals[] = {{1, 5}, {2, 1}, {3, 5}, {4, -1}, {5, 1}};
    for (const auto& [id, priority] : arrivals) {
        GiftInfo gift;
        gift.dwGiftId = id;
        gift.dwPriority = priority;
        addGiftInfo2Array(board, gift);
    }
    std::vector<std::uint32_t> order;
    for (const auto& gift : board) {
        order.push_back(gift.dwGiftId);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 2, 5, 1, 3}));
}

TEST(GiftCache, FilesAsAnIndependentReaderSeesThem) {
    testsupport::TempDir dir;
    GiftCacheUtil cache(dir.path());
    GiftInfo gift;
    gift.dwGiftId = 12;
    gift.giftName = "玫瑰";
    gift.dwPrice = 100;
    // A negative value shows whether the sign survives the property list; taken as unsigned it
    // would print as 4294967294.
    gift.dwPriority = -2;
    gift.dwTimestamp = 1400000000;
    gift.dwDefaultNum = 9;
    cache.addGiftInfo(gift);
    cache.saveGiftImage(std::make_shared<const platform::Image>(platform::Image::rgb(3, 2)), 12, 1400000000);
    EXPECT_EQ(GiftCacheUtil::iconFileName(12, 1400000000), "BigIcon_1400000000_12.png");

    const auto folder = dir.path() / "pic" / "gift";
    // The script reads the files with Python's own plistlib and struct, so a mistake shared by the
    // cache's writer and reader cannot hide. In a PNG the 8-byte signature is followed by a 4-byte
    // length and the type IHDR at offset 12; width and height are big-endian words at 16 and 20,
    // hence the 24 bytes read.
    const std::string script = R"PY(
import plistlib, struct, sys
with open(sys.argv[1], 'rb') as f:
    gifts = plistlib.load(f)
for key in sorted(gifts):
    entry = gifts[key]
    print(key, entry['name'], entry['dwPrice'], entry['dwPriority'], entry['dwTimestamp'], entry['dwDefaultNum'])
with open(sys.argv[2], 'rb') as f:
    head = f.read(24)
assert head[:8] == b'\x89PNG\r\n\x1a\n' and head[12:16] == b'IHDR'
print(*struct.unpack('>II', head[16:24]))
)PY";
    const auto printed = testsupport::runPython(
        dir.path(), script,
        {(folder / "gift.plist").string(), (folder / "BigIcon_1400000000_12.png").string()});
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(*printed, "12 玫瑰 100 -2 1400000000 9\n3 2\n");

    // A new cache reads the file back.
    GiftCacheUtil again(dir.path());
    const auto read = again.getGiftInfo(12, 1400000000);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->giftName, "玫瑰");
    EXPECT_EQ(read->dwPriority, -2);
    ASSERT_TRUE(read->bigImage != nullptr);
    EXPECT_EQ(read->bigImage->width, 3u);
    EXPECT_FALSE(again.getGiftInfo(12, 1400000001).has_value()) << "older than asked";
    EXPECT_FALSE(again.getGiftInfo(13, 0).has_value());
}

TEST(GiftCache, DamagedDescriptionFileGivesAnEmptyCache) {
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::makeFolders(dir.path() / "pic" / "gift").ok());
    const std::string junk = "not a property list";
    ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "pic" / "gift" / "gift.plist",
                                              Bytes(junk.begin(), junk.end()))
                    .ok());
    GiftCacheUtil cache(dir.path());
    EXPECT_TRUE(cache.giftsInfo().empty());
}

// What no gift list can be, in its place, is moved aside, named, and the list made anew; left, it
// was refused on every run and no description ever kept.
TEST(GiftCache, WhatNoGiftListCanBeIsMovedAsideNamedAndTheListMadeAnew) {
    testsupport::checkEveryPlaceDamage(
        [](const std::filesystem::path& caches) { return caches / "pic" / "gift" / "gift.plist"; },
        [](const std::filesystem::path& caches) {
            GiftInfo gift;
            gift.dwGiftId = 12;
            gift.giftName = "玫瑰";
            gift.dwTimestamp = 1400000000;
            GiftCacheUtil(caches).addGiftInfo(gift);
            const auto read = GiftCacheUtil(caches).getGiftInfo(12, 0);
            return read.has_value() && read->giftName == "玫瑰";
        });
}

TEST(GiftRequests, PayloadsEndWithAZeroByte) {
    struct Row {
        const char* name;
        Bytes payload;
        const char* hex;
    };
    // Each value is a big-endian word: 2000 is 07 D0, 30003 is 75 33, 1000 is 03 E8 and 10001 is
    // 27 11. 537/2 begins with the number of ids, whereas 537/4 has a zero word before that
    // number.
    const Row rows[] = {
        {"537/1", giftwire::queryRoomGiftsId(2000), "00 00 07 D0 00"},
        {"537/2", giftwire::queryGiftsInfo({1, 2}), "00 00 00 02 00 00 00 01 00 00 00 02 00"},
        {"537/4", giftwire::queryGiftsInfoEx({7}), "00 00 00 00 00 00 00 01 00 00 00 07 00"},
        {"537/3", giftwire::queryAnchorValue(30003, 2000), "00 00 75 33 00 00 07 D0 00"},
        {"535/8", giftwire::presentChargeGift(30003, 1000, 2000, 12, 9),
         "00 00 75 33 00 00 03 E8 00 00 07 D0 00 00 00 0C 00 00 00 09 00"},
        {"540/5", giftwire::queryFreeGift(1000, 2000), "00 00 03 E8 00 00 07 D0 00"},
        {"540/4", giftwire::presentFreeGift(30003, 1000, 2000, 3),
         "00 00 75 33 00 00 03 E8 00 00 07 D0 00 00 00 03 00"},
        {"541/10", giftwire::queryLumoBalance(10001), "00 00 27 11 00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toHex(row.payload), row.hex);
    }
}

TEST(RoomGifts, RepliesReachTheirCallbacks) {
    GiftRig rig;
    // The words are the result, the uin, one that is skipped and the value. With result 4 the same
    // uin and value are withheld, giving "popularity 4 0 0". 537/7 has this layout for the charm.
    EXPECT_TRUE(rig.feed(537, 3, Payload().u32(0).u32(30003).u32(0).u32(77)));
    EXPECT_TRUE(rig.feed(537, 3, Payload().u32(4).u32(30003).u32(0).u32(77)));
    EXPECT_TRUE(rig.feed(537, 7, Payload().u32(0).u32(30003).u32(0).u32(88)));
    EXPECT_TRUE(rig.feed(535, 8, Payload().u32(0).u32(1).u32(2).u32(3).u32(500)));
    EXPECT_TRUE(rig.feed(540, 4, Payload().u32(6)));
    // Three replies to 540/5 write one line: the first names another sub-room, the second gives 90
    // for the current one, the third has a failing result and ends after it.
    EXPECT_TRUE(rig.feed(540, 5, Payload().u32(0).u32(0).u32(kOtherRoom).u32(60).u32(0)));
    EXPECT_TRUE(rig.feed(540, 5, Payload().u32(0).u32(0).u32(kSubRoom).u32(90).u32(0)));
    EXPECT_TRUE(rig.feed(540, 5, Payload().u32(1)));
    EXPECT_TRUE(rig.feed(537, 9, Payload().u32(0))) << "other sub-commands are taken and dropped";
    EXPECT_EQ(rig.calls(),
              (std::vector<std::string>{"popularity 0 30003 77", "popularity 4 0 0", "charm 0 30003 88",
                                        "present 0 500", "free 6 0", "freeState 90"}));

    // The requests go out and answer yes at once.
    EXPECT_TRUE(rig.room->queryRoomGiftsId(2000));
    EXPECT_TRUE(rig.room->presentChargeGift(30003, kMainRoom, kSubRoom, 12, 1));
    EXPECT_EQ(rig.channel.sent.back().command, 535);
    EXPECT_EQ(rig.channel.sent.back().subcmd, 8);
}

TEST(GiftRequests, AnswerWhetherTheChannelTookTheRequest) {
    const std::vector<std::uint32_t> ids{kGiftA, kGiftB};
    expectRequestsAnswerTheChannel({
        {"gift ids", [](Room& r) { return r.queryRoomGiftsId(kSubRoom); }, 537, 1},
        {"gift info", [&](Room& r) { return r.queryGiftsInfo(ids); }, 537, 2},
        {"gift info ex", [&](Room& r) { return r.queryGiftsInfoEx(ids); }, 537, 4},
        {"popularity", [](Room& r) { return r.queryAnchorPopularity(30003, kSubRoom); }, 537, 3},
        {"charm", [](Room& r) { return r.queryAnchorCharm(30003, kSubRoom); }, 537, 7},
        {"charge gift", [](Room& r) { return r.presentChargeGift(30003, kMainRoom, kSubRoom, 12, 1); }, 535,
         8},
        {"free gift state", [](Room& r) { return r.queryFreeGift(kMainRoom, kSubRoom); }, 540, 5},
        {"free gift", [](Room& r) { return r.presentFreeGift(30003, kMainRoom, kSubRoom, 1); }, 540, 4},
        {"balance", [](Room& r) { return r.queryLumoBalance(kOwnUin); }, 541, 10},
    });
}

TEST(GiftBroadcast, DecoderRows) {
    // The part between the kind byte and the gift fields. It holds a one-byte run after its length
    // 1 and an empty run after length 0, so its size depends on its content and a decoder has to
    // walk it to find the 5 and 6 behind it.
    const Payload leading = Payload().u32(1).u16(1).u8('x').u32(2).u16(0).u32(3).u32(4);
    struct Row {
        const char* name;
        Bytes payload;
        std::optional<std::array<std::uint32_t, 4>> expected;  // kind, a, b, c
    };
    auto wrap = [](std::uint32_t app, const Payload& block) {
        return Payload().u32(app).u32(0).block16(block).bytes();
    };
    // Kind 1 gives two values and leaves c at 0; kind 2 gives three, and the length 2 with "hi"
    // behind them is not part of the result. The last two rows break off differently: one inside a
    // correctly measured block, one where the length 200 promises more than the single byte that
    // follows.
    const Row rows[] = {
        {"free_flowers", wrap(1011, Payload().u8(1).raw(leading).u32(5).u32(6)),
         std::array<std::uint32_t, 4>{1, 5, 6, 0}},
        {"paid_gift", wrap(1011, Payload().u8(2).raw(leading).u32(12).u32(3).u32(40).u16(2).u8('h').u8('i')),
         std::array<std::uint32_t, 4>{2, 12, 3, 40}},
        {"other_application", wrap(1012, Payload().u8(1).raw(leading).u32(5).u32(6)), std::nullopt},
        {"other_kind", wrap(1011, Payload().u8(3).raw(leading).u32(5).u32(6)), std::nullopt},
        {"cut_inside_the_block", wrap(1011, Payload().u8(2).raw(leading).u32(12)), std::nullopt},
        {"block_longer_than_payload", Payload().u32(1011).u32(0).u16(200).u8(1).bytes(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = giftwire::parseGiftBroadcast(row.payload);
        // Presence is compared first and ends the test on a difference, so *row.expected below is
        // read only when a value is there.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ((std::array<std::uint32_t, 4>{parsed->kind, parsed->a, parsed->b, parsed->c}),
                      *row.expected);
        }
    }
}

}  // namespace
}  // namespace room::gifttest
