// Every worked byte example of the ten schemas, both ways: the message built with its
// setters serialises to exactly the bytes, and the bytes parse back to exactly those fields.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/account.pb.h"
#include "pb/datareport.pb.h"
#include "pb/dir_interface.pb.h"
#include "pb/game_presenter.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/rvxproxy.pb.h"
#include "pb/videotrackmaster.pb.h"
#include "testsupport/Hex.h"

namespace {

using testsupport::fromHex;
using testsupport::toHex;

// Same known fields, presence included, and nothing unrecognised in `actual`.
template <class T>
testing::AssertionResult sameFields(const T& actual, const T& expected) {
    // The runtime keeps bytes it does not recognise (a full class as a field set, a lite class
    // as raw bytes); a message that holds exactly its known fields has none.
    if (!actual.unknown_fields().empty()) {
        // Returning here is what makes the byte comparison for lite classes valid, since leftover
        // unknown bytes would be written out again with the known fields.
        return testing::AssertionFailure() << "unrecognised fields remain in " << actual.GetTypeName();
    }
    // Has to be a compile-time branch: MessageDifferencer takes Message references, so this block
    // would not compile for a lite T.
    if constexpr (std::is_base_of_v<google::protobuf::Message, T>) {
        std::string differences;
        google::protobuf::util::MessageDifferencer differencer;
        // Has to be set before Compare, which fills the string as it finds differences.
        differencer.ReportDifferencesToString(&differences);
        // By default the differencer treats an unset field and one set to its default value as
        // different, which is how presence gets compared. Passing expected first makes the report
        // read as changes from expected to actual.
        if (!differencer.Compare(expected, actual)) {
            return testing::AssertionFailure() << differences;
        }
    } else {
        // Lite classes have no reflection. Without unrecognised bytes, equal encodings of the
        // same type mean equal fields.
        const std::string want = expected.SerializePartialAsString();
        // The partial form skips the check for required fields, so a message lacking one still
        // encodes and appears as a difference in the bytes.
        const std::string got = actual.SerializePartialAsString();
        if (want != got) {
            return testing::AssertionFailure()
                   << "fields encode as " << toHex(got) << ", expected " << toHex(want);
        }
    }
    return testing::AssertionSuccess();
}

// One row of the table with its message type hidden: the two functions know the concrete class, so
// examples of unrelated classes can share a vector and a single test suite.
struct WireExample {
    std::string name;
    std::string hex;
    std::function<testing::AssertionResult(const std::vector<std::uint8_t>&)> serialisesTo;
    std::function<testing::AssertionResult(const std::vector<std::uint8_t>&)> parsesBack;
};

// Test names and failure output show the row's name, not its bytes.
void PrintTo(const WireExample& row, std::ostream* os) {
    *os << row.name;
}

// Builds both directions of a row from one fill function, so the setters are written once. T must
// be named by the caller, because it cannot be deduced from a lambda passed as a std::function.
// Both closures copy fill, as they outlive this call.
template <class T>
WireExample example(std::string name, std::function<void(T&)> fill, std::string hex) {
    auto serialisesTo = [fill](const std::vector<std::uint8_t>& wire) {
        T message;
        fill(message);
        std::vector<std::uint8_t> bytes;
        // serialize reports a missing required field as a status, so an example that forgets one
        // fails here rather than at the byte comparison.
        if (pb::serialize(message, bytes) != pb::SerializeStatus::Ok) {
            return testing::AssertionFailure() << "refused to serialise";
        }
        // Compares the whole encoding, so field order and explicitly written zeros count. An extra
        // 18 00 is a failure even though it carries a zero.
        if (bytes != wire) {
            return testing::AssertionFailure() << "serialised " << toHex(bytes);
        }
        return testing::AssertionSuccess();
    };
    auto parsesBack = [fill](const std::vector<std::uint8_t>& wire) {
        // The expected message is filled by the same setters instead of being parsed, so it does
        // not depend on the code under test.
        T expected;
        fill(expected);
        T parsed;
        if (!pb::parseFrom(parsed, wire)) {
            return testing::AssertionFailure() << "did not parse";
        }
        // Runs after a successful parse; it also fails on fields the schema does not know, which
        // parsing alone would accept.
        return sameFields(parsed, expected);
    };
    return {std::move(name), std::move(hex), serialisesTo, parsesBack};
}

// The first mutable call creates the nested array message, so an empty list leaves it absent
// rather than present and empty.
void addCounters(rv::data_report::ReportItem& item, std::initializer_list<std::uint32_t> counters) {
    for (std::uint32_t counter : counters) {
        item.mutable_uint_array()->add_array_values(counter);
    }
}

// Fixes the version, report id, type and flag, and leaves the values that affect the encoded
// length to the caller. The flag is set to 0 on purpose: a set field is written even when zero,
// here as 38 00.
void fillJoinReport(rv::data_report::ReportData& m, std::uint64_t uin, std::uint32_t seq,
                    std::initializer_list<std::uint32_t> counters) {
    m.set_report_version(8006);
    m.set_report_uin(uin);
    auto* item = m.add_report_items();
    item->set_report_id(45000);
    item->set_data_type(rv::data_report::ReportItem::DT_UINT_ARRAY);
    addCounters(*item, counters);
    item->set_report_flag(0);
    item->set_report_seq(seq);
    // Field 4 of the outer message, so its bytes 20 C6 3E come after the whole report item.
    m.set_report_sub_version(8006);
}

// Sets all five numbers, zeros included, because each one must appear in the bytes. Room 24680,
// for instance, becomes 20 E8 C0 01, and an unused destination room still gives 28 00. Callers add
// the optional fields that come after these.
void fillJoin(phonesvr_protos::SJoinReq& m, std::uint32_t userShortId, std::uint32_t roomId,
              std::uint32_t dstRoomId) {
    m.set_entrytype(1);
    m.set_usershortid(userShortId);
    m.set_roomtype(0);
    m.set_roomid(roomId);
    m.set_dstroomid(dstRoomId);
}

// With operType 0 the message is 13 bytes: three for the uin, four for room 88001 (10 C1 AF 05)
// and two for each of the three zeros. An operType of -1 lengthens it by nine, as a negative int32
// takes ten bytes instead of one.
void fillVideoBroadcast(videomgrsvr_protos::RoomVideoStateBroadcast& m, std::int32_t operType) {
    m.set_uin(10001);
    m.set_roomid(88001);
    m.set_usertype(0);
    m.set_opertype(operType);
    m.set_livetype(0);
}

// The largest 32-bit value, which needs the longest varint of that width: FF FF FF FF 0F, five
// bytes.
constexpr std::uint32_t kMax32 = 4294967295U;

// Each row gives a name, the setters and the expected bytes. Setters may run in any order, since
// the encoder writes these fields by ascending number. A new row must set every required field, or
// serialize refuses it.
std::vector<WireExample> wireExamples() {
    using rv::data_report::ReportData;
    using rv::data_report::UintArray;
    namespace account = rvim::account;
    namespace video = videomgrsvr_protos;
    namespace proxy = phonesvr_protos;
    return {
        // Join-event report record.
        example<ReportData>(
            "ReportDataOfAJoinEvent",
            [](ReportData& m) {
                // The seven counters are not packed: each has its own key, so 3, 0, 1 starts as 08
                // 03 08 00 08 01 and the array takes 14 bytes (0E).
                fillJoinReport(m, 10001, 0, {3, 0, 1, 0, 0, 0, 2});
            },
            "08 C6 3E 10 91 4E 1A 1A 08 C8 DF 02 10 01 1A 0E 08 03 08 00 08 01 08 00 08 00 08 00 08 02 38 00 "
            "40 00 20 C6 3E"),
        example<ReportData>(
            "ReportDataLargestIs72Bytes",
            [](ReportData& m) {
                // The 72 bytes add up as 3 for the version, 6 for the uin, 2 for the item's key
                // and length, 58 for the item and 3 for the sub version. Within the item, the
                // seven counters take 6 bytes each, 42 in all (2A).
                fillJoinReport(m, kMax32, kMax32, {kMax32, kMax32, kMax32, kMax32, kMax32, kMax32, kMax32});
            },
            "08 C6 3E 10 FF FF FF FF 0F 1A 3A 08 C8 DF 02 10 01 1A 2A 08 FF FF FF FF 0F "
            "08 FF FF FF FF 0F 08 FF FF FF FF 0F 08 FF FF FF FF 0F 08 FF FF FF FF 0F "
            "08 FF FF FF FF 0F 08 FF FF FF FF 0F 38 00 40 FF FF FF FF 0F 20 C6 3E"),
        example<UintArray>(
            "UintArrayOfZeroCounters",
            [](UintArray& m) {
                // Elements of a repeated field are written even when zero, so seven zeros give
                // seven key and value pairs and not an empty message.
                for (int i = 0; i < 7; ++i)
                    m.add_array_values(0);
            },
            "08 00 08 00 08 00 08 00 08 00 08 00 08 00"),

        // Account service.
        example<account::AccountProto>(
            "AccountQuery",
            [](account::AccountProto& m) {
                // The nested request is filled before subcmd, yet subcmd comes first in the bytes
                // because its field number is lower.
                m.mutable_query_account_req()->set_uin(10001);
                m.set_subcmd(2);
            },
            "08 02 32 03 08 91 4E"),
        example<account::AccountProto>(
            "AccountCreate",
            [](account::AccountProto& m) {
                auto* req = m.mutable_create_account_req();
                req->set_sex(1);
                req->set_name("a1");
                // The zero timestamp is set explicitly and so appears as 18 00, making the request
                // eight bytes long.
                req->set_logo_timestamp(0);
                m.set_subcmd(1);
            },
            "08 01 22 08 08 01 12 02 61 31 18 00"),
        example<account::AccountProto>(
            "AccountPull",
            [](account::AccountProto& m) {
                // This list is packed, unlike the report counters: one key, a length of 3, then 01
                // for 1 and AC 02 for 300. Each mutable call returns the same nested message, so
                // both numbers land in one list.
                m.mutable_pull_accountinfo_req()->add_uin_list(1);
                m.mutable_pull_accountinfo_req()->add_uin_list(300);
                m.set_subcmd(5);
            },
            "08 05 62 05 0A 03 01 AC 02"),
        example<account::AccountProto>(
            "AccountPullOfNoUin",
            [](account::AccountProto& m) {
                // Calling mutable without using the result is enough to mark the request as
                // present, which gives 62 00. Removing the line as unused would drop those two
                // bytes.
                m.mutable_pull_accountinfo_req();
                m.set_subcmd(5);
            },
            "08 05 62 00"),
        example<account::AccountProto>(
            "AccountModifySignature",
            [](account::AccountProto& m) {
                // Just the signature is set, so the request holds field 4 alone (22 03 and the
                // text) and the other fields stay absent.
                m.mutable_modify_account_req()->set_signature("abc");
                m.set_subcmd(6);
            },
            "08 06 72 05 22 03 61 62 63"),
        example<account::AccountProto>(
            "AccountModifyOfNothing",
            [](account::AccountProto& m) {
                // An empty but present request again, encoded as 72 00; the parse direction checks
                // that presence survives.
                m.mutable_modify_account_req();
                m.set_subcmd(6);
            },
            "08 06 72 00"),
        example<account::AccountProto>(
            "AccountResultThreeIsZigZag", [](account::AccountProto& m) { m.set_result(3); }, "10 06"),
        example<account::AccountProto>(
            "AccountResultMinusOneIsZigZag", [](account::AccountProto& m) { m.set_result(-1); }, "10 01"),
        example<account::AccountInfo>(
            "AccountInfoSexMinusOneTakesTenBytes", [](account::AccountInfo& m) { m.set_sex(-1); },
            "10 FF FF FF FF FF FF FF FF FF 01"),
        example<account::IDAccount>(
            "IDAccountFieldsWithTwoByteKeys",
            [](account::IDAccount& m) {
                // Field numbers from 16 up no longer fit a one-byte key. Province is field 16, so
                // its key is 16 * 8 = 128, written as 80 01 ahead of the value 01.
                m.set_province(1);
                m.set_city(2);
                m.set_city_zone(3);
            },
            "80 01 01 88 01 02 90 01 03"),

        // Room video state.
        example<video::VideoProcessProto>(
            "VideoStateQuery",
            [](video::VideoProcessProto& m) {
                m.set_subcmd(2);
                auto* req = m.mutable_msggetroomvideoinforeq();
                req->set_uin(10001);
                req->set_roomid(88001);
                // An empty string that has been set is still written, as 1A 00. It counts towards
                // the nested length of 9: three bytes of uin, four of room and these two.
                req->set_sig("");
            },
            "08 02 22 09 08 91 4E 10 C1 AF 05 1A 00"),
        // The broadcast payload is these bytes behind the room's two-byte length 00 0D.
        example<video::RoomVideoStateBroadcast>(
            "VideoBroadcastAnchorStopped",
            [](video::RoomVideoStateBroadcast& m) { fillVideoBroadcast(m, 0); },
            "08 91 4E 10 C1 AF 05 18 00 20 00 28 00"),
        example<video::RoomVideoStateBroadcast>(
            "VideoBroadcastInt32MinusOneTakesTenBytes",
            [](video::RoomVideoStateBroadcast& m) { fillVideoBroadcast(m, -1); },
            "08 91 4E 10 C1 AF 05 18 00 20 FF FF FF FF FF FF FF FF FF 01 28 00"),
        example<video::VideoLiveInfo>(
            "VideoAnchorNickAsUtf16",
            [](video::VideoLiveInfo& m) {
                m.set_videochanel(0);
                m.set_gender(0);
                m.set_logotimestamp(0);
                // The length 4 is needed because the text contains zero bytes; built from the bare
                // literal, the string would end after "A". Each character takes two bytes, low
                // byte first: 41 00 62 00.
                m.set_nick(std::string("A\0b\0", 4));
                m.set_nowtime(0);
                m.set_gameid(0);
                m.set_uin(10001);
            },
            "08 00 10 00 18 00 22 04 41 00 62 00 28 00 30 00 40 91 4E"),

        // Proxy session.
        example<proxy::SLoginReq>(
            "ProxyLogin",
            [](proxy::SLoginReq& m) {
                m.set_uin(10001);
                // Thirty-two zero bytes, given by count. They are ordinary content to the encoder,
                // which writes length 20 (hex) and then all of them.
                m.set_machinecode(std::string(32, '\0'));
            },
            "08 91 4E 12 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
        example<proxy::SHelloReq>(
            "ProxyHello", [](proxy::SHelloReq& m) { m.set_uin(10001); }, "08 91 4E"),
        example<proxy::SPendingReq>(
            "ProxyPendingStateZero",
            [](proxy::SPendingReq& m) {
                m.set_uin(10001);
                // Zero is set explicitly so that 10 00 is sent; an unset state would leave the
                // message at three bytes.
                m.set_state(0);
            },
            "08 91 4E 10 00"),
        example<proxy::ReportIlligalContent>(
            "ProxyContentReport", [](proxy::ReportIlligalContent& m) { m.set_uin(0); }, "08 00"),
        example<proxy::STokenReq>(
            "ProxyPushToken",
            [](proxy::STokenReq& m) {
                // The token travels as its 64 text characters, not as the 32 bytes they spell,
                // hence length 40 (hex) and a start of 30 31 for "01".
                m.set_token("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
            },
            "0A 40 30 31 30 32 30 33 30 34 30 35 30 36 30 37 30 38 30 39 30 61 30 62 30 63 30 64 30 65 30 66 "
            "31 30 31 31 31 32 31 33 31 34 31 35 31 36 31 37 31 38 31 39 31 61 31 62 31 63 31 64 31 65 31 66 "
            "32 30"),
        example<proxy::SJoinReq>(
            "JoinMainRoomById", [](proxy::SJoinReq& m) { fillJoin(m, 0, 24680, 0); },
            "08 01 10 00 18 00 20 E8 C0 01 28 00"),
        example<proxy::SJoinReq>(
            "JoinMainRoomByShortId",
            [](proxy::SJoinReq& m) {
                // Both room numbers stay 0 here and the room is named by the text field 6, which
                // follows the five numbers as 32 04 38 38 38 38.
                fillJoin(m, 1, 0, 0);
                m.set_shortid("8888");
            },
            "08 01 10 01 18 00 20 00 28 00 32 04 38 38 38 38"),
        example<proxy::SJoinReq>(
            "JoinMainRoomAndSubRoomTogether",
            [](proxy::SJoinReq& m) {
                fillJoin(m, 0, 24680, 67890);
                // The flag is field 8, so its zero appears as 40 00 after the destination room
                // 67890 (28 B2 92 04). The two simpler joins leave it unset and have no such
                // bytes.
                m.set_joindstroomflag(0);
            },
            "08 01 10 00 18 00 20 E8 C0 01 28 B2 92 04 40 00"),
        example<proxy::SPullRecommendRoomReq>(
            "RecommendedRoomsQuery",
            [](proxy::SPullRecommendRoomReq& m) {
                m.set_uin(10001);
                // A bool is a varint on the wire, so false is written as 10 00, the same form as
                // the zero numbers around it.
                m.set_pageswitch(false);
                m.set_startpos(0);
                m.set_itemcnt(0);
                m.set_recommendtype(1);
                m.set_subtype(0);
                m.set_timestamp(0);
            },
            "08 91 4E 10 00 18 00 20 00 28 01 30 00 38 00"),
        example<proxy::SPullRecommendRoomTypeReq>(
            "RoomCategoriesQuery",
            [](proxy::SPullRecommendRoomTypeReq& m) {
                m.set_uin(10001);
                // Set to 0 rather than left out, so the request ends in 10 00.
                m.set_timestamp(0);
            },
            "08 91 4E 10 00"),

        // Directory, video track, game presenter and push services.
        example<dir_interface::GetInterfaceListProto>(
            "DirectoryQuery",
            [](dir_interface::GetInterfaceListProto& m) {
                m.set_subcmd(dir_interface::SUB_CMD_GET_INTERFACE_BY_TYPE);
                auto* req = m.mutable_getinterfacebytypereq();
                // inf_type is repeated, hence add. Its single entry 3 is written as 08 03, just as
                // a singular field would be. The zero room type still gives 10 00.
                req->add_inf_type(proto_access::InfRVX);
                req->set_room_type(proto_access::RoomFix);
                req->set_client_type(dir_interface::CLIENT_TYPE_MOBILE);
            },
            "08 01 1A 06 08 03 10 00 18 02"),
        example<proto_videotrackmaster::GetOnlineAnchorReq>(
            "OnlineAnchorsQuery",
            [](proto_videotrackmaster::GetOnlineAnchorReq& m) {
                m.set_uin(300);
                // An unpacked list: the key 10 is repeated for each entry, giving 10 05 10 07.
                m.add_uinlist(5);
                m.add_uinlist(7);
            },
            "08 AC 02 10 05 10 07"),
        example<game_presenter_protos::GamePresenterListProto>(
            "PresenterQuery",
            [](game_presenter_protos::GamePresenterListProto& m) {
                m.set_subcmd(3);
                // Both calls reach the same nested request, which encodes to five bytes: 08 AC 02
                // for 300 and 10 05 for the room.
                m.mutable_presenter_list_req()->set_uin(300);
                m.mutable_presenter_list_req()->set_roomid(5);
            },
            "08 03 22 05 08 AC 02 10 05"),
        example<game_presenter_protos::GamePresenterListProto>(
            "PresenterEnvelopeSint32MinusOne",
            [](game_presenter_protos::GamePresenterListProto& m) { m.set_result(-1); }, "10 01"),
        example<game_presenter_protos::GamePresenterListRsp>(
            "PresenterAnswerInt32MinusOne",
            [](game_presenter_protos::GamePresenterListRsp& m) { m.set_result(-1); },
            "08 FF FF FF FF FF FF FF FF FF 01"),
        example<pushsvr_protos::RetrieveMessageExtReq>(
            "PushExtensionQuery",
            [](pushsvr_protos::RetrieveMessageExtReq& m) {
                m.set_user_id(300);
                // Enums are encoded by number, here 2, so an alias with the same number would
                // produce the same bytes.
                m.set_msg_type(pushsvr_protos::PUSH_MSG_TYPE_ANCHOR);
                m.set_msg_id(7);
            },
            "08 AC 02 10 02 18 07"),
    };
}

class WireExampleTest : public testing::TestWithParam<WireExample> {};

// Covers the encoding direction on its own, so a row that fails here can still pass the parsing
// test and show which side is wrong.
TEST_P(WireExampleTest, BuiltMessageSerialisesToTheBytes) {
    EXPECT_TRUE(GetParam().serialisesTo(fromHex(GetParam().hex)));
}

// Starts from the written hex rather than from serialised output, so an encoder and a parser that
// share the same mistake do not cancel out.
TEST_P(WireExampleTest, BytesParseToTheFields) {
    EXPECT_TRUE(GetParam().parsesBack(fromHex(GetParam().hex)));
}

// The table is expanded once per test of the suite, so each row yields two tests. Row names become
// part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Examples, WireExampleTest, testing::ValuesIn(wireExamples()),
                         [](const testing::TestParamInfo<WireExample>& info) { return info.param.name; });

}  // namespace
