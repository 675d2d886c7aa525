// The serialising helper refuses what the runtime would only catch in debug builds, and
// writes nothing when it refuses; and the generated enum checks match the schemas.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "pb/ChatMsg.pb.h"
#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/account.pb.h"
#include "pb/datareport.pb.h"
#include "pb/dir_interface.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/rvxproxy.pb.h"
#include "testsupport/Hex.h"

namespace {

using google::protobuf::MessageLite;
using pb::SerializeStatus;
using testsupport::normalisedHex;
using testsupport::toHex;

// Runs table rows and single tests against pb::serializeInto, pb::serialize, pb::parseFrom and the
// generated enum and descriptor code. A serialising row builds its message through a factory,
// hands it to serializeInto with a buffer of the row's capacity, and then has status, size,
// written bytes and untouched tail checked. The buffer is pre-filled with this marker, so a stray
// write shows up as a changed byte. Enum rows pair a generated validity function with the numbers
// it should accept. The tests share no mutable state and need no order.
constexpr std::uint8_t kUntouched = 0xAA;

// With the uin, the message encodes as 08 91 4E: key 08 is field 1 as a varint, and 10001 splits
// into the low seven bits 0x11 with the continuation bit (91), then 78 (4E). Without it, a
// required field is unset.
std::unique_ptr<MessageLite> hello(bool withUin) {
    auto m = std::make_unique<phonesvr_protos::SHelloReq>();
    if (withUin)
        m->set_uin(10001);
    return m;
}

struct SerializeCase {
    std::string name;
    // A factory rather than a message, because rows are copied out of the initialiser list and a
    // unique_ptr member would make them uncopyable.
    std::function<std::unique_ptr<MessageLite>()> make;
    std::size_t capacity;
    SerializeStatus status;
    std::string written;  // hex of the bytes written at the start of the buffer
};

// Test names and failure output show the row's name, not its bytes.
void PrintTo(const SerializeCase& row, std::ostream* os) {
    *os << row.name;
}

std::vector<SerializeCase> serializeCases() {
    return {
        {"IntoBufferOfExactSize", [] { return hello(true); }, 3, SerializeStatus::Ok, "08 91 4E"},
        {"IntoLargerBufferWritesOnlyTheMessage", [] { return hello(true); }, 8, SerializeStatus::Ok,
         "08 91 4E"},
        {"BufferOneByteShort", [] { return hello(true); }, 2, SerializeStatus::BufferTooSmall, ""},
        {"RequiredFieldMissing", [] { return hello(false); }, 16, SerializeStatus::Incomplete, ""},
        {"NestedRequiredFieldMissing",
         [] {
             // Sets the outer subcmd and one field of the nested request, so the refusal has to
             // come from looking inside the nested message. The 64 bytes of room rule out a size
             // refusal.
             auto m = std::make_unique<videomgrsvr_protos::VideoProcessProto>();
             m->set_subcmd(2);
             m->mutable_msggetroomvideoinforeq()->set_uin(10001);
             return m;
         },
         64, SerializeStatus::Incomplete, ""},
        {"LiteNestedRequiredFieldMissing",
         [] {
             // Same idea for a nested item in a repeated field: it gets an id and nothing else.
             auto m = std::make_unique<rv::data_report::ReportData>();
             m->set_report_version(8006);
             m->set_report_uin(10001);
             m->add_report_items()->set_report_id(45000);
             return m;
         },
         64, SerializeStatus::Incomplete, ""},
        {"EmptyMessageWithoutRequiredFields", [] { return std::make_unique<rvim::account::AccountProto>(); },
         0, SerializeStatus::Ok, ""},
    };
}

class SerializeIntoTest : public testing::TestWithParam<SerializeCase> {};

TEST_P(SerializeIntoTest, WritesTheMessageOrNothing) {
    const SerializeCase& c = GetParam();
    const auto message = c.make();
    // Capacity 0 gives an empty buffer, which the row without any set fields must still accept as
    // Ok with size 0.
    std::vector<std::uint8_t> buffer(c.capacity, kUntouched);

    const pb::SerializeResult result = pb::serializeInto(*message, buffer);

    EXPECT_EQ(result.status, c.status);
    const std::string expected = normalisedHex(c.written);
    // Must stop the test on a mismatch, since result.size is used below as a span length and an
    // iterator offset, and a size beyond the buffer would be undefined behaviour there. Refused
    // rows expect size 0.
    ASSERT_EQ(result.size, testsupport::fromHex(expected).size());
    EXPECT_EQ(toHex(std::span(buffer).first(result.size)), expected);
    // For the 8-byte row this covers the five bytes after the message; for a refused row it covers
    // the whole buffer.
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(result.size), buffer.end(),
                            [](std::uint8_t b) { return b == kUntouched; }));
}

// gtest requires the generated names to be unique and made of letters, digits or underscores, so
// row names cannot contain spaces.
INSTANTIATE_TEST_SUITE_P(Cases, SerializeIntoTest, testing::ValuesIn(serializeCases()),
                         [](const testing::TestParamInfo<SerializeCase>& info) { return info.param.name; });

TEST(SerializeTest, VectorHoldsExactlyTheEncodedSize) {
    // Starts longer than the three-byte result, so a vector that was overwritten but not shrunk
    // would show trailing AA bytes.
    std::vector<std::uint8_t> bytes(5, kUntouched);
    ASSERT_EQ(pb::serialize(*hello(true), bytes), SerializeStatus::Ok);
    EXPECT_EQ(toHex(bytes), "08 91 4E");
}

TEST(SerializeTest, RefusedMessageLeavesTheVectorEmpty) {
    std::vector<std::uint8_t> bytes(5, kUntouched);
    EXPECT_EQ(pb::serialize(*hello(false), bytes), SerializeStatus::Incomplete);
    EXPECT_TRUE(bytes.empty());
}

TEST(ParseTest, ClearsWhatTheMessageHeldBefore) {
    phonesvr_protos::SJoinRsp reply;
    reply.set_result(7);
    reply.add_voiceip(1);
    // These bytes set field 1 to 0 and say nothing of voiceip. A merge would also give result 0,
    // so the voiceip count is what tells clearing from merging.
    const std::vector<std::uint8_t> bytes = testsupport::fromHex("08 00");
    ASSERT_TRUE(pb::parseFrom(reply, bytes));
    EXPECT_EQ(reply.result(), 0U);
    EXPECT_EQ(reply.voiceip_size(), 0);
}

TEST(ParseTest, RefusesWhatItCannotReadWithoutALine) {
    struct Row {
        const char* name;
        const char* bytes;
    };
    // The malformed row announces a five-byte value for field 1 (0A 05) but supplies a single
    // byte.
    const Row rows[] = {
        {"empty, required field missing", ""},
        {"malformed", "0A 05 01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        phonesvr_protos::SHelloRsp reply;
        // gtest allows one stderr capture at a time, so each pass must fetch its capture before
        // the next begins. That is why the parse check is an EXPECT: an ASSERT would return with
        // the capture still open.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pb::parseFrom(reply, testsupport::fromHex(row.bytes)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

struct EnumCase {
    std::string name;
    std::function<bool(int)> isValid;
    std::vector<int> values;
};

void PrintTo(const EnumCase& row, std::ostream* os) {
    *os << row.name;
}

class EnumCheckTest : public testing::TestWithParam<EnumCase> {};

TEST_P(EnumCheckTest, AcceptsExactlyTheDeclaredValues) {
    const EnumCase& c = GetParam();
    // The range runs past both ends of the listed values, so an extra accepted number fails as
    // well as a missing one. With {1}, for example, 0 and 2 must be rejected. A new row's values
    // have to lie within -1 to 9 to be checked.
    for (int value = -1; value <= 9; ++value) {
        const bool declared = std::find(c.values.begin(), c.values.end(), value) != c.values.end();
        EXPECT_EQ(c.isValid(value), declared) << "value " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Enums, EnumCheckTest,
    testing::Values(EnumCase{"ReportDataType", rv::data_report::ReportItem_DataType_IsValid, {1, 2, 3, 4}},
                    EnumCase{"RoomType", proto_access::RoomType_IsValid, {0, 1}},
                    EnumCase{"InfType", proto_access::InfType_IsValid, {0, 1, 2, 3, 4}},
                    EnumCase{"DirSubCmd", dir_interface::DIR_SUB_CMD_IsValid, {1}},
                    EnumCase{"DirClientType", dir_interface::ClientType_IsValid, {0, 1, 2, 3}}),
    [](const testing::TestParamInfo<EnumCase>& info) { return info.param.name; });

TEST(EnumNameTest, AliasedPushTypeReadsItsFirstName) {
    EXPECT_EQ(pushsvr_protos::PushMsgType_Name(pushsvr_protos::PUSH_MSG_TYPE_ANCHOR), "PUSH_MSG_TYPE_ANCHOR");
    // ANCHOR and MAX share the number 2. Number to name yields a single name, while parsing
    // accepts the alias too and gives back the shared number.
    pushsvr_protos::PushMsgType parsed = pushsvr_protos::PUSH_MSG_TYPE_NORMAL;
    ASSERT_TRUE(pushsvr_protos::PushMsgType_Parse("PUSH_MSG_TYPE_MAX", &parsed));
    EXPECT_EQ(parsed, 2);
}

// The chat schema has no byte example; the size of its serialised descriptor, 1690 bytes,
// is what pins its names, numbers and types.
TEST(SchemaTest, ChatDescriptorHasItsKnownSize) {
    // CopyTo rebuilds the schema as a message, whose encoded length changes when, say, a field is
    // added or a name grows longer.
    google::protobuf::FileDescriptorProto file;
    ChatMsg_protos::MsgInfo::descriptor()->file()->CopyTo(&file);
    EXPECT_EQ(file.ByteSizeLong(), 1690U);
}

}  // namespace
