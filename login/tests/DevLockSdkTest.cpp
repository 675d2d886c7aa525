// The device-lock interface against the transfer double: the order rules, every outcome of a reply
// or a transfer failure, and what a delegate with only the catch-all callback hears.
#include <gtest/gtest.h>

#include "login/devlock/PloginDevLockSdk.h"
#include "platform/ManualLoop.h"
#include "support/DevLockReplies.h"
#include "support/PlatformRig.h"
#include "support/RecordingTran.h"

namespace login {
namespace {

using testing::counted;
using testing::devLockReply;
using testing::fromHex;
using testing::hex16;
using testing::withLength;
using Events = std::vector<std::string>;

// Gives code, title and message in that order, with "-" for an absent text; sErrorAdd is left out.
std::string errText(const PloginErrInfo& e) {
    return std::to_string(e.wErrorCode) + "," + e.sErrorTitle.value_or("-") + "," + e.sErrorMsg.value_or("-");
}

// Records outcomes as text like the recorder of the flow test, but overrides the failure callbacks
// for SMS requests and closing as well, and lets a test choose which callbacks it claims to
// answer.
class SdkRecorder final : public PloginDevLockCallbackProtocol {
public:
    // Set this before the first request when a test wants a delegate that claims fewer callbacks;
    // the default claims all of them.
    std::uint32_t answers = 0xFFFFFFFF;
    Events events;
    PloginDevLocStatusInfo detail;

    std::uint32_t devLockAnswers() const override { return answers; }
    void onQueryStatusSucc(std::uint32_t setup, const PloginDevLocStatusInfo& d) override {
        detail = d;
        add("onQueryStatusSucc(" + std::to_string(setup) + ")");
    }
    void onQueryStatusFail(std::int32_t r, const PloginErrInfo& e) override {
        fail("onQueryStatusFail", r, e);
    }
    void onAskSmsSucc(std::uint16_t left, std::uint16_t limit) override {
        add("onAskSmsSucc(" + std::to_string(left) + "," + std::to_string(limit) + ")");
    }
    void onAskSmsFail(std::int32_t r, std::uint16_t left, std::uint16_t limit,
                      const PloginErrInfo& e) override {
        // The order is result, messages left, time limit, then the error text.
        // "onAskSmsFail(1,3,60,18,-,net)" means result 1, 3 messages left, a limit of 60, error
        // code 18, no title and the message "net".
        add("onAskSmsFail(" + std::to_string(r) + "," + std::to_string(left) + "," + std::to_string(limit) +
            "," + errText(e) + ")");
    }
    void onOpenDevLockSucc() override { add("onOpenDevLockSucc"); }
    void onOpenDevLockFail(std::int32_t r, const PloginErrInfo& e) override {
        fail("onOpenDevLockFail", r, e);
    }
    void onCheckSmsCodeFailed(const PloginErrInfo& e) override {
        add("onCheckSmsCodeFailed(" + errText(e) + ")");
    }
    void onCloseDevLockSucc() override { add("onCloseDevLockSucc"); }
    void onCloseDevLockFail(std::int32_t r, const PloginErrInfo& e) override {
        fail("onCloseDevLockFail", r, e);
    }
    void onDevLockFail(std::int32_t r, const PloginErrInfo& e) override { fail("onDevLockFail", r, e); }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
    // Puts the callback's result before the error's own code, so "(16,7,T,M)" means result 16 with
    // error code 7.
    void fail(const char* name, std::int32_t r, const PloginErrInfo& e) {
        add(std::string(name) + "(" + std::to_string(r) + "," + errText(e) + ")");
    }
};

// Records of replies.
const std::string kOk = "0001" + withLength("00000000 00000000 0000 0000 0000 0000");
// Builds the same record as kOk, but with a chosen code and with title "T" and message "M", so a
// test can see that the server's texts reach the delegate.
std::string result(std::uint32_t code) {
    return "0001" + withLength(testing::hex32(code) + "00000000" + counted("T") + counted("M") + "0000 0000");
}
// The leading 1 is the value passed to onQueryStatusSucc, the byte 01 becomes cAllowSet and the
// counted text becomes sProtectInfo.
const std::string kSetup = "0003" + withLength("00000001 01" + counted("protect") + "0000 0000 0000 0000");
// Country code and phone number are followed by a 32-bit field, then 5 messages left and a time
// limit of 0x003C, which is 60.
const std::string kPhone = "0004" + withLength(counted("86") + counted("138****0000") + "00000001 0005 003C");
const std::string kGuide = "000E" + withLength("0002" + counted("guide") + "0000 0000");
// Small records show the layout plainly: a two-byte tag, a two-byte length, then the value. Here
// that is tag 8, length 2 and the bytes 51 52.
const std::string kSig = "0008 0002 5152";
const std::string kKey = "000B 0002 B1B2";
// The six bytes are "new", a zero byte and two more bytes. The text ends at the zero, so the
// detail shows "new", and it takes precedence over the text of kSetup.
const std::string kGuideText = "0012 0006" + testing::toHex(testing::bytesOf("new")) + "00 4142";

// Puts the 16-bit record count in front of the joined records, so two records start with 0002. It
// serves replies of every type, not just status replies.
std::string status(const std::vector<std::string>& records) {
    std::string list;
    for (const auto& r : records) {
        list += r;
    }
    return hex16(records.size()) + list;
}

// Unlike the rig of the flow test, this one gives the double no loop and no roles. Nothing is
// answered until the test calls reply, deliver or fail, so the state between request and answer
// can be examined.
struct Rig {
    platform::ManualLoop loop;
    testing::PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();
    std::shared_ptr<testing::RecordingTran::Shared> tran = std::make_shared<testing::RecordingTran::Shared>();
    SdkRecorder delegate;
    std::unique_ptr<PloginDevLockSdk> sdk = std::make_unique<PloginDevLockSdk>(
        loop, *platform, testing::RecordingTran::factory(tran), 0x10, 0x20, 1, &delegate);

    // Wraps the hex records in a reply packet of the given type and hands it to the client
    // straight away; callbacks have run by the time this returns.
    void reply(std::uint16_t type, const std::string& records) {
        tran->deliver(fromHex(devLockReply(type, records)));
    }
    Events take() { return std::exchange(delegate.events, {}); }
    // Brings the interface to the point where SMS, check and direct opening are allowed, then
    // discards the event. The default records include both signature and key; pass a shorter list
    // to leave something out.
    void statusDone(const std::vector<std::string>& records = {kOk, kSetup, kPhone, kGuide, kSig, kKey}) {
        // A failed ASSERT returns only from this helper; the calling test carries on.
        ASSERT_EQ(sdk->queryDevLockStatus("10001"), 0);
        reply(5, status(records));
        take();
    }
    // Message type of the last packet sent.
    std::uint16_t lastType() const {
        const auto& p = tran->sends.back().payload;
        // The type is stored high byte first, so 00 08 gives 8. At least one packet must have been
        // sent.
        return static_cast<std::uint16_t>(p[9] << 8 | p[10]);
    }
    // Walks the records of the last packet and tells whether one has the given tag. It reads only
    // tags and lengths, never the values.
    bool lastHas(std::uint16_t tag) const {
        // The records start after the head and the u16 count.
        const auto& p = tran->sends.back().payload;
        // The packet's last byte lies outside the records, hence size minus 1, and a step is taken
        // only while a full four-byte tag and length remain.
        for (std::size_t i = 113; i + 4 <= p.size() - 1;) {
            const std::uint16_t t = static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]);
            if (t == tag) {
                return true;
            }
            // Skips the tag, the length and the value: a record with a two-byte value at 113 puts
            // the next one at 119.
            i += 4 + static_cast<std::size_t>(p[i + 2] << 8 | p[i + 3]);
        }
        return false;
    }
};

TEST(DevLockSdk, StatusReplyDetail) {
    Rig r;
    ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    ASSERT_EQ(r.tran->sends.size(), 1u);
    EXPECT_EQ(r.tran->sends[0].role, kDevLockTransferRole);
    EXPECT_EQ(r.tran->sends[0].appid, 0x10u);
    EXPECT_EQ(r.tran->sends[0].isEcdh, 0);
    // The process is busy from the send until the reply is handled, and idle again afterwards.
    EXPECT_EQ(r.sdk->iInDevLockProcess(), kDevLockQuerying);
    r.reply(5, status({kOk, kSetup, kPhone, kGuide, kSig, kGuideText}));
    EXPECT_EQ(r.take(), Events{"onQueryStatusSucc(1)"});
    const auto& d = r.delegate.detail;
    // kSetup says "protect", but the separate guide text record wins.
    EXPECT_EQ(d.sProtectInfo, "new");
    EXPECT_EQ(d.sPhoneNo, "138****0000");
    EXPECT_EQ(d.sCountryCode, "86");
    EXPECT_EQ(d.wAvailMsgCnt, 5);
    EXPECT_EQ(d.wTimeLimit, 60);
    EXPECT_EQ(d.sMbGuideMsg, "guide");
    EXPECT_EQ(d.cAllowSet, 1);
    EXPECT_EQ(r.sdk->iInDevLockProcess(), kDevLockIdle);

    // The later replies lack the phone and guide text records. The phone, the count and the text
    // "new" from the first reply must not linger, so sProtectInfo falls back to the text of
    // kSetup.
    r.statusDone({kOk, kSetup, kGuide});
    ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    r.reply(5, status({kOk, kSetup, kGuide}));
    EXPECT_EQ(r.delegate.detail.sPhoneNo, std::nullopt);
    EXPECT_EQ(r.delegate.detail.wAvailMsgCnt, 0);
    EXPECT_EQ(r.delegate.detail.sProtectInfo, "protect");
}

TEST(DevLockSdk, OrderRules) {
    Rig r;
    // Before a status query there is nothing to build these requests on; all three are refused
    // with 6 and nothing is sent.
    EXPECT_EQ(r.sdk->askDevLockSms("10001"), 6);
    EXPECT_EQ(r.sdk->checkDevLockSms("10001", "123456"), 6);
    EXPECT_EQ(r.sdk->openDevLockDirectly("10001"), 6);
    EXPECT_TRUE(r.tran->sends.empty());

    r.statusDone({kOk, kSetup, kGuide, kSig});
    EXPECT_EQ(r.sdk->openDevLockDirectly("10001"), 6);  // no key handed out
    ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    // While a query is pending, every further request is refused, and so is changing the message
    // types.
    EXPECT_EQ(r.sdk->queryDevLockStatus("10001"), 6);
    EXPECT_EQ(r.sdk->closeDevLock("10001"), 6);
    EXPECT_EQ(r.sdk->setMsgType(9, 10, 11), 6);
    r.sdk->resetDevLockProcess();
    // The three are the query inside statusDone, the accepted query after it and the explicit
    // reset. The refused query in between does not count.
    EXPECT_EQ(r.tran->resets, 3);  // each status query resets too
    EXPECT_EQ(r.sdk->queryDevLockStatus("10001"), 0);

    r.reply(5, status({kOk, kSetup, kGuide, kSig, kKey}));
    r.take();
    ASSERT_EQ(r.sdk->openDevLockDirectly("10001"), 0);
    // Direct opening uses the same message type as the SMS check; the records tell them apart, 0xb
    // for the key against 0x7 for the code.
    EXPECT_EQ(r.lastType(), 8);
    EXPECT_TRUE(r.lastHas(0xb));
    EXPECT_FALSE(r.lastHas(0x7));
    r.reply(8, kOk);
    EXPECT_EQ(r.take(), Events{"onOpenDevLockSucc"});
    // The signature and the key serve later requests until the next status query.
    ASSERT_EQ(r.sdk->checkDevLockSms("10001", "123456"), 0);
    EXPECT_TRUE(r.lastHas(0x7));
    EXPECT_TRUE(r.lastHas(0x8));
}

TEST(DevLockSdk, ReplyOutcomes) {
    // One case: the request that sets up the state, then the type and records of the reply, and
    // the events that reply must cause.
    struct Row {
        const char* name;
        std::function<void(Rig&)> request;
        std::uint16_t type;
        std::string records;
        Events events;
    };
    // ASSERT macros return without a value, so these helpers have to be void; the result is
    // checked inside them.
    const auto query = [](Rig& r) { ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0); };
    // An SMS request is refused without a status query, so one is completed first. Its event is
    // dropped, which leaves only the outcome of the row's own reply.
    const auto ask = [](Rig& r) {
        r.statusDone();
        ASSERT_EQ(r.sdk->askDevLockSms("10001"), 0);
    };
    const auto check = [](Rig& r) {
        r.statusDone();
        ASSERT_EQ(r.sdk->checkDevLockSms("10001", "123456"), 0);
    };
    // Closing needs no earlier status query, so it starts from a fresh rig.
    const auto close = [](Rig& r) { ASSERT_EQ(r.sdk->closeDevLock("10001"), 0); };
    // Server failures give 16, then the low 16 bits of the server's code: 0x12345 becomes 0x2345,
    // which is 9029. Code 1209 in an SMS check has its own callback. The result is judged before
    // the type, so type 33 reports an unknown command only when the result is zero. In the cut
    // record the length says 9 but one byte follows, and the whole reply is rejected although its
    // first record is complete.
    const std::vector<Row> rows = {
        {"status_without_guide",
         query,
         5,
         status({kOk, kSetup}),
         {"onDevLockFail(16,16,-,security server data not complete(need Details)!)"}},
        {"status_result_7", query, 5, status({result(7)}), {"onQueryStatusFail(16,7,T,M)"}},
        {"no_result_record",
         query,
         5,
         status({kSetup}),
         {"onDevLockFail(16,16,-,security server data not complete(need CommResp)!)"}},
        {"ask_ok", ask, 7, status({kOk, "0006 0004 0004 0078"}), {"onAskSmsSucc(4,120)"}},
        {"ask_without_counts",
         ask,
         7,
         status({kOk}),
         {"onDevLockFail(16,16,-,security server data not complete(need SMSInfo)!)"}},
        {"check_ok", check, 8, status({kOk}), {"onOpenDevLockSucc"}},
        {"check_result_5", check, 8, status({result(5)}), {"onOpenDevLockFail(16,5,T,M)"}},
        {"check_wrong_code", check, 8, status({result(1209)}), {"onCheckSmsCodeFailed(1209,T,M)"}},
        {"close_ok", close, 12, status({kOk}), {"onCloseDevLockSucc"}},
        {"close_result_0x12345", close, 12, status({result(0x12345)}), {"onCloseDevLockFail(16,9029,T,M)"}},
        {"unknown_type", query, 33, status({kOk}), {"onDevLockFail(16,6,-,Unknow command=33)"}},
        {"unknown_type_failure", query, 33, status({result(3)}), {"onDevLockFail(16,3,T,M)"}},
        {"record_cut",
         query,
         5,
         "0002" + kOk + "0003 0009 00",
         {"onDevLockFail(16,17,-,decode pkg content error)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        row.request(r);
        r.reply(row.type, row.records);
        EXPECT_EQ(r.take(), row.events);
        // Every outcome, failures included, must leave the process idle, or the next request would
        // be refused.
        EXPECT_EQ(r.sdk->iInDevLockProcess(), kDevLockIdle);
    }
    {
        SCOPED_TRACE("empty_payload_is_a_bad_head");
        Rig r;
        query(r);
        // An empty reply fails at the head, before any record is read, and a new query is accepted
        // afterwards.
        r.tran->deliver({});
        EXPECT_EQ(r.take(), Events{"onDevLockFail(16,17,-,decode head error)"});
        EXPECT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    }
}

TEST(DevLockSdk, TransferFailuresAndRefusedSends) {
    {
        SCOPED_TRACE("failure_18_during_ask_keeps_the_counts");
        Rig r;
        r.statusDone();
        ASSERT_EQ(r.sdk->askDevLockSms("10001"), 0);
        // Leaves 3 messages and a limit of 60 behind, which the failure of the second request has
        // to report.
        r.reply(7, status({kOk, "0006 0004 0003 003C"}));
        r.take();
        ASSERT_EQ(r.sdk->askDevLockSms("10001"), 0);
        r.tran->fail(18, std::string("net"));
        // Transfer failure 18 reaches the delegate as result 1, while the error keeps code 18 and
        // the text. Failures 16 and 1 below keep their number in both places.
        EXPECT_EQ(r.take(), Events{"onAskSmsFail(1,3,60,18,-,net)"});
    }
    {
        SCOPED_TRACE("failure_during_first_ask_has_no_counts");
        Rig r;
        r.statusDone();
        ASSERT_EQ(r.sdk->askDevLockSms("10001"), 0);
        r.tran->fail(16, std::nullopt);
        // The phone record of the status reply carried 5 and 60, yet zeros are reported: the
        // counts here come only from the reply to an SMS request.
        EXPECT_EQ(r.take(), Events{"onAskSmsFail(16,0,0,16,-,-)"});
    }
    {
        SCOPED_TRACE("failure_1_on_status");
        Rig r;
        ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
        r.tran->fail(1);
        EXPECT_EQ(r.take(), Events{"onQueryStatusFail(1,1,-,-)"});
    }
    {
        SCOPED_TRACE("send_refused_no_st");
        Rig r;
        // The double refuses the first send with 2. That code goes back to the caller as the
        // return value, so no callback follows, and the process is idle at once.
        r.tran->sendResults = {2};
        EXPECT_EQ(r.sdk->queryDevLockStatus("10001"), 2);
        EXPECT_EQ(r.sdk->iInDevLockProcess(), kDevLockIdle);
        EXPECT_TRUE(r.take().empty());
        EXPECT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    }
}

TEST(DevLockSdk, MessageTypesSet) {
    Rig r;
    ASSERT_EQ(r.sdk->setMsgType(9, 10, 11), 0);
    ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
    EXPECT_EQ(r.lastType(), 9);
    // The configured type also governs how replies are read: 9 is now taken as the status reply,
    // where 5 was used before.
    r.reply(9, status({kOk, kSetup, kGuide, kSig}));
    EXPECT_EQ(r.take(), Events{"onQueryStatusSucc(1)"});
    ASSERT_EQ(r.sdk->closeDevLock("10001"), 0);
    // setMsgType takes no type for closing, which stays at 12.
    EXPECT_EQ(r.lastType(), 12);
}

// A delegate with only the catch-all callback hears every outcome there.
TEST(DevLockSdk, OnlyTheCatchAllCallback) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> run;
        std::string event;
    };
    // Returns a function that completes a status query, makes the request and delivers the reply.
    // It captures by value because it is stored in the rows and runs after these parameters are
    // gone.
    const auto replyTo = [](std::function<std::int32_t(PloginDevLockSdk&)> request, std::uint16_t type,
                            std::string records) {
        return [request, type, records](Rig& r) {
            // The query's own outcome also lands in the catch-all here and is dropped. The
            // signature and key are kept all the same, so the request that follows is accepted.
            r.statusDone({kOk, kSetup, kGuide, kSig, kKey});
            ASSERT_EQ(request(*r.sdk), 0);
            r.reply(type, records);
        };
    };
    const auto query = [](PloginDevLockSdk& s) { return s.queryDevLockStatus("10001"); };
    const auto ask = [](PloginDevLockSdk& s) { return s.askDevLockSms("10001"); };
    const auto check = [](PloginDevLockSdk& s) { return s.checkDevLockSms("10001", "1"); };
    const auto close = [](PloginDevLockSdk& s) { return s.closeDevLock("10001"); };
    // Each outcome becomes error 17 with the name of the callback the delegate lacks; the server's
    // own code and texts are not passed on. A bad head belongs to the catch-all anyway, so it
    // keeps its usual message.
    const std::vector<Row> rows = {
        {"status_ok", replyTo(query, 5, status({kOk, kSetup, kGuide})),
         "onDevLockFail(16,17,-,need onQueryStatusSucc.)"},
        {"status_fail", replyTo(query, 5, status({result(2)})),
         "onDevLockFail(16,17,-,need onQueryStatusFail.)"},
        {"ask_ok", replyTo(ask, 7, status({kOk, "0006 0004 0001 0002"})),
         "onDevLockFail(16,17,-,need onAskSmsSucc.)"},
        {"ask_fail", replyTo(ask, 7, status({result(2)})), "onDevLockFail(16,17,-,need onAskSmsFail.)"},
        {"check_ok", replyTo(check, 8, status({kOk})), "onDevLockFail(16,17,-,need onOpenDevLockSucc.)"},
        {"check_fail", replyTo(check, 8, status({result(2)})),
         "onDevLockFail(16,17,-,need onOpenDevLockFail.)"},
        {"wrong_code", replyTo(check, 8, status({result(1209)})),
         "onDevLockFail(16,17,-,need onCheckSmsCodeFailed.)"},
        {"close_ok", replyTo(close, 12, status({kOk})), "onDevLockFail(16,17,-,need onCloseDevLockSucc.)"},
        {"close_fail", replyTo(close, 12, status({result(2)})),
         "onDevLockFail(16,17,-,need onCloseDevLockFail.)"},
        {"bad_head",
         [](Rig& r) {
             ASSERT_EQ(r.sdk->queryDevLockStatus("10001"), 0);
             // Two bytes are too few for a head, so the reply fails before its type or records are
             // looked at.
             r.tran->deliver(std::vector<std::uint8_t>{0x03, 0x00});
         },
         "onDevLockFail(16,17,-,decode head error)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        // Has to be set before the run, since the first outcome arrives during it.
        r.delegate.answers = PloginDevLockCallbackProtocol::kAnswersDevLockFail;
        row.run(r);
        EXPECT_EQ(r.take(), Events{row.event});
    }
}

TEST(DevLockSdk, TwoInterfacesKeepTheirOwnStateAndShareTheSequence) {
    Rig a;
    Rig b;
    a.statusDone();
    ASSERT_EQ(b.sdk->queryDevLockStatus("10002"), 0);
    // b's status query reset only its own table.
    EXPECT_EQ(a.sdk->askDevLockSms("10001"), 0);
    // Reads the sequence number from bytes 27 to 30 of the last packet, high byte first.
    const auto seq = [](const Rig& r) {
        const auto& p = r.tran->sends.back().payload;
        return static_cast<std::uint32_t>(p[27] << 24 | p[28] << 16 | p[29] << 8 | p[30]);
    };
    const std::uint32_t aSeq = seq(a);
    ASSERT_EQ(b.tran->sends.size(), 1u);
    const std::uint32_t bSeq = seq(b);
    EXPECT_EQ(aSeq, bSeq + 2);
    b.reply(5, status({kOk, kSetup, kGuide}));
    EXPECT_EQ(b.take(), Events{"onQueryStatusSucc(1)"});
    // The reply to b must not be heard by a, whose delegate and transfer double are its own.
    EXPECT_TRUE(a.take().empty());
}

}  // namespace
}  // namespace login
