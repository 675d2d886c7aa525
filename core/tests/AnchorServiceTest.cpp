// The anchor and ticket services on a logged-in session: requests, the subscription pages, the
// online state and the ticket replies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SessionRig.h"
#include "core/AnchorService.h"
#include "core/ProxyServer.h"
#include "pb/videotrackmaster.pb.h"

namespace {

using core::Bytes;
using sessiontest::SessionRig;
using testsupport::fromHex;
using testsupport::toHex;

// Both delegate roles share one recorder: a callback appends its arguments, so a test pumps the
// rig until a vector has grown to the size it waits for and then checks the values by index.
struct AnchorScreen final : core::AnchorDelegate, core::TicketDelegate {
    std::vector<std::pair<int, int>> pages;  // count, num
    std::vector<int> online;
    std::vector<std::string> profiles;
    std::vector<std::vector<int>> subscribers;
    std::vector<std::vector<std::int64_t>> tickets;
    void OnQueryMyAnchors(const std::vector<core::UserInfo>&, int count, int num) override {
        pages.emplace_back(count, num);
    }
    void onQueryAnchorOnlineStatus(int outcome) override { online.push_back(outcome); }
    void onQueryAnchorProfile(const std::string& text) override { profiles.push_back(text); }
    void onQueryAnchorSubscribers(int result, std::uint32_t uin, int count, int sub) override {
        subscribers.push_back({result, static_cast<int>(uin), count, sub});
    }
    void onQueryTicket(int result, std::uint32_t uin, int num) override {
        tickets.push_back({result, uin, num});
    }
};

class AnchorServiceTest : public ::testing::Test {
protected:
    // The login comes first because the services are taken from the logged-in account. The null
    // checks end the set-up before a delegate is added through a null pointer.
    void SetUp() override {
        rig.loginFully();
        anchors = rig.account().anchorService();
        tickets = rig.account().ticketService();
        ASSERT_NE(anchors, nullptr);
        ASSERT_NE(tickets, nullptr);
        anchors->delegates().addDelegate(screen);
        tickets->delegates().addDelegate(screen);
    }
    // Sends a reply from the peer's side; the tests await its effect with rig.pump. A failed
    // ASSERT here leaves this helper, not the test that called it.
    void reply(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload) {
        ASSERT_TRUE(rig.proxyPeer.send(rig.proxyPeer.proxyReply(command, subcmd, payload, true)));
    }
    std::vector<std::uint32_t> uins() const {
        std::vector<std::uint32_t> out;
        for (const auto& a : anchors->getAnchorsList()) {
            out.push_back(a.uin);
        }
        return out;
    }
    std::vector<int> statuses() const {
        std::vector<int> out;
        for (const auto& a : anchors->getAnchorsList()) {
            out.push_back(a.status);
        }
        return out;
    }
    // Main room 1000 and sub room 2000 differ so that a test can tell which one reached the
    // anchor. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    Bytes onlineReply(std::uint32_t result, const std::vector<std::uint32_t>& listed) {
        proto_videotrackmaster::GetOnlineAnchorRsp rsp;
        rsp.set_result(result);
        for (const auto uin : listed) {
            auto* entry = rsp.add_anchorlist();
            entry->set_uin(uin);
            entry->set_mainroomid(1000);
            entry->set_subroomid(2000);
        }
        Bytes bytes;
        EXPECT_EQ(pb::serialize(rsp, bytes), pb::SerializeStatus::Ok);
        return bytes;
    }

    SessionRig rig;
    core::AnchorService* anchors = nullptr;
    core::TicketService* tickets = nullptr;
    std::shared_ptr<AnchorScreen> screen = std::make_shared<AnchorScreen>();
};

TEST_F(AnchorServiceTest, RequestPayloads) {
    struct Row {
        const char* name;
        std::function<bool()> call;
        std::uint16_t command;
        std::uint8_t subcmd;
        const char* payload;
    };
    // Numbers are big-endian. The session's uin 10001 leads as 00 00 27 11, except in the profile
    // request, which starts with the asked uin 5, then a one-byte count 01 and the id 02. The
    // anchor 0x1000000AA is wider than 32 bits and goes out as its low half, 00 00 00 AA. The five
    // payloads end in a zero byte.
    const Row rows[] = {
        {"subscribe", [&] { return anchors->subcribeAnchor(0x1000000AAull); }, 536, 1,
         "00 00 27 11 00 00 00 AA 00"},
        {"subscriber", [&] { return anchors->queryAnchorSubscriber(5, 2000); }, 536, 3,
         "00 00 27 11 00 00 00 05 00 00 07 D0 00"},
        {"page", [&] { return anchors->querySubcribedAnchorsBegin(0, 1000); }, 536, 4,
         "00 00 27 11 00 00 00 00 00 00 03 E8 00"},
        {"profile", [&] { return anchors->queryAnchorProfile(5, {2}); }, 544, 1, "00 00 00 05 01 02 00"},
        {"ticket", [&] { return tickets->queryTicket(); }, 398, 2, "00 00 27 11 00"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.call()) << row.name;
        ASSERT_TRUE(rig.pump([&] { return !rig.proxyFramesOf(row.command, row.subcmd).empty(); }))
            << row.name;
        EXPECT_EQ(toHex(rig.proxyFramesOf(row.command, row.subcmd).back().payload),
                  toHex(fromHex(row.payload)))
            << row.name;
    }
    // More ids than the one-byte count holds are refused.
    EXPECT_FALSE(anchors->queryAnchorProfile(5, std::vector<std::uint32_t>(256, 2)));
}

TEST_F(AnchorServiceTest, RequestsAnswerNoWhileTheProxyIsDown) {
    // A channel of its own that never connects: the session's channel would reconnect at once.
    core::ProxyServer down(rig.loop, rig.network, core::SessionKey{}, rig.account().getUserInfo().uin, {});
    core::AnchorService downAnchors(down, rig.account());
    core::TicketService downTickets(down, rig.account());
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"subscribe", [&] { return downAnchors.subcribeAnchor(0x1000000AAull); }},
        {"subscriber", [&] { return downAnchors.queryAnchorSubscriber(5, 2000); }},
        {"profile", [&] { return downAnchors.queryAnchorProfile(5, {2}); }},
        {"ticket", [&] { return downTickets.queryTicket(); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_FALSE(call()) << name;
    }
}

TEST_F(AnchorServiceTest, PagesAddEachUinOnce) {
    // No anchors: the online query sends nothing.
    anchors->queryMyAnchorsOnlineStatus();
    // Read in fours: result 0, a zero, count 5, num 2, then uin 7 twice. The delegate gets 5 and 2
    // as sent, while the list takes 7 once.
    reply(536, 4, fromHex("00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 02 00 00 00 07 00 00 00 07"));
    ASSERT_TRUE(rig.pump([&] { return screen->pages.size() == 1; }));
    EXPECT_EQ(screen->pages[0], (std::pair<int, int>{5, 2}));
    EXPECT_EQ(uins(), (std::vector<std::uint32_t>{7}));
    // Checked after the page has gone through, which gives an online query sent by mistake time to
    // show up at the peer.
    EXPECT_TRUE(rig.proxyFramesOf(0x3300).empty());

    // Result 1 with nothing after it: the delegate still hears of a page, with zeros, and the
    // anchors already listed stay.
    reply(536, 4, fromHex("00 00 00 01"));
    ASSERT_TRUE(rig.pump([&] { return screen->pages.size() == 2; }));
    EXPECT_EQ(screen->pages[1], (std::pair<int, int>{0, 0}));
    EXPECT_EQ(uins(), (std::vector<std::uint32_t>{7}));

    // Removal goes by uin: this object has just the uin set, and that is enough.
    core::UserInfo fresh;
    fresh.uin = 7;
    anchors->removeSubcribeAnchor(fresh);
    EXPECT_TRUE(anchors->getAnchorsList().empty());
}

TEST_F(AnchorServiceTest, OnlineStateMarksListedAnchors) {
    for (const std::uint32_t uin : {7u, 8u, 9u}) {
        core::UserInfo anchor;
        anchor.uin = uin;
        anchor.status = 1;
        anchors->addSubcribeAnchor(anchor);
    }
    anchors->queryMyAnchorsOnlineStatus();
    ASSERT_TRUE(rig.pump([&] { return !rig.proxyFramesOf(0x3300, 1).empty(); }));
    proto_videotrackmaster::GetOnlineAnchorReq request;
    ASSERT_TRUE(pb::parseFrom(request, rig.proxyFramesOf(0x3300, 1)[0].payload));
    EXPECT_EQ(request.uin(), sessiontest::kUin);
    EXPECT_EQ(std::vector<std::uint32_t>(request.uinlist().begin(), request.uinlist().end()),
              (std::vector<std::uint32_t>{7, 8, 9}));

    // A failure changes nothing.
    reply(0x3300, 1, onlineReply(3, {8}));
    ASSERT_TRUE(rig.pump([&] { return screen->online.size() == 1; }));
    // Result 3 reaches the delegate as 1, so it learns that the query failed but not the server's
    // code. The reply lists 8 alone; had that list been applied, 7 and 9 would have dropped to 0
    // below.
    EXPECT_EQ(screen->online[0], 1);
    EXPECT_EQ(statuses(), (std::vector<int>{1, 1, 1}));

    // 8 listed, 42 not: only 8 stays online.
    reply(0x3300, 1, onlineReply(0, {8, 42}));
    ASSERT_TRUE(rig.pump([&] { return screen->online.size() == 2; }));
    EXPECT_EQ(screen->online[1], 0);
    // 7 and 9 fall to 0 for being absent from the reply, and 42 is not added: an online reply
    // marks anchors, it does not bring new ones.
    EXPECT_EQ(statuses(), (std::vector<int>{0, 1, 0}));
    // The anchor's roomId is the reply's main room, not its sub room.
    EXPECT_EQ(anchors->getAnchorsByUin(8)->roomId, 1000u);
    EXPECT_EQ(anchors->getOnlineAnchorList().size(), 1u);
    EXPECT_EQ(anchors->getOfflineAnchorList().size(), 2u);
}

TEST_F(AnchorServiceTest, RepliesWithResultsAndProfiles) {
    // The body stops after result 5, so the uin, count and sub reach the delegate as zeros.
    reply(536, 3, fromHex("00 00 00 05"));
    // The profile: id 2's text, then an id without a value ends the reading.
    reply(544, 1, fromHex("00 00 00 00 00 00 00 00 02 02 00 03 E4 B8 BB 09"));
    // In the profile reply the 02 after eight zero bytes counts the entries: id 02 has length 00
    // 03 and the bytes E4 B8 BB, and id 09 has nothing behind it. The text read so far is still
    // delivered.
    ASSERT_TRUE(rig.pump([&] { return screen->subscribers.size() == 1 && screen->profiles.size() == 1; }));
    EXPECT_EQ(screen->subscribers[0], (std::vector<int>{5, 0, 0, 0}));
    EXPECT_EQ(screen->profiles[0], "主");
}

TEST_F(AnchorServiceTest, TicketOfAnotherUinIsReportedNotKept) {
    // One result byte, then uin 00 00 27 11, which is the session's own 10001, and ticket 9. The
    // next reply carries uin 5 and ticket 99 (hex 63).
    reply(398, 2, fromHex("00 00 00 27 11 00 00 00 09"));
    reply(398, 2, fromHex("00 00 00 00 05 00 00 00 63"));
    ASSERT_TRUE(rig.pump([&] { return screen->tickets.size() == 2; }));
    EXPECT_EQ(screen->tickets[0], (std::vector<std::int64_t>{0, 10001, 9}));
    EXPECT_EQ(screen->tickets[1], (std::vector<std::int64_t>{0, 5, 99}));
    // The reply for uin 5 came last, so a service that ignored the uin would have left 99 here.
    EXPECT_EQ(rig.account().getUserInfo().ticket, 9);
}

}  // namespace
