/*
 * Checks command records and how they travel through linked nodes. MakeCmd writes a 568-byte
 * record into a buffer, GetCmd reads it back only at that exact length, and a node's name rule
 * decides whether the target name means that node. In the chain tests a record enters at the head
 * and moves along the links, while each TestNode writes its visits and actions into one shared
 * trace. The trace is compared as a whole, so both the order and the stopping point count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BufAlloc.h"
#include "Node.h"
#include "NodeCmd.h"
#include "framework/EngineContext.h"

namespace {

// A node that knows a set of ids and notes every record that reaches it.
class TestNode final : public TNode {
public:
    TestNode(const char* name, std::vector<std::int32_t> known, std::vector<std::string>* trace,
             CmdNameRule rule = CmdNameRule::kWholeNoCase)
        : TNode(name), m_known(std::move(known)), m_trace(trace) {
        SetCmdNameRule(rule);
    }

    int Process(CDatBuf*) override { return 0; }
    // Notes the visit before the base class looks at the command, so null and refused buffers
    // leave a trace too. The base then matches the name, calls OnCmd and passes the record on.
    int DoCmd(CDatBuf* command) override {
        m_trace->push_back(std::string("visit ") + GetName());
        return TNode::DoCmd(command);
    }

    std::uint8_t lastByte = 0;

protected:
    // The -1 for an unknown id matters: it makes the base stop the record at this node, as the
    // traces below expect.
    int OnCmd(const CommandRecord& record) override {
        for (std::int32_t id : m_known) {
            if (id == record.CmdId()) {
                m_trace->push_back(std::string("act ") + GetName());
                lastByte = record.ParamByte();
                return 0;
            }
        }
        return -1;
    }

private:
    std::vector<std::int32_t> m_known;
    std::vector<std::string>* m_trace;
};

CRefPtr<CDatBuf> CommandBuffer() {
    // One static allocator serves all calls and lives until the program ends. The check below is
    // an EXPECT because an ASSERT does not compile in a function that returns a value.
    static BufAlloc alloc;
    CRefPtr<CDatBuf> buf;
    EXPECT_EQ(alloc.GetBuf(buf), 0);
    return buf;
}

std::vector<std::uint8_t> BufferBytes(const CDatBuf& buf) {
    const auto view = buf.View();
    return {view.begin(), view.end()};
}

TEST(CommandRecord, LayoutOfEachParameterForm) {
    auto buf = CommandBuffer();
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_ENABLE_MIC, "engine", 0, "AudCapIOS", 0, std::uint8_t{1}), 0);
    ASSERT_EQ(buf->GetLen(), 568);
    // Bytes not set below must be 0. The sender name starts at 0, the target name at 16, the id at
    // 40 and the parameter at 48. The id 4003 is 0x0FA3, stored as A3 0F.
    std::vector<std::uint8_t> expected(568, 0);
    std::memcpy(&expected[0], "engine", 6);
    std::memcpy(&expected[16], "AudCapIOS", 9);
    expected[40] = 0xA3;  // 4003, little-endian
    expected[41] = 0x0F;
    expected[48] = 1;
    EXPECT_EQ(BufferBytes(*buf), expected);

    const std::int32_t format[2] = {48000, 2};
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_FORMAT, "engine", 0, "Pack", 0, format, 8), 0);
    std::fill(expected.begin(), expected.end(), 0);
    std::memcpy(&expected[0], "engine", 6);
    std::memcpy(&expected[16], "Pack", 4);
    expected[40] = 0xA4;
    expected[41] = 0x0F;
    // A block parameter starts with its length in two bytes, 08 00, and the data follows: 48000 is
    // 0xBB80, stored as 80 BB 00 00, and then 2. As the buffer is reused, the zeros also show that
    // nothing of the longer name AudCapIOS remains after Pack.
    const std::uint8_t block[] = {0x08, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(&expected[48], block, sizeof block);
    EXPECT_EQ(BufferBytes(*buf), expected);

    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_ANDROID_DEVICE, "engine", 0, "AudRndJava", 3, buf.Get()), 0);
    const CommandRecord* record = GetCmd(buf.Get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->TargetIndex(), 3);
    EXPECT_EQ(record->ParamRef(), buf.Get());

    // A name that is too long does not fail the call; it is cut to its first 15 characters.
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_UID, "engine", 0, "A-name-longer-than-15", 0, 1234), 0);
    record = GetCmd(buf.Get());
    EXPECT_EQ(record->TargetName(), "A-name-longer-t");
    EXPECT_EQ(record->ParamInt(), 1234);
    EXPECT_EQ(record->SenderName(), "engine");
}

TEST(CommandRecord, RefusedRecordsLeaveTheBufferUnchanged) {
    auto buf = CommandBuffer();
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_VOLUME, "engine", 0, "AudRndIOS", 0, 50), 0);
    // A valid record is written first so that a refused call has something to spoil: the bytes
    // must equal this snapshot after each refusal.
    const auto before = BufferBytes(*buf);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    struct Row {
        const char* name;
        const char* sender;
        const char* target;
        const void* data;
        std::int32_t length;
    };
    const Row rows[] = {
        {"null sender", nullptr, "Pack", data, 4},
        {"null target", "engine", nullptr, data, 4},
        {"null block data", "engine", "Pack", nullptr, 4},
        {"block of 0 bytes", "engine", "Pack", data, 0},
        {"negative block length", "engine", "Pack", data, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MakeCmd(buf.Get(), 4008, row.sender, 0, row.target, 0, row.data, row.length), -1)
            << row.name;
        EXPECT_EQ(BufferBytes(*buf), before) << row.name;
    }
    EXPECT_EQ(MakeCmd(buf.Get(), 4005, nullptr, 0, "Pack", 0, 1), -1);
    EXPECT_EQ(BufferBytes(*buf), before);
}

TEST(CommandRecordDeathTest, ProgrammingErrors) {
    auto buf = CommandBuffer();
    std::vector<std::uint8_t> big(600, 1);
    // These misuses end the process instead of returning -1: a null buffer, a 513-byte block and a
    // buffer of 567 bytes, one short of a record. EXPECT_DEATH runs the statement in a child
    // process, so buf stays usable here.
    EXPECT_DEATH(static_cast<void>(MakeCmd(nullptr, 4005, "engine", 0, "Pack", 0, 1)), "");
    EXPECT_DEATH(static_cast<void>(MakeCmd(buf.Get(), 4008, "engine", 0, "Pack", 0, big.data(), 513)), "");
    CRefPtr<CDatBuf> small;
    ASSERT_EQ(CDatBuf::Create(small), 0);
    CRefPtr<CDatBlk> block;
    ASSERT_EQ(CDatBlk::Create(block, 567), 0);
    small->SetBlk(block.Get(), 0, 567);
    EXPECT_DEATH(static_cast<void>(MakeCmd(small.Get(), 4005, "engine", 0, "Pack", 0, 1)), "");
}

TEST(CommandRecord, OnlyExactly568BytesAreARecord) {
    auto buf = CommandBuffer();
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_ENABLE_NS, "engine", 0, "MicDataProcess", 0, std::uint8_t{1}), 0);
    EXPECT_NE(GetCmd(buf.Get()), nullptr);
    EXPECT_EQ(GetCmd(nullptr), nullptr);
    for (std::int32_t length : {0, 567, 569}) {
        // Only the length changes after the one MakeCmd above, so the refusal rests on the size
        // and not on the content.
        buf->SetLen(length);
        EXPECT_EQ(GetCmd(buf.Get()), nullptr) << length;
    }
}

TEST(CommandRecord, NameMatchingRules) {
    struct Row {
        CmdNameRule rule;
        const char* node;
        const char* target;
        bool matches;
    };
    // The whole-name rule ignores case but accepts no prefix either way. The capture rule compares
    // 6 characters without case, so audcapXYZ fits and the five letters of AudCa do not. The
    // render rule compares 9 with case, so AudRndIOSx fits and AudRndJava differs at the seventh.
    const Row rows[] = {
        {CmdNameRule::kWholeNoCase, "PlayMix", "playmix", true},
        {CmdNameRule::kWholeNoCase, "MicDataProcess", "MICDATAPROCESS", true},
        {CmdNameRule::kWholeNoCase, "JitterEx", "Jitter", false},
        {CmdNameRule::kWholeNoCase, "Pack", "Packer", false},
        {CmdNameRule::kWholeNoCase, "AudCapIOS", "AudCapHookRec", false},
        {CmdNameRule::kCaptureDevice, "AudCapIOS", "AudCapDs", true},
        {CmdNameRule::kCaptureDevice, "AudCapIOS", "AudCapHookRec", true},
        {CmdNameRule::kCaptureDevice, "AudCapIOS", "audcapXYZ", true},
        {CmdNameRule::kCaptureDevice, "AudCapIOS", "AudCa", false},
        {CmdNameRule::kCaptureDevice, "AudCapIOS", "AudRndIOS", false},
        {CmdNameRule::kRenderDevice, "AudRndIOS", "AudRndIOS", true},
        {CmdNameRule::kRenderDevice, "AudRndIOS", "AudRndIOSx", true},
        {CmdNameRule::kRenderDevice, "AudRndIOS", "AudRndJava", false},
        {CmdNameRule::kRenderDevice, "AudRndIOS", "audrndios", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CmdTargetMatches(row.rule, row.node, row.target), row.matches)
            << row.node << " / " << row.target;
    }
}

// A chain shaped like the capture graph: device -> processing -> packer -> renderer-like tail.
class CommandChain : public testing::Test {
protected:
    CommandChain()
        : capture("AudCapIOS", {ENG_EVT_ENABLE_MIC, ENG_EVT_ENABLE_MIC_ONLY}, &trace,
                  CmdNameRule::kCaptureDevice),
          mic("MicDataProcess", {ENG_EVT_ENABLE_NS, ENG_EVT_ENABLE_VAD}, &trace),
          pack("Pack", {ENG_EVT_SET_UID}, &trace),
          render("AudRndIOS", {ENG_EVT_SET_VOLUME}, &trace, CmdNameRule::kRenderDevice) {
        for (TNode* n : {static_cast<TNode*>(&capture), static_cast<TNode*>(&mic), static_cast<TNode*>(&pack),
                         static_cast<TNode*>(&render)}) {
            // The context has to be set before Register and Link below, because a node without one
            // cannot be registered.
            n->SetContext(&context);
            n->SetIndex(0);
        }
        capture.Register(&capture);
        // Only the head is registered by hand. Link also enters the linked node in the context's
        // list, which is how all four come to be listed in chain order.
        capture.Link(0, &mic);
        mic.Link(0, &pack);
        pack.Link(0, &render);
    }

    std::vector<std::string> trace;
    EngineContext context;
    TestNode capture, mic, pack, render;
};

TEST_F(CommandChain, RecordsReachTheNodesTheirTargetNames) {
    struct Row {
        const char* name;
        const char* target;
        std::int32_t id;
        int result;
        std::vector<std::string> trace;
    };
    const std::vector<std::string> all = {"visit AudCapIOS", "visit MicDataProcess", "visit Pack",
                                          "visit AudRndIOS"};
    // Acting on a record does not end its trip; it goes on to the tail. It stops where a matching
    // node refuses the id, and the caller sees -1 only when that node is the head. A refusal
    // further down, or a target that no node matches, still returns 0, so 0 does not prove that a
    // node acted.
    const Row rows[] = {
        {"capture base compares 6 characters",
         "AudCapDs",
         ENG_EVT_ENABLE_MIC,
         0,
         {"visit AudCapIOS", "act AudCapIOS", "visit MicDataProcess", "visit Pack", "visit AudRndIOS"}},
        {"other nodes ignore letter case",
         "micdataprocess",
         ENG_EVT_ENABLE_VAD,
         0,
         {"visit AudCapIOS", "visit MicDataProcess", "act MicDataProcess", "visit Pack", "visit AudRndIOS"}},
        {"an unknown id at a matching node stops the record",
         "MicDataProcess",
         ENG_EVT_START_TEST_FEED,
         0,
         {"visit AudCapIOS", "visit MicDataProcess"}},
        {"an unknown id at the head returns -1",
         "AudCapHookRec",
         ENG_EVT_SET_VOLUME,
         -1,
         {"visit AudCapIOS"}},
        {"render base compares 9 characters with case", "AudRndJava", ENG_EVT_SET_VOLUME, 0, all},
        {"render base reached",
         "AudRndIOS",
         ENG_EVT_SET_VOLUME,
         0,
         {"visit AudCapIOS", "visit MicDataProcess", "visit Pack", "visit AudRndIOS", "act AudRndIOS"}},
        {"a name no node carries changes nothing", "AEC", ENG_EVT_ENABLE_AEC, 0, all},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trace.clear();
        auto buf = CommandBuffer();
        ASSERT_EQ(MakeCmd(buf.Get(), row.id, "engine", 0, row.target, 0, std::uint8_t{1}), 0);
        EXPECT_EQ(capture.DoCmd(buf.Get()), row.result);
        EXPECT_EQ(trace, row.trace);
    }
}

TEST_F(CommandChain, BuffersThatAreNotRecordsGoNowhere) {
    auto buf = CommandBuffer();
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_UID, "engine", 0, "Pack", 0, 7), 0);
    buf->SetLen(567);
    EXPECT_EQ(capture.DoCmd(buf.Get()), -1);
    EXPECT_EQ(capture.DoCmd(nullptr), -1);
    // One visit for each call: the head notes the buffer, refuses it and passes nothing on.
    EXPECT_EQ(trace, (std::vector<std::string>{"visit AudCapIOS", "visit AudCapIOS"}));
}

TEST_F(CommandChain, NodeListRegistrationAndLookup) {
    std::vector<TNode*> listed;
    for (TNode* n = context.GetNodeList(); n != nullptr; n = n->GetNext()) {
        listed.push_back(n);
    }
    EXPECT_EQ(listed, (std::vector<TNode*>{&capture, &mic, &pack, &render}));
    EXPECT_EQ(capture.Register(&mic), -1);  // already listed
    EXPECT_EQ(mic.GetNext(), &pack);
    EXPECT_EQ(capture.Register(nullptr), -1);

    EXPECT_EQ(capture.FindNode("PACK", 0), &pack);
    EXPECT_EQ(capture.FindNode("Pack", 1), nullptr);
    EXPECT_EQ(capture.FindNode("Pack", 8), nullptr);
    EXPECT_EQ(capture.FindNode(nullptr, 0), nullptr);

    // Refused values change nothing: the index stays 0 and, after the two refused links, the link
    // count stays 1.
    EXPECT_EQ(pack.SetIndex(8), -1);
    EXPECT_EQ(pack.SetIndex(-1), -1);
    EXPECT_EQ(pack.GetIndex(), 0);
    EXPECT_EQ(pack.Link(8, &render), -1);
    EXPECT_EQ(pack.Link(0, nullptr), -1);
    EXPECT_EQ(pack.GetLinkCount(), 1);

    TestNode loose("Loose", {}, &trace);
    EXPECT_EQ(loose.GetIndex(), -1);
    EXPECT_EQ(loose.Register(&pack), -1);  // no context
    EXPECT_EQ(loose.FindNode("Pack", 0), nullptr);
}

TEST_F(CommandChain, InsertNodeCommandPlacesANodeAfterItsTarget) {
    TestNode extra("Extra", {}, &trace);
    auto buf = CommandBuffer();
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_INSERT_NODE, "engine", 0, "MicDataProcess", 0,
                      static_cast<TNode*>(&extra)),
              0);
    // The call starts at capture, yet the node goes in after mic, the target named in the record.
    // When pack applies the same record later it returns 0 and the order stays mic, extra, pack,
    // render.
    EXPECT_EQ(capture.ApplyInsertCmd(buf.Get()), 0);
    EXPECT_EQ(mic.GetNext(), &extra);
    EXPECT_EQ(extra.GetNext(), &pack);
    // Every node of a chain applies it; the node is listed once.
    EXPECT_EQ(pack.ApplyInsertCmd(buf.Get()), 0);
    EXPECT_EQ(extra.GetNext(), &pack);
    EXPECT_EQ(pack.GetNext(), &render);

    // The target still names a listed node, so the -1 comes from the id, which is not the insert
    // command.
    ASSERT_EQ(MakeCmd(buf.Get(), ENG_EVT_SET_UID, "engine", 0, "MicDataProcess", 0, 1), 0);
    EXPECT_EQ(capture.ApplyInsertCmd(buf.Get()), -1);
}

}  // namespace
