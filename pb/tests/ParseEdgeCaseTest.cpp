// Parse failures and edge cases: required fields missing at any depth, numbers outside an
// enum, packed and unpacked lists, fields the schema does not know, malformed input, and
// messages that must not be taken for one another.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "pb/ChatMsg.pb.h"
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

using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;
using testsupport::fromHex;
using testsupport::normalisedHex;
using testsupport::toHex;

// One row of the table. The message type is hidden inside `run`, which lets rows for different
// generated classes share one vector; `input` stays hex text until the test body decodes it.
struct EdgeCase {
    std::string name;
    std::string input;
    std::function<void(const std::vector<std::uint8_t>&)> run;
};

// Test names and failure output show the row's name, not its bytes.
void PrintTo(const EdgeCase& row, std::ostream* os) {
    *os << row.name;
}

// Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void. If
// serialising fails, the bytes are empty and so is the returned text, which then fails the
// caller's comparison too.
template <class T>
std::string reserialised(const T& message) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(pb::serialize(message, bytes), pb::SerializeStatus::Ok);
    return toHex(bytes);
}

// The parse fails. `partialCheck` looks at what a parse that skips the completeness check
// keeps, for the cases where it matters where a value went.
template <class T>
EdgeCase rejects(std::string name, std::string input, std::function<void(const T&)> partialCheck = nullptr) {
    // The check is captured by value because the row outlives this call: the closure runs later,
    // when the test body invokes it.
    auto run = [partialCheck](const std::vector<std::uint8_t>& bytes) {
        T message;
        EXPECT_FALSE(pb::parseFrom(message, bytes));
        if (partialCheck) {
            T partial;
            // Only rows whose bytes are well formed can pass a `partialCheck`: this parse must
            // succeed, so the refusal above is pinned on a missing required field and not on
            // broken encoding. A fresh message keeps the first parse from influencing what is
            // looked at.
            ASSERT_TRUE(partial.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())));
            EXPECT_FALSE(partial.IsInitialized());
            partialCheck(partial);
        }
    };
    return {std::move(name), std::move(input), run};
}

// The parse succeeds, `check` holds, and when `rewritten` is given the parsed message
// serialises to it.
template <class T>
EdgeCase accepts(std::string name, std::string input, std::function<void(const T&)> check,
                 std::string rewritten = {}) {
    // Both captures are copies for the same reason as in `rejects`. The fatal assertion on the
    // parse leaves the closure, so `check` does not look at a half-read message.
    auto run = [check, rewritten](const std::vector<std::uint8_t>& bytes) {
        T message;
        ASSERT_TRUE(pb::parseFrom(message, bytes));
        if (check) {
            check(message);
        }
        // An empty `rewritten` means that no comparison is wanted, so a row cannot use it to
        // demand an empty encoding. Both sides go through the hex helpers, which lets the table
        // group its bytes freely.
        if (!rewritten.empty()) {
            EXPECT_EQ(reserialised(message), normalisedHex(rewritten));
        }
    };
    return {std::move(name), std::move(input), run};
}

// The count is a fatal assertion because field(0) may not be read from an empty set. It returns
// only from this helper, so the calling check carries on afterwards.
void expectOneUnknown(const UnknownFieldSet& unknown, int number, UnknownField::Type type) {
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), number);
    EXPECT_EQ(unknown.field(0).type(), type);
}

// Widens each element to 64 bits, so lists of enum numbers, 32-bit and 64-bit integers can all be
// compared with one vector type.
template <class List>
std::vector<std::uint64_t> values(const List& list) {
    return {list.begin(), list.end()};
}

// Builds 101 start keys and 101 matching end keys, one level past the limit. 0B is field 1 with
// the start-group wire type and 0C is field 1 with the end-group type. As the groups are balanced,
// depth alone is the reason for the refusal.
std::string nestedDeeperThanTheRecursionLimit() {
    // Start-group keys of an unknown field 1 nest one level each; the runtime stops at 100.
    std::string hex;
    for (int i = 0; i < 101; ++i)
        hex += "0B ";
    for (int i = 0; i < 101; ++i)
        hex += "0C ";
    return hex;
}

// On the wire this is 85 80 80 80 10: the first byte carries 5 and the last carries 16 shifted
// left by 28 bits, which is 2^32. A reader that cut the number to 32 bits would see just 5.
constexpr std::uint64_t kBeyond32Bits = (std::uint64_t{1} << 32) + 5;

// Builds the whole table. In the hex, a key is the field number times 8 plus the wire type: 08 is
// field 1 as a varint, 12 is field 2 with a length in front. A new row needs a name of its own,
// since the name becomes part of the test's name.
std::vector<EdgeCase> edgeCases() {
    namespace proxy = phonesvr_protos;
    namespace account = rvim::account;
    namespace report = rv::data_report;
    namespace video = videomgrsvr_protos;
    namespace chat = ChatMsg_protos;
    namespace dir = dir_interface;
    namespace track = proto_videotrackmaster;
    namespace presenter = game_presenter_protos;
    namespace push = pushsvr_protos;
    return {
        // Required fields missing, at the top and nested.
        rejects<proxy::SLoginRsp>("LoginReplyWithoutHeadlogo", "08 00 12 01 6E 18 00 20 00 28 37 30 00"),
        rejects<proxy::SUserTimeoutInform>("TimeoutInformElementWithoutClientType",
                                           "0A 04 08 01 10 01 0A 02 08 02"),
        rejects<proxy::SPullRecommendRoomRsp>(
            "RoomListElementWithoutOrder",
            "08 00 10 01 18 01 20 01 28 00 32 08 08 01 18 01 20 00 48 00 38 00"),
        rejects<proxy::SPullRecommendRoomTypeRsp>("CategoryWithoutName",
                                                  "08 00 12 06 08 01 10 00 28 00 18 00"),
        rejects<video::VideoProcessProto>("VideoReplyResolutionWithoutBitrate",
                                          "08 02 2A 1A 08 00 12 16 08 00 10 00 18 00 22 00 28 00 30 00 "
                                          "3A 06 08 01 10 02 18 03 40 05"),
        rejects<chat::MsgInfo>("ChatLineWithoutBody", "0A 00"),
        rejects<chat::PublicChatMsgBroadcast>("ChatBroadcastWithoutUin", "40 05"),
        rejects<chat::ChatMsgProto>("ChatEnvelopeWithIncompleteAnswer", "08 01 62 00"),
        rejects<track::GetOnlineAnchorRsp>("AnchorWithoutMainRoom", "08 00 12 02 08 05"),
        rejects<presenter::GamePresenterListProto>("PresenterAnswerWithoutResult", "08 03 2A 00"),
        rejects<push::RetrieveMessageExtResp>("PushAnswerWithoutType", "08 00 10 05 20 07"),
        rejects<dir::GetInterfaceListProto>("DirectoryEmptyPayload", "",
                                            [](const dir::GetInterfaceListProto& m) {
                                                // The getter returns its default even though nothing
                                                // was read, and that default is a real command. Only
                                                // has_subcmd() tells an absent command from one that
                                                // was sent.
                                                EXPECT_FALSE(m.has_subcmd());
                                                EXPECT_EQ(m.subcmd(), dir::SUB_CMD_GET_INTERFACE_BY_TYPE);
                                            }),

        // Optional parts absent.
        accepts<proxy::SJoinRsp>("JoinReplyResultOnly", "08 00",
                                 [](const proxy::SJoinRsp& m) {
                                     // Absent fields read as zero, empty text or an empty list.
                                     // The has_ call is needed to tell a missing room from a room
                                     // number of 0 that was sent.
                                     EXPECT_FALSE(m.has_roomid());
                                     EXPECT_EQ(m.roomid(), 0U);
                                     EXPECT_EQ(m.nickname(), "");
                                     EXPECT_EQ(m.voiceip_size(), 0);
                                 }),
        accepts<proxy::SPullRecommendRoomRsp>("RoomListReplyWithoutRooms",
                                              "08 00 10 00 18 00 20 01 28 00 38 05",
                                              [](const proxy::SPullRecommendRoomRsp& m) {
                                                  EXPECT_EQ(m.roomlist_size(), 0);
                                                  EXPECT_EQ(m.timestamp(), 5U);
                                              }),
        accepts<account::AccountProto>("AccountEmptyPayload", "",
                                       [](const account::AccountProto& m) {
                                           // No field is required at the top level here, so zero
                                           // bytes are a complete message, in contrast to the
                                           // empty directory payload above, which is refused.
                                           EXPECT_FALSE(m.has_subcmd());
                                           EXPECT_EQ(m.subcmd(), 0U);
                                       }),
        accepts<dir::GetInterfaceListProto>("DirectoryReplyWithoutResultOrAnswer", "08 01",
                                            [](const dir::GetInterfaceListProto& m) {
                                                EXPECT_EQ(m.result(), 0U);
                                                // Reading through an absent sub-message is allowed:
                                                // the getter returns the default instance, whose
                                                // list is empty, so the chained call needs no null
                                                // check.
                                                EXPECT_FALSE(m.has_getinterfacebytypersp());
                                                EXPECT_EQ(m.getinterfacebytypersp().inf_res_size(), 0);
                                            }),
        accepts<track::GetOnlineAnchorRsp>("AnchorWithoutSubRoom", "08 00 12 04 08 05 10 07",
                                           [](const track::GetOnlineAnchorRsp& m) {
                                               // The size is asserted first because element 0 may
                                               // not be read from an empty list. The element 08 05
                                               // 10 07 fills fields 1 and 2 and leaves the sub-room
                                               // unset.
                                               ASSERT_EQ(m.anchorlist_size(), 1);
                                               EXPECT_FALSE(m.anchorlist(0).has_subroomid());
                                               EXPECT_EQ(m.anchorlist(0).subroomid(), 0U);
                                           }),
        accepts<presenter::GamePresenterListProto>("PresenterEmptyPayload", "",
                                                   [](const presenter::GamePresenterListProto& m) {
                                                       EXPECT_EQ(m.subcmd(), 0U);
                                                       EXPECT_FALSE(m.has_presenterlist_res());
                                                   }),
        accepts<presenter::GamePresenterListProto>("PresenterAnswerWithEmptyHost", "08 03 2A 04 08 00 12 00",
                                                   [](const presenter::GamePresenterListProto& m) {
                                                       // The trailing 12 00 is a sub-message of length
                                                       // zero. It counts as present although it holds
                                                       // nothing, so has_host_list() is true while its
                                                       // fields read as defaults.
                                                       const auto& answer = m.presenterlist_res();
                                                       ASSERT_TRUE(answer.has_host_list());
                                                       EXPECT_EQ(answer.host_list().uin(), 0U);
                                                       EXPECT_EQ(answer.host_list().nick_name(), "");
                                                   }),
        accepts<proxy::SUserTimeoutInform>("TimeoutInformInWireOrder", "0A 04 08 02 10 01 0A 04 08 01 10 03",
                                           [](const proxy::SUserTimeoutInform& m) {
                                               // Each 0A key appends one element. User 2 comes
                                               // first on the wire and stays first: the list is
                                               // neither sorted nor merged by user.
                                               ASSERT_EQ(m.userkey_size(), 2);
                                               EXPECT_EQ(m.userkey(0).uin(), 2U);
                                               EXPECT_EQ(m.userkey(1).uin(), 1U);
                                               EXPECT_EQ(m.userkey(1).clienttype(), 3U);
                                           }),

        // Wide numbers and values that no enum names.
        accepts<chat::PublicChatMsgBroadcast>(
            "ChatBroadcastUinBeyond32Bits", "08 85 80 80 80 10",
            [](const chat::PublicChatMsgBroadcast& m) { EXPECT_EQ(m.uin(), kBeyond32Bits); }),
        accepts<push::RetrieveMessageExtResp>("PushAnswerWideUserAndUnnamedType",
                                              "08 00 10 85 80 80 80 10 18 09 20 07",
                                              [](const push::RetrieveMessageExtResp& m) {
                                                  EXPECT_EQ(m.user_id(), kBeyond32Bits);
                                                  // The number 9 lands in the field itself and is not
                                                  // set aside, unlike the enum rows that follow.
                                                  // Callers must therefore expect types they do not
                                                  // recognise.
                                                  EXPECT_EQ(m.msg_type(), 9U);
                                                  EXPECT_FALSE(m.has_message_ext());
                                              }),
        accepts<proxy::SLoginRsp>("LoginReplyNicknameNotUtf8", "08 00 12 01 FF 18 00 20 00 28 37 30 00 3A 00",
                                  [](const proxy::SLoginRsp& m) { EXPECT_EQ(m.nickname(), "\xFF"); }),

        // A number outside an enum field's values is set aside among the unknown fields.
        rejects<dir::GetInterfaceListProto>("DirectoryReplySubcmdTwo", "08 02 10 00",
                                            [](const dir::GetInterfaceListProto& m) {
                                                // The bytes 08 02 are well formed, but 2 is not a
                                                // value of the enum, so the field stays unset. As
                                                // the command is required, the message is incomplete
                                                // and the parse is refused, with the number still
                                                // found under field 1 of the unknown set.
                                                EXPECT_FALSE(m.has_subcmd());
                                                expectOneUnknown(m.unknown_fields(), 1,
                                                                 UnknownField::TYPE_VARINT);
                                            }),
        rejects<dir::GetInterfaceListProto>("DirectoryReplyInterfaceTypeSeven",
                                            "08 01 22 0D 08 00 12 0B 08 07 12 04 08 0A 10 00 18 C0 3E"),
        accepts<dir::ReqGetInfSvrByType>(
            "DirectoryQueryTypeSevenOneTagEach", "08 03 08 07 10 00 18 02",
            [](const dir::ReqGetInfSvrByType& m) {
                // Of the two elements 3 and 7, only 3 enters the list. A repeated field has no
                // required element, so the parse still succeeds. Rewriting moves 08 07 from its
                // place between known fields to the end, so relative order within the original
                // list is lost.
                EXPECT_EQ(values(m.inf_type()), std::vector<std::uint64_t>{3});
            },
            "08 03 10 00 18 02 08 07"),
        // Kept as well when it came packed: it is written back as a tagged number after the
        // known fields.
        accepts<dir::ReqGetInfSvrByType>(
            "DirectoryQueryTypeSevenPacked", "0A 02 03 07 10 00 18 02",
            [](const dir::ReqGetInfSvrByType& m) {
                EXPECT_EQ(values(m.inf_type()), std::vector<std::uint64_t>{3});
            },
            "08 03 10 00 18 02 08 07"),
        rejects<report::ReportData>("ReportItemDataTypeFive", "08 C6 3E 10 01 1A 04 08 01 10 05",
                                    [](const report::ReportData& m) {
                                        // The item's bytes 08 01 10 05 put 5 into its enum field
                                        // 2, which leaves that field unset and makes the enclosing
                                        // report incomplete as well. The lite class has no
                                        // UnknownFieldSet, so the row checks only the missing
                                        // field and not where the number went.
                                        ASSERT_EQ(m.report_items_size(), 1);
                                        EXPECT_FALSE(m.report_items(0).has_data_type());
                                    }),

        // Packed lists parse like one tag per element; the writer keeps its own form.
        accepts<account::PullAccountInfoReq>(
            "AccountUinsPackedAndUnpackedMixed", "08 07 0A 03 01 AC 02 08 09",
            [](const account::PullAccountInfoReq& m) {
                // Elements are appended in wire order whichever form they arrive in: 7 alone, then
                // 1 and 300 from the packed run, then 9 alone. AC 02 decodes as 44 + 2 * 128 =
                // 300. The writer packs all four into one run of five bytes.
                EXPECT_EQ(values(m.uin_list()), (std::vector<std::uint64_t>{7, 1, 300, 9}));
            },
            "0A 05 07 01 AC 02 09"),
        accepts<report::UintArray>(
            "UintArrayPackedAndUnpackedMixed", "0A 02 03 00 08 01",
            [](const report::UintArray& m) {
                // The opposite direction to the account list: this schema writes one key per
                // element. The element 0 is written too, since in a list a zero is an entry and
                // not an absent value.
                EXPECT_EQ(values(m.array_values()), (std::vector<std::uint64_t>{3, 0, 1}));
            },
            "08 03 08 00 08 01"),
        accepts<report::DoubleArray>(
            "DoubleArrayPacked", "0A 08 00 00 00 00 00 00 F0 3F",
            [](const report::DoubleArray& m) {
                // The packed run is eight bytes, one little-endian double. It is written back
                // under key 09, field 1 with the fixed 64-bit wire type. Exact comparison is fine
                // because 1.0 has an exact binary form.
                ASSERT_EQ(m.array_values_size(), 1);
                EXPECT_EQ(m.array_values(0), 1.0);
            },
            "09 00 00 00 00 00 00 F0 3F"),
        accepts<proxy::SJoinRsp>(
            "JoinReplyVoiceServersPacked", "08 00 72 08 8A 82 88 18 8A 84 8C 20 7A 04 B8 17 B9 17",
            [](const proxy::SJoinRsp& m) {
                // Varints carry seven bits a byte, lowest first: 8A 82 88 18 gives 0x0A + 0x100 +
                // 0x20000 + 0x3000000 = 0x0302010A. Key 72 is the packed form of field 14 and key
                // 70 its single form; 7A and 78 are the same pair for field 15.
                EXPECT_EQ(values(m.voiceip()), (std::vector<std::uint64_t>{0x0302010A, 0x0403020A}));
                EXPECT_EQ(values(m.voiceport()), (std::vector<std::uint64_t>{3000, 3001}));
            },
            "08 00 70 8A 82 88 18 70 8A 84 8C 20 78 B8 17 78 B9 17"),
        accepts<dir::GetInterfaceListProto>(
            "DirectoryReplyPortsPacked", "08 01 22 12 08 00 12 0E 08 03 12 04 08 0A 10 00 1A 04 C0 3E C1 3E",
            [](const dir::GetInterfaceListProto& m) {
                // C0 3E decodes as 64 + 62 * 128 = 8000. Here the enclosing lengths 12 and 0E stay
                // the same after rewriting: a packed run costs one key, one length and four bytes,
                // while two single ports cost two keys and four bytes, six either way.
                ASSERT_EQ(m.getinterfacebytypersp().inf_res_size(), 1);
                const auto& entry = m.getinterfacebytypersp().inf_res(0);
                EXPECT_EQ(values(entry.inf_port()), (std::vector<std::uint64_t>{8000, 8001}));
                ASSERT_EQ(entry.inf_svr_size(), 1);
                EXPECT_EQ(entry.inf_svr(0).ip(), 10U);
            },
            "08 01 22 12 08 00 12 0E 08 03 12 04 08 0A 10 00 18 C0 3E 18 C1 3E"),
        accepts<track::GetOnlineAnchorReq>(
            "AnchorsQueryPacked", "08 AC 02 12 02 05 07",
            [](const track::GetOnlineAnchorReq& m) {
                // Field 1 is a single number, 300, and only field 2 is the list. Its packed run 12
                // 02 05 07 comes back as 10 05 10 07.
                EXPECT_EQ(values(m.uinlist()), (std::vector<std::uint64_t>{5, 7}));
            },
            "08 AC 02 10 05 10 07"),
        accepts<push::PushMessageReq>(
            "PushUsersPacked", "0A 02 05 07 10 00 1A 00",
            [](const push::PushMessageReq& m) {
                // The empty field 3, sent as 1A 00, is present and is therefore written back, even
                // though it has no content.
                EXPECT_EQ(values(m.user_id()), (std::vector<std::uint64_t>{5, 7}));
            },
            "08 05 08 07 10 00 1A 00"),
        accepts<push::PushMessageResp>(
            "PushAnswerUsersPacked", "08 00 12 02 05 07",
            [](const push::PushMessageResp& m) {
                EXPECT_EQ(values(m.user_id()), (std::vector<std::uint64_t>{5, 7}));
            },
            "08 00 10 05 10 07"),

        // Fields the schema does not know are kept and written after the known ones.
        accepts<proxy::SLoginRsp>(
            "LoginReplyUnknownField20", "08 00 12 01 6E 18 00 20 00 28 37 30 00 3A 00 A0 01 2A 4A 01 65",
            [](const proxy::SLoginRsp& m) {
                // The known field 9, key 4A, follows the unknown field 20 in the input and must
                // still be read. A0 01 is the two-byte key 160, which is 20 * 8 with the varint
                // type. On rewriting the two swap places.
                EXPECT_EQ(m.errmsg(), "e");
                expectOneUnknown(m.unknown_fields(), 20, UnknownField::TYPE_VARINT);
            },
            "08 00 12 01 6E 18 00 20 00 28 37 30 00 3A 00 4A 01 65 A0 01 2A"),
        accepts<chat::PublicChatMsgBroadcast>(
            "ChatBroadcastUnknownField9", "08 01 48 05 40 07",
            [](const chat::PublicChatMsgBroadcast& m) {
                // Here the unknown field 9 sits between fields 1 and 8, so reading has to resume
                // after it for the room number to arrive.
                EXPECT_EQ(m.roomid(), 7U);
                expectOneUnknown(m.unknown_fields(), 9, UnknownField::TYPE_VARINT);
            },
            "08 01 40 07 48 05"),
        accepts<video::VideoProcessProto>(
            "VideoAnchorUnknownFieldSurvivesACopy",
            "08 02 2A 15 08 00 12 11 08 00 10 00 18 00 22 00 28 00 30 00 40 05 A0 01 01",
            [](const video::VideoProcessProto& m) {
                // The unknown field sits two levels down, inside the element with length 11, so
                // its three bytes count towards the lengths around it. Copying must carry it
                // along; if it were dropped, the copy would be shorter and its lengths would
                // differ.
                const video::GetRoomVideoInfoRes copy(m.msggetroomvideoinfores());
                EXPECT_EQ(reserialised(copy),
                          normalisedHex("08 00 12 11 08 00 10 00 18 00 22 00 28 00 30 00 40 05 A0 01 01"));
            },
            "08 02 2A 15 08 00 12 11 08 00 10 00 18 00 22 00 28 00 30 00 40 05 A0 01 01"),
        // The lite class keeps them too, as raw bytes.
        accepts<report::ReportItem>(
            "ReportItemUnknownField20", "08 01 A0 01 07 10 01",
            [](const report::ReportItem& m) { EXPECT_EQ(toHex(m.unknown_fields()), "A0 01 07"); },
            "08 01 10 01 A0 01 07"),

        // Two messages that must not be taken for one another: a time-out inform offered to
        // the kick-off reader carries its field 1 length-delimited, which is not the uin.
        rejects<proxy::SLoginKickOffInform>("TimeoutInformIsNoKickOff", "0A 04 08 01 10 01",
                                            [](const proxy::SLoginKickOffInform& m) {
                                                // The key matches by number but not by wire type, so
                                                // the bytes are set aside instead of being read as a
                                                // user number. The required uin then stays unset,
                                                // and that is what makes the parse fail.
                                                EXPECT_FALSE(m.has_uin());
                                                expectOneUnknown(m.unknown_fields(), 1,
                                                                 UnknownField::TYPE_LENGTH_DELIMITED);
                                            }),

        // Malformed input.
        rejects<proxy::SHelloRsp>("TruncatedVarint", "08 91"),
        rejects<proxy::SJoinRsp>("LengthBeyondTheEnd", "08 00 12 05 41"),
        rejects<account::AccountProto>("EndGroupKeyAtTopLevel", "08 01 0C"),
        rejects<account::AccountProto>("FieldNumberZero", "00 01"),
        rejects<account::AccountProto>("NestingBeyondTheRecursionLimit", nestedDeeperThanTheRecursionLimit()),
    };
}

// Holds no state of its own; it only binds the row type to the parameterised test, so each row
// runs as a separate test with its own messages.
class ParseEdgeCaseTest : public testing::TestWithParam<EdgeCase> {};

// Decodes the hex and hands the bytes to the row's closure. A fatal assertion in there returns
// from the closure only, which is enough because nothing comes after the call.
TEST_P(ParseEdgeCaseTest, Holds) {
    GetParam().run(fromHex(GetParam().input));
}

// The row's name replaces the default index, so a failing case can be found and filtered by name.
// GoogleTest accepts only letters, digits and underscores here and requires the names to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, ParseEdgeCaseTest, testing::ValuesIn(edgeCases()),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

}  // namespace
