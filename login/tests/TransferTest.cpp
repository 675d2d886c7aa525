// The transfer channel and its client against the fake transfer service on loopback: the bytes of
// the body and the A1 block, both request forms, the replies, the ECDH refusal with its resend, the
// failures and the send results.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/transfer/PloginTranSdk.h"
#include "login/transfer/TransferCodec.h"
#include "support/FakeTranCore.h"
#include "support/LoginRig.h"

namespace login {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginTransferPeer;
using testing::LoginNetRig;
using testsupport::fromHex;

constexpr std::uint32_t kUin = 10001;
constexpr std::uint32_t kTransferAppid = 0x1000B01;
// Its bytes, high byte first, are the 5e0f0a0b that opens the expected A1 blocks and the plain
// ECDH payload below, so those hex rows must change together with this value.
constexpr std::uint32_t kServerTime = 0x5E0F0A0B;  // the fake core's time

Bytes plainBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// One callback as it arrived. The delegate fills it by position, so the order of the fields
// matters. A success carries result 0 and no message, and a failure carries empty data.
struct Outcome {
    bool success = false;
    bool v2 = false;
    std::int32_t result = 0;
    std::optional<std::string> msg;
    Bytes data;
};

// Turns callbacks into a list in order of arrival, so a test can run the loop first and check
// afterwards. The data is copied out of the span because the test reads it after the callback has
// returned.
class RecordingDelegate final : public PloginTranCallbackProtocol {
public:
    // Bit mask handed out by tranAnswers. Zero declares no optional callback, so the client stays
    // with the plain pair; the kAnswers bits make it call the _v2 pair instead.
    std::uint32_t answers = 0;
    std::vector<Outcome> outcomes;
    // Runs inside a failure callback (a resend, as the registration and QR-code features do).
    std::function<void(std::int32_t)> onFailure;

    void tranSuccessWithData(std::span<const std::uint8_t> data) override {
        outcomes.push_back({true, false, 0, std::nullopt, Bytes(data.begin(), data.end())});
    }
    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override {
        // Recorded before onFailure runs, so the refusal keeps its place ahead of whatever a
        // resend from inside the hook produces: refusal at index 0, result of the resend at index
        // 1.
        outcomes.push_back({false, false, result, msg, {}});
        if (onFailure) {
            onFailure(result);
        }
    }
    std::uint32_t tranAnswers() const override { return answers; }
    void tranSuccess_v2(PloginTranClient&, std::span<const std::uint8_t> data) override {
        outcomes.push_back({true, true, 0, std::nullopt, Bytes(data.begin(), data.end())});
    }
    void tranFailed_v2(PloginTranClient&, std::int32_t result,
                       const std::optional<std::string>& msg) override {
        outcomes.push_back({false, true, result, msg, {}});
    }
};

class TransferTest : public ::testing::Test {
protected:
    TransferTest() {
        // Account 10001 owns an ST for this one appid, and "alice" is a second way to it: the name
        // gives "10001", which is the key of the signature table. Another account or appid
        // therefore finds no signature.
        core.addSt(kUin, kTransferAppid, peers::LoginPeer::stSig(), peers::LoginPeer::stKey());
        core.names["alice"] = std::to_string(kUin);
        client = std::make_unique<PloginTranSdk>(services(), core, &delegate);
    }

    // Reads the port of the fake service from the rig, so it can be called only once the rig
    // member exists. The factory test calls it again to build a second client on the same loop and
    // network.
    PloginTransportServices services() {
        return {rig.loop, LoginNetwork{*rig.network, *rig.http}, rig.info, secureRandomSource(),
                peer().port()};
    }
    LoginTransferPeer& peer() { return rig.peer.transfer(); }

    // Drives the loop until the list holds at least n outcomes. The count runs from the start of
    // the test or the last clear, so a second send waits for 2, not for 1. Because more than n
    // also satisfies it, tests that demand exactly one outcome check the size separately.
    bool waitForOutcomes(std::size_t n) {
        return rig.loop.runUntil([&] { return delegate.outcomes.size() >= n; });
    }

    // Members are destroyed in reverse order, so the client goes first, while the delegate, core
    // and rig it was built from still exist. Keep it declared last.
    LoginNetRig rig{LoginNetRig::Options{}};
    testing::FakeTranCore core;
    RecordingDelegate delegate;
    std::unique_ptr<PloginTranSdk> client;
};

// The plain structures, from the independent script beside the test data (make_transfer_rows.py).
TEST(TransferCodecTest, BodyAndA1BlockMatchTheLayout) {
    const Bytes guid(16, 0x47);
    const Bytes data = plainBytes("hi");
    const Bytes a2 = plainBytes("a2");
    // Length fields in this block count their own four bytes: the account "10001" is written with
    // length 9, the 16-byte guid with 0x14 and the data "hi" with 6. The absent A2 still takes its
    // place as a bare length of 4.
    transfer::A1Fields fields{kServerTime, kUin, 0x01000000, 0x10, std::nullopt, 85, guid, data};
    EXPECT_EQ(
        transfer::buildA1Block(fields),
        fromHex("5e0f0a0b000000640000005a000000000000000931303030310100000000000010000000000000000000000000"
                "00000004000000080000005500000010000000000000000000000000010000000000000014474747474747474747"
                "47474747474747000000066869"));
    // Two bytes of A2 turn its length from 4 into 6 and raise both outer lengths by two, 0x64 to
    // 0x66 and 0x5a to 0x5c. Nothing else in the block may move.
    fields.a2 = a2;
    EXPECT_EQ(
        transfer::buildA1Block(fields),
        fromHex("5e0f0a0b000000660000005c000000000000000931303030310100000000000010000000000000000000000000"
                "000000066132000000080000005500000010000000000000000000000000010000000000000014474747474747"
                "47474747474747474747000000066869"));

    struct Row {
        const char* name;
        transfer::BodyFields fields;
        const char* hex;
    };
    const Bytes st = plainBytes("ST");
    const Bytes pp = plainBytes("PP");
    const Bytes timed = fromHex("00000001 7879");
    const Bytes back = plainBytes("back");
    const Bytes p = plainBytes("P");
    // The first row splits into type 01, payload length 0002, appid 01000b01, role 00000055, ST
    // length 0002, "ST", extension length 00 and the payload "PP". Without an ST its length stays
    // as 0000. In the last row the extension length 0a covers a count of 1, tag 0172, length 4 and
    // the four bytes of "back": 2 + 2 + 2 + 4 = 10.
    const Row rows[] = {
        {"with ST", {1, kTransferAppid, 85, st, std::nullopt, pp}, "01000201000b010000005500025354005050"},
        {"without ST", {0, 7, 95, {}, std::nullopt, timed}, "000006000000070000005f000000000000017879"},
        {"ECDH-back extension",
         {0, 0, 114, {}, std::span<const std::uint8_t>(back), p},
         "000001000000000000007200000a0001017200046261636b50"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(transfer::buildTransferBody(row.fields), fromHex(row.hex));
    }
}

TEST(TransferCodecTest, OversizedPartsAreRefused) {
    auto& random = secureRandomSource();
    const std::array<std::uint8_t, 16> key{};
    // Exactly as large as the payload area, so any byte added around the data overflows it. The
    // first argument of buildPayload picks the form: 0 puts the server time before the plain data,
    // 1 ciphers under the key, 3 builds the A1 block.
    const Bytes big(transfer::kPayloadArea, 1);
    transfer::A1Fields fields;
    fields.data = big;
    EXPECT_FALSE(transfer::buildPayload(0, std::nullopt, fields, random)) << "data + 4 over the area";
    // A key is passed here so that the refusal can come from the size and not from a missing key.
    EXPECT_FALSE(transfer::buildPayload(1, TeaKeyView(key), fields, random)) << "ciphered over the area";
    EXPECT_FALSE(transfer::buildPayload(3, std::nullopt, fields, random)) << "A1 block over the area";
    // The largest data the plain form takes: four bytes of server time and this data fill the area
    // to its last byte. It pins the limit as inclusive.
    const Bytes fits(transfer::kPayloadArea - 4, 1);
    fields.data = fits;
    EXPECT_TRUE(transfer::buildPayload(0, std::nullopt, fields, random));

    // The extension adds six bytes of count, tag and length to the signature, so 250 makes 256,
    // one more than its single length byte can hold. A longest signature of 249 follows from that.
    const Bytes longBack(250, 2);
    transfer::BodyFields body{0, 0, 0, {}, std::span<const std::uint8_t>(longBack), {}};
    EXPECT_FALSE(transfer::buildTransferBody(body)) << "extension over its one-byte length";
    // A body that already fills the wrap area leaves no room for what the wrapping puts around it.
    const Bytes wrapBig(transfer::kWrapArea, 3);
    EXPECT_FALSE(transfer::wrapBody(false, key, {}, {}, wrapBig, random));
}

TEST(TransferCodecTest, ReplyBodyAndEcdhBackList) {
    const Bytes key(16, 0x5c);
    // code 0, sub 0, length, reserved 2 bytes, data.
    auto reply = transfer::parseReplyBody(fromHex("00 00 0002 02 aabb 7879"),
                                          std::span<const std::uint8_t, 16>(key.data(), 16));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, plainBytes("xy"));
    // The reserved length claims five bytes where two follow, so the parser must refuse instead of
    // stepping past the end.
    EXPECT_FALSE(transfer::parseReplyBody(fromHex("00 00 0002 05 aabb"),
                                          std::span<const std::uint8_t, 16>(key.data(), 16)))
        << "shorter than its reserved length";
    // Sub-command 1 marks ciphered data. The same two bytes that passed as plain data above are no
    // valid cipher text, so the whole reply is refused and not handed on undeciphered.
    EXPECT_FALSE(transfer::parseReplyBody(fromHex("00 01 0002 00 7879"),
                                          std::span<const std::uint8_t, 16>(key.data(), 16)))
        << "sub-command 1 data that the ST key does not open";
    // The list is a count followed by tag, length and value. The walk has to step over the 0171
    // record by its length to reach 0172, whose value abcd is the result.
    EXPECT_EQ(transfer::ecdhBackSigFrom(fromHex("0002 0171 0001 ff 0172 0002 abcd")), fromHex("abcd"));
    // The count promises three records and the second claims nine bytes with one present. The 0172
    // value read before the break is still returned, so a damaged tail does not lose the
    // signature.
    EXPECT_EQ(transfer::ecdhBackSigFrom(fromHex("0003 0172 0001 01 0173 0009 00")), fromHex("01"))
        << "a record cut short ends the list";
}

TEST_F(TransferTest, AccountVariantCarriesTheStInTheClearAndTheDataUnderItsKey) {
    const Bytes data = plainBytes("register me");
    for (const std::uint8_t subCmd : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(subCmd));
        delegate.outcomes.clear();
        LoginTransferPeer::Plan plan;
        plan.subCmd = subCmd;
        plan.reserved = plainBytes("rsv");
        plan.data = plainBytes("answer");
        // Plans are used up one for each request in the order pushed, so the plan has to be queued
        // before the send it answers.
        peer().pushPlan(plan);
        ASSERT_EQ(client->sendToPfloginTran("alice", kTransferAppid, 505, data), kTranSendOk);
        // The loop has not run since the first send, so that transfer is still open and the second
        // is turned away. The refused call must leave no trace: two rounds give two requests
        // below, not four.
        EXPECT_EQ(client->sendToPfloginTran("alice", kTransferAppid, 505, data), kTranSendBusy);
        ASSERT_TRUE(waitForOutcomes(1));
        ASSERT_TRUE(delegate.outcomes[0].success);
        EXPECT_FALSE(delegate.outcomes[0].v2);
        EXPECT_EQ(delegate.outcomes[0].data, plainBytes("answer"));
        // The client must be idle again by now, or the send of the next round would be answered
        // busy.
        EXPECT_FALSE(client->iInTranProcess());
    }
    const auto requests = peer().requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.cmdVer, 0);
    EXPECT_EQ(request.keyMode, 0) << "plain form";
    EXPECT_EQ(request.headUin, kUin);
    EXPECT_EQ(request.tranType, 1);
    EXPECT_EQ(request.appid, kTransferAppid);
    EXPECT_EQ(request.role, 505u);
    // The ST travels readable in the body, and the service finds the key for the data through it.
    // The data itself has to come back equal after deciphering, which shows that both sides used
    // the key stored with that ST.
    EXPECT_EQ(request.stSig, peers::LoginPeer::stSig());
    EXPECT_EQ(request.svrTime, kServerTime);
    EXPECT_EQ(request.data, data);
    EXPECT_EQ(peer().connections(), 2u) << "every transfer on a fresh connection";
}

TEST_F(TransferTest, AppidVariantWithEcdhSendsTheDataInTheClearUnderTheShareKey) {
    // The share key is worked out by the peer from the client's public key, so both ends hold the
    // same secret. Without this line the service could not open the ECDH frame.
    rig.info.shareKey = peer().shareKeyFor(rig.info.clientPublicKey);
    LoginTransferPeer::Plan plan;
    plan.subCmd = 0;
    plan.data = plainBytes("plain answer");
    // Makes the service cipher its reply under the share key, which drives the client through its
    // second attempt after the frame key has failed.
    plan.key = LoginTransferPeer::ReplyKey::ShareKey;
    peer().pushPlan(plan);
    ASSERT_EQ(client->sendToPfloginTranECDH(0, 95, plainBytes("abc")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(1));
    ASSERT_TRUE(delegate.outcomes[0].success) << "the reply opens under the share key after the frame key";
    EXPECT_EQ(delegate.outcomes[0].data, plainBytes("plain answer"));
    const auto request = peer().requests().at(0);
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.cmdVer, 6);
    EXPECT_EQ(request.keyMode, 1);
    EXPECT_EQ(request.headUin, 0u);
    EXPECT_EQ(request.tranType, 0);
    EXPECT_TRUE(request.stSig.empty());
    EXPECT_FALSE(request.ecdhBackSig);
    // Type 0 payload is four bytes of server time followed by the data as given. The ECDH wrapping
    // around the body is what hides it, since this variant has no ST and so no ST key.
    EXPECT_EQ(request.payload, fromHex("5e0f0a0b 616263")) << "server time and data, unciphered";
}

TEST_F(TransferTest, EcdhRefusalLetsTheCallbackResendWithoutAgreementThenAgreementReturns) {
    rig.info.shareKey = peer().shareKeyFor(rig.info.clientPublicKey);
    const Bytes backSig = plainBytes("ecdh-back-sig");
    // The refusal is reply code 180 with a record list as its data. The 0171 record stands first
    // so that the client has to search for 0172 and cannot simply take the first value.
    LoginTransferPeer::Plan refused;
    refused.code = 180;
    refused.subCmd = 0;
    refused.data = peers::LoginPeer::list(
        {peers::LoginPeer::tlv(0x171, plainBytes("other")), peers::LoginPeer::tlv(0x172, backSig)});
    peer().pushPlan(refused);
    // Starts at a value no send returns here, so a hook that never ran shows up in the check of
    // resent below.
    std::int32_t resent = -1;
    delegate.onFailure = [&](std::int32_t result) {
        if (result == kTranFailEcdhRefused) {
            EXPECT_FALSE(client->transport().isEcdhEnable());
            // Sent from inside the failure callback. It is accepted only if the client has already
            // closed the refused transfer before calling the delegate; otherwise this would be
            // answered busy.
            resent = client->sendToPfloginTranECDH(0, 114, plainBytes("again"));
        }
    };
    ASSERT_EQ(client->sendToPfloginTranECDH(0, 114, plainBytes("first")), kTranSendOk);
    // Two outcomes from one send by the test: the refusal and the answer to the resend. No plan is
    // left for the resend, so the service falls back to its default, a successful reply.
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(resent, kTranSendOk);
    EXPECT_FALSE(delegate.outcomes[0].success);
    EXPECT_EQ(delegate.outcomes[0].result, 180);
    EXPECT_EQ(delegate.outcomes[0].msg, std::nullopt);
    EXPECT_TRUE(delegate.outcomes[1].success);
    // Agreement was off inside the callback and is back once the resend is done, so the refusal
    // affects a single transfer and not the rest of the client's life.
    EXPECT_TRUE(client->transport().isEcdhEnable());

    ASSERT_EQ(client->sendToPfloginTranECDH(0, 114, plainBytes("later")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(3));
    const auto requests = peer().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].keyMode, 1);
    EXPECT_EQ(requests[1].keyMode, 3) << "resent from inside the callback";
    EXPECT_EQ(requests[1].ecdhBackSig, backSig);
    EXPECT_EQ(requests[1].data, plainBytes("again"));
    EXPECT_EQ(requests[2].keyMode, 1) << "a later resend agrees a key again";
    // The signature from the refusal goes out once, with the resend. A later request must not
    // carry it along, since it agrees a key of its own.
    EXPECT_FALSE(requests[2].ecdhBackSig);
}

TEST_F(TransferTest, FailuresReachTheDelegateWithTheirResults) {
    struct Row {
        const char* name;
        LoginTransferPeer::Fault fault;
        std::uint8_t code;
        std::int32_t result;
        std::optional<std::string> msg;
    };
    // Results fall into two groups. A reply that arrived but is bad or negative gives 16, with
    // "rsp pkg error" only if the package itself could not be read; a connection lost before the
    // reply gives 1 and no message. The service's own code, 5 in the first row, is not passed
    // through.
    const Row rows[] = {
        {"nonzero reply code", LoginTransferPeer::Fault::None, 5, 16, std::nullopt},
        {"missing end byte", LoginTransferPeer::Fault::MissingEnd, 0, 16, "rsp pkg error"},
        {"length below 17", LoginTransferPeer::Fault::ShortLength, 0, 16, "rsp pkg error"},
        {"no key opens the body", LoginTransferPeer::Fault::WrongKey, 0, 16, "rsp pkg error"},
        {"connection reset", LoginTransferPeer::Fault::CloseAfterRead, 0, 1, std::nullopt},
        {"connection closed without an error", LoginTransferPeer::Fault::CloseQuietly, 0, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        delegate.outcomes.clear();
        LoginTransferPeer::Plan plan;
        plan.fault = row.fault;
        plan.code = row.code;
        peer().pushPlan(plan);
        ASSERT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 85, plainBytes("x")), kTranSendOk);
        ASSERT_TRUE(waitForOutcomes(1));
        // Lets events still queued after the first callback run, such as the close that follows an
        // unreadable reply. A transfer must report exactly one outcome, and a second one would
        // show up here.
        rig.loop.runUntilIdle();
        ASSERT_EQ(delegate.outcomes.size(), 1u);
        EXPECT_FALSE(delegate.outcomes[0].success);
        EXPECT_EQ(delegate.outcomes[0].result, row.result);
        EXPECT_EQ(delegate.outcomes[0].msg, row.msg);
        EXPECT_FALSE(client->iInTranProcess());
    }
}

TEST_F(TransferTest, RefusedSendsLeaveTheClientIdleWithoutTouchingTheNetwork) {
    const Bytes data = plainBytes("x");
    // A chain of refusals on one client: had any of them left it marked as in process, the next
    // would return busy instead of its own result.
    EXPECT_EQ(client->sendToPfloginTran("bob", kTransferAppid, 505, data), kTranSendNoSig)
        << "name without entry";
    EXPECT_EQ(client->sendToPfloginTran("10002", kTransferAppid, 505, data), kTranSendNoSig)
        << "no ST for the account";
    EXPECT_EQ(client->sendToPfloginTran("10001", kTransferAppid + 1, 505, data), kTranSendNoSig)
        << "no ST for the appid";
    // The account has a valid ST here, so missing data is the sole reason left for the refusal.
    // Absent data differs from empty data, which is accepted further down.
    EXPECT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 505, std::nullopt), kTranSendBadData);
    EXPECT_EQ(client->sendToPfloginTran(0, 95, std::nullopt), kTranSendBadData);
    // Checked before the first accepted send, because from there on the count is no longer zero.
    EXPECT_EQ(peer().connections(), 0u);
    const Bytes big(transfer::kPayloadArea, 1);
    EXPECT_EQ(client->sendToPfloginTran(0, 95, big), kTranSendBadData) << "payload over its area";
    EXPECT_EQ(client->sendToPfloginTran(0, 95, Bytes(20000, 1), 0), kTranSendOk) << "fits the plain form";
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_TRUE(delegate.outcomes[0].success);
    // The same 20000 bytes that just went through in the plain form. With the server time the
    // payload is 20004 bytes, which the payload area takes but the smaller wrap area does not.
    EXPECT_EQ(client->sendToPfloginTranECDH(0, 95, Bytes(20000, 1)), kTranSendBadData)
        << "over the wrap area";
    EXPECT_FALSE(client->iInTranProcess());
    EXPECT_EQ(client->sendToPfloginTran(0, 95, Bytes{}), kTranSendOk) << "empty data is sent";
    ASSERT_TRUE(waitForOutcomes(2));

    // A server list built from empty tables has no address to offer. The data and the client state
    // are fine, so the send fails at choosing a server, and it too must leave the client idle.
    RemortServerList empty(rig.info, rig.dir.path() / "Empty", rig.listRandom, ServerTables{});
    rig.info.serverList = &empty;
    EXPECT_EQ(client->sendToPfloginTran(0, 95, data), kTranSendNoServer);
    EXPECT_FALSE(client->iInTranProcess());
}

TEST_F(TransferTest, OptionalCallbacksArePreferredWhenDeclared) {
    // Set after the client was built, so the client has to ask tranAnswers when it reports an
    // outcome and cannot rely on an answer taken at construction.
    delegate.answers =
        PloginTranCallbackProtocol::kAnswersTranSuccessV2 | PloginTranCallbackProtocol::kAnswersTranFailedV2;
    LoginTransferPeer::Plan failing;
    failing.code = 3;
    peer().pushPlan(LoginTransferPeer::Plan{});
    peer().pushPlan(failing);
    ASSERT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 85, plainBytes("a")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(1));
    ASSERT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 85, plainBytes("b")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_TRUE(delegate.outcomes[0].success && delegate.outcomes[0].v2);
    EXPECT_TRUE(!delegate.outcomes[1].success && delegate.outcomes[1].v2);
    EXPECT_EQ(delegate.outcomes[1].result, 16);
}

TEST_F(TransferTest, AfterResetNothingOfTheAbandonedTransferArrives) {
    LoginTransferPeer::Plan first;
    first.data = plainBytes("abandoned");
    LoginTransferPeer::Plan second;
    second.data = plainBytes("kept");
    peer().pushPlan(first);
    peer().pushPlan(second);
    ASSERT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 85, plainBytes("1")), kTranSendOk);
    // Waits until the service holds the first request, so its plan is used up and a reply may
    // already be on the way when the reset comes. Without this wait the second request could take
    // the "abandoned" plan.
    ASSERT_TRUE(peer().waitForRequests(1));
    EXPECT_TRUE(client->resetTranProcess());
    ASSERT_EQ(client->sendToPfloginTran("10001", kTransferAppid, 85, plainBytes("2")), kTranSendOk)
        << "accepted at once";
    ASSERT_TRUE(waitForOutcomes(1));
    // Gives a late reply of the first transfer the chance to arrive. The list must still hold one
    // outcome, the one of the second transfer.
    rig.loop.runUntilIdle();
    ASSERT_EQ(delegate.outcomes.size(), 1u);
    EXPECT_EQ(delegate.outcomes[0].data, plainBytes("kept"));
}

TEST_F(TransferTest, FactoryMakesClientsOnTheNamedLoop) {
    // The factory takes the shared services and core once, and the delegate with each client it
    // makes.
    const auto factory = makePloginTranSdkFactory(services(), core);
    RecordingDelegate other;
    auto made = factory(other);
    ASSERT_EQ(made->sendToPfloginTran("alice", kTransferAppid, 85, plainBytes("f")), kTranSendOk);
    ASSERT_TRUE(rig.loop.runUntil([&] { return !other.outcomes.empty(); }));
    // With no plan or handler set, the service sends the request's data back, hence the "f".
    EXPECT_EQ(other.outcomes[0].data, plainBytes("f"));
    // The fixture's own client shares loop and service with the made one, yet its delegate must
    // hear nothing.
    EXPECT_TRUE(delegate.outcomes.empty());
}

// The fake service's routing that the feature lanes plug their servers into.
TEST_F(TransferTest, TheServiceAnswersByRoleThenByItsDefault) {
    // Echoes the data with a mark added, so the reply can be told from the service's default echo.
    peer().setRoleHandler(505, [](const LoginTransferPeer::Request& request) {
        LoginTransferPeer::Plan plan;
        plan.data = request.data;
        plan.data.push_back('!');
        return plan;
    });
    peer().setDefaultHandler([](const LoginTransferPeer::Request&) {
        LoginTransferPeer::Plan plan;
        plan.code = 7;
        return plan;
    });
    ASSERT_EQ(client->sendToPfloginTran("alice", kTransferAppid, 505, plainBytes("lock")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(1));
    // Role 114 has no handler, so the default handler answers with code 7, which reaches the
    // delegate as result 16.
    ASSERT_EQ(client->sendToPfloginTran("alice", kTransferAppid, 114, plainBytes("qr")), kTranSendOk);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(delegate.outcomes[0].data, plainBytes("lock!"));
    EXPECT_FALSE(delegate.outcomes[1].success);
    EXPECT_EQ(delegate.outcomes[1].result, 16);
}

}  // namespace
}  // namespace login
