// The engine object through its interfaces: what each setter stores and queues, the reserved
// slots, Invoke, the controls and meters, events, the life cycle and the factory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recvtest/RecvScenario.h"
#include "support/EngineTestSupport.h"

namespace {

using enginetest::Describe;
using enginetest::EnginePtr;
using enginetest::MakeEngine;
using enginetest::Queued;
using enginetest::TakeQueued;

// A sink that accepts whatever it is given. The rows below compare only its address, through
// SetNetworkSink and GetNetworkSink, and start no engine, so its methods only have to satisfy the
// interface.
struct NullSink final : INetworkSink {
    int SendNetPacket(const std::uint8_t*, int, int) override { return 0; }
    int SendEOS(int) override { return 0; }
};

// Sets the volume by way of the speaker control and hands back that control's own result, so a row
// can tell an accepted volume (0) from a refused one (-1). The engine must fill the pointer,
// because it is used without a check.
int SetVolume(CEngine& engine, int volume) {
    ISpeakerControl* speaker = nullptr;
    engine.GetSpeakerControl(&speaker);
    return speaker->SetVolume(volume);
}

// Builds the record that the synchronisation invokes take; its last field is 0 here. In the
// expected strings it shows as six 32-bit words, with the 64-bit uid taking the first two, low
// word first. Sync(5, 100, 0, 1) therefore reads {5,0,100,0,1,0}: uid 5, video time 100, audio
// time 0, switch flag 1 and the closing 0.
SyncRecord Sync(std::uint64_t uid, std::uint32_t videoTs, std::uint32_t audioTs = 0,
                std::uint32_t switchFlag = 0) {
    return SyncRecord{uid, videoTs, audioTs, switchFlag, 0};
}

// Other tests lean on these values. The refused formats must leave 16000 Hz and one channel
// behind, and the rows on video synchronisation tell a switch from no switch by comparing with
// 16000 Hz and codec 4102. A changed default must be followed through those rows too.
TEST(Engine, NewEngineHoldsTheDefaultSettings) {
    EnginePtr engine = MakeEngine();
    const EngineSettings& s = engine->Settings();
    EXPECT_EQ(s.codecId, 4102);
    EXPECT_EQ(s.format.load().rate, 16000);
    EXPECT_EQ(s.format.load().channels, 1);
    EXPECT_EQ(s.bitRate, 18000);
    EXPECT_EQ(s.playGain, 1.0F);
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(engine->GetEngineState(), kEngineNotStarted);
    EXPECT_FALSE(engine->IsSpeakerEnabled());
    EXPECT_FALSE(engine->IsMicEnabled());
}

// Each row runs on a new engine: setup, then the call; the records it queued per thread, in order.
struct SetterRow {
    const char* name;
    // Brings the engine into the state the call needs; null when a new engine will do. What it
    // queues is thrown away before the call, so its records must not be listed in the row.
    std::function<void(CEngine&)> setup;
    std::function<int(CEngine&)> call;
    int result;
    // Four lists in the order capture, render, recv, util. Each string is the node's name, the
    // record's code and its value, with "ref" where the record carries an object. An empty {} is
    // an expectation as well: the call must queue nothing on any of the four threads.
    Queued queued;
    // Looks at the engine once the records have been compared; null when the records say enough.
    std::function<void(CEngine&)> check;
};

TEST(Engine, SettersStoreTheirValueAndQueueTheirRecords) {
    // These two are static so that the rows' lambdas can take their addresses without capturing
    // anything. An engine keeps such a pointer beyond the call, and static storage outlives each
    // row's engine.
    static NullSink sink;
    static int device = 0;
    // Unlike the two above this is an ordinary local, which is why the row for invoke 1014
    // captures by reference. The rows must therefore not be used after this function returns.
    const std::uint32_t syncType = 1;
    const std::vector<SetterRow> rows = {
        {"speaker on",
         nullptr,
         [](CEngine& e) { return e.EnableSpeaker(true); },
         0,
         {{}, {"AudRndIOS 4002 1", "JitterEx 4002 1"}, {"Dmx 4002 1"}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.IsSpeakerEnabled()); }},
        {"speaker unchanged queues nothing",
         [](CEngine& e) { e.EnableSpeaker(true); },
         [](CEngine& e) { return e.EnableSpeaker(true); },
         0,
         {},
         nullptr},
        {"speaker off at construction is unchanged",
         nullptr,
         [](CEngine& e) { return e.EnableSpeaker(false); },
         0,
         {},
         nullptr},
        {"microphone on",
         nullptr,
         [](CEngine& e) { return e.EnableMic(true); },
         0,
         {{"AudCapIOS 4003 1", "CapMix 4003 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().micOn, 1); }},
        {"packet span 50 ms",
         nullptr,
         [](CEngine& e) { return e.SetPacketSpan(50); },
         0,
         {{"Pack 4006 2"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().framesPerPacket, 2); }},
        {"packet span 19 ms",
         nullptr,
         [](CEngine& e) { return e.SetPacketSpan(19); },
         0,
         {{"Pack 4006 0"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().framesPerPacket, 0); }},
        {"local uid",
         nullptr,
         [](CEngine& e) { return e.SetLocalUid(77); },
         0,
         {{"Pack 4005 77", "CapMix 4005 77"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().localUid, 77u); }},
        {"voice detection",
         nullptr,
         [](CEngine& e) { return e.EnableVAD(true); },
         0,
         {{"MicDataProcess 4022 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.IsVADEnabled()); }},
        {"gain control",
         nullptr,
         [](CEngine& e) { return e.EnableAGC(true); },
         0,
         {{"MicDataProcess 4023 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.IsAGCEnabled()); }},
        {"noise suppression",
         nullptr,
         [](CEngine& e) { return e.EnableNS(true); },
         0,
         {{"MicDataProcess 4021 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.IsNSEnabled()); }},
        {"echo cancellation",
         nullptr,
         [](CEngine& e) { return e.EnableAEC(true); },
         0,
         {{"AudCapIOS 4032 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.IsAECEnabled()); }},
        {"codec",
         nullptr,
         [](CEngine& e) { return e.SetCodec(4106, 1); },
         0,
         {{"AutoEnc 4012 4106", "Pack 4012 4106"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().codecId, 4106); }},
        {"bit rate",
         nullptr,
         [](CEngine& e) { return e.SetBitRate(32000); },
         0,
         {{"AutoEnc 4013 32000"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().bitRate, 32000); }},
        {"format 48000 Hz stereo",
         nullptr,
         [](CEngine& e) { return e.SetAudioFormat(48000, 2); },
         0,
         {{"AudCapIOS 4004 {48000,2}", "ResamplePrep 4004 {48000,2}", "Pack 4004 {48000,2}"},
          {"AudRndIOS 4004 {48000,2}"},
          {},
          {}},
         [](CEngine& e) {
             EXPECT_EQ(e.Settings().format.load().rate, 48000);
             EXPECT_EQ(e.Settings().format.load().channels, 2);
         }},
        {"format 8000 Hz mono",
         nullptr,
         [](CEngine& e) { return e.SetAudioFormat(8000, 1); },
         0,
         {{"AudCapIOS 4004 {8000,1}", "ResamplePrep 4004 {8000,1}", "Pack 4004 {8000,1}"},
          {"AudRndIOS 4004 {8000,1}"},
          {},
          {}},
         nullptr},
        {"format 44100 Hz is refused",
         nullptr,
         [](CEngine& e) { return e.SetAudioFormat(44100, 2); },
         -1,
         {},
         [](CEngine& e) { EXPECT_EQ(e.Settings().format.load().rate, 16000); }},
        {"format with 3 channels is refused",
         nullptr,
         [](CEngine& e) { return e.SetAudioFormat(48000, 3); },
         -1,
         {},
         [](CEngine& e) { EXPECT_EQ(e.Settings().format.load().channels, 1); }},
        {"format with 0 channels is refused",
         nullptr,
         [](CEngine& e) { return e.SetAudioFormat(16000, 0); },
         -1,
         {},
         nullptr},
        {"format below 40000 Hz ends video synchronisation",
         [](CEngine& e) {
             // Synchronisation has to be on first, or the final check for 0 would prove nothing.
             // With the microphone off this invoke leaves the format at 16000 Hz mono, so the call
             // then sets the very format the engine has. It still queues its four records:
             // SetAudioFormat does not skip an unchanged value the way EnableSpeaker does.
             SyncRecord record = Sync(5, 100);
             e.Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
         },
         [](CEngine& e) { return e.SetAudioFormat(16000, 1); },
         0,
         {{"AudCapIOS 4004 {16000,1}", "ResamplePrep 4004 {16000,1}", "Pack 4004 {16000,1}"},
          {"AudRndIOS 4004 {16000,1}"},
          {},
          {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().videoSyncOn, 0); }},
        {"jitter delay goes as minimum, default, maximum",
         nullptr,
         [](CEngine& e) { return e.SetJitterDelay(700, 600, 1200); },
         0,
         {{}, {"JitterEx 4008 {600,700,1200}"}, {}, {}},
         nullptr},
        {"statistics reset",
         nullptr,
         [](CEngine& e) { return e.ResetJitterStat(); },
         0,
         {{}, {"JitterEx 4014 0"}, {}, {}},
         nullptr},
        {"test feed start",
         nullptr,
         [](CEngine& e) { return e.StartTestFeed(nullptr, 0); },
         0,
         {{}, {}, {}, {"ThreadUtil 4030 1"}},
         nullptr},
        {"test feed stop",
         nullptr,
         [](CEngine& e) { return e.StopTestFeed(); },
         0,
         {{}, {}, {}, {"ThreadUtil 4031 0"}},
         nullptr},
        {"loop-back render",
         nullptr,
         [](CEngine& e) { return e.EnableLoopRender(true); },
         0,
         {{"NetSink 4029 1", "AEC 4029 1"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().loopRender, 1); }},
        {"network sink",
         nullptr,
         [](CEngine& e) { return e.SetNetworkSink(&sink); },
         0,
         {{"NetSink 5001 ref"}, {}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.GetNetworkSink(), &sink); }},
        {"android device",
         nullptr,
         [](CEngine& e) { return e.SetAndroidDevice(&device, 3); },
         0,
         {{}, {"AudRndJava 5002 ref"}, {}, {}},
         nullptr},
        {"volume 100",
         nullptr,
         [](CEngine& e) { return SetVolume(e, 100); },
         0,
         {{}, {"AudRndIOS 4009 100"}, {}, {}},
         [](CEngine& e) {
             // Volume 100 means a gain of 1.0, which is also the gain of a new engine; it is the
             // stored volume, 0 before the call, that shows the change.
             EXPECT_EQ(e.Settings().volume, 100);
             EXPECT_EQ(e.Settings().playGain, 1.0F);
         }},
        {"negative volume is refused",
         nullptr,
         [](CEngine& e) { return SetVolume(e, -1); },
         -1,
         {},
         [](CEngine& e) { EXPECT_EQ(e.Settings().volume, 0); }},
        {"microphone repair",
         nullptr,
         [](CEngine& e) {
             IMicControl* mic = nullptr;
             e.GetMicControl(&mic);
             return mic->SetMicRepair(1);
         },
         0,
         {{"MicDataProcess 4024 1"}, {}, {}, {}},
         [](CEngine& e) {
             // The control is fetched anew rather than kept from the call, so the repair state has
             // to be held behind the interface and be there for whoever asks next.
             IMicControl* mic = nullptr;
             e.GetMicControl(&mic);
             EXPECT_EQ(mic->GetMicRepairState(), 1);
         }},
        {"invoke 1007 with the microphone off keeps the format",
         nullptr,
         [](CEngine& e) {
             // With the microphone off only the two synchronisation records go out, one to the
             // encoder and one to the jitter nodes. The following rows vary the microphone and the
             // codec to pin down when the same invoke also switches the format.
             SyncRecord record = Sync(5, 100);
             return e.Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
         },
         0,
         {{"AutoEnc 4037 {5,0,100,0,0,0}"}, {"JitterEx 4037 {5,0,100,0,0,0}"}, {}, {}},
         [](CEngine& e) {
             // Synchronisation counts as on even though the format has not been switched; the two
             // are separate effects of the invoke.
             EXPECT_EQ(e.Settings().videoSyncOn, 1);
             EXPECT_EQ(e.Settings().format.load().rate, 16000);
         }},
        {"invoke 1007 with the microphone on switches to 48000 Hz stereo AAC+",
         [](CEngine& e) { e.EnableMic(true); },
         [](CEngine& e) {
             // Microphone on and codec 4102 together cause the switch. The order is part of the
             // expectation: on the capture thread the synchronisation record comes first, then the
             // three format records, then the two codec records, while on the render thread the
             // format goes ahead of the jitter nodes' record.
             SyncRecord record = Sync(5, 100);
             return e.Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
         },
         0,
         {{"AutoEnc 4037 {5,0,100,0,0,0}", "AudCapIOS 4004 {48000,2}", "ResamplePrep 4004 {48000,2}",
           "Pack 4004 {48000,2}", "AutoEnc 4012 4106", "Pack 4012 4106"},
          {"AudRndIOS 4004 {48000,2}", "JitterEx 4037 {5,0,100,0,0,0}"},
          {},
          {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().codecId, 4106); }},
        {"invoke 1007 while the codec is AAC+ keeps the format",
         [](CEngine& e) {
             // The microphone is on as in the row before, but the codec is 4106 already, and that
             // alone holds the switch back. The format stays at 16000 Hz: the invoke goes by the
             // codec and does not look for 48000 Hz.
             e.EnableMic(true);
             e.SetCodec(4106, 0);
         },
         [](CEngine& e) {
             SyncRecord record = Sync(5, 100);
             return e.Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
         },
         0,
         {{"AutoEnc 4037 {5,0,100,0,0,0}"}, {"JitterEx 4037 {5,0,100,0,0,0}"}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().format.load().rate, 16000); }},
        {"invoke 1008",
         nullptr,
         [](CEngine& e) {
             SyncRecord record = Sync(5, 200);
             return e.Invoke(kInvokeSyncPlay, 0, 0, &record);
         },
         0,
         {{}, {"JitterEx 4038 {5,0,200,0,0,0}"}, {}, {}},
         nullptr},
        {"invoke 1009 ends synchronisation",
         [](CEngine& e) {
             // Turns synchronisation on so that the call has something to end. Its own 4037
             // records are discarded before the call, which leaves the single 4039 record to
             // compare.
             SyncRecord record = Sync(5, 100);
             e.Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
         },
         [](CEngine& e) {
             SyncRecord record = Sync(5, 0);
             return e.Invoke(kInvokeSyncEnd, 0, 0, &record);
         },
         0,
         {{}, {"JitterEx 4039 {5,0,0,0,0,0}"}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().videoSyncOn, 0); }},
        {"invoke 1010",
         nullptr,
         [](CEngine& e) {
             SyncRecord record = Sync(5, 0);
             return e.Invoke(kInvokeSyncResume, 0, 0, &record);
         },
         0,
         {{}, {"JitterEx 4040 {5,0,0,0,0,0}"}, {}, {}},
         nullptr},
        {"invoke 1011 carries the milliseconds to drop",
         nullptr,
         [](CEngine& e) {
             // The 300 goes in as the audio time and comes out as the fourth word,
             // {5,0,0,300,0,0}; for this code the field holds a duration and not a point in time.
             SyncRecord record = Sync(5, 0, 300);
             return e.Invoke(kInvokeSyncClear, 0, 0, &record);
         },
         0,
         {{}, {"JitterEx 4041 {5,0,0,300,0,0}"}, {}, {}},
         nullptr},
        {"invoke 1012 without the switch flag",
         nullptr,
         [](CEngine& e) {
             SyncRecord record = Sync(5, 100);
             return e.Invoke(kInvokeSyncVideoAudioEx, 0, 0, &record);
         },
         0,
         {{"AutoEnc 4042 {5,0,100,0,0,0}"}, {"JitterEx 4042 {5,0,100,0,0,0}"}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().codecId, 4102); }},
        {"invoke 1012 with the switch flag",
         nullptr,
         [](CEngine& e) {
             // Here the flag in the record asks for the switch, and it happens with the microphone
             // off, unlike invoke 1007. The order differs too: the format and codec records go
             // ahead of the synchronisation record on the capture thread, so the encoder has its
             // new codec record before 4042.
             SyncRecord record = Sync(5, 100, 0, 1);
             return e.Invoke(kInvokeSyncVideoAudioEx, 0, 0, &record);
         },
         0,
         {{"AudCapIOS 4004 {48000,2}", "ResamplePrep 4004 {48000,2}", "Pack 4004 {48000,2}",
           "AutoEnc 4012 4106", "Pack 4012 4106", "AutoEnc 4042 {5,0,100,0,1,0}"},
          {"AudRndIOS 4004 {48000,2}", "JitterEx 4042 {5,0,100,0,1,0}"},
          {},
          {}},
         [](CEngine& e) {
             EXPECT_EQ(e.Settings().format.load().rate, 48000);
             EXPECT_EQ(e.Settings().codecId, 4106);
         }},
        {"invoke 1014 puts the type at offset 8",
         nullptr,
         [&](CEngine& e) { return e.Invoke(InvokCmd_SyncType, 0, 0, const_cast<std::uint32_t*>(&syncType)); },
         0,
         {{}, {"JitterEx 4043 {0,0,1,0,0,0}"}, {}, {}},
         nullptr},
        {"invoke 1014 without a type",
         nullptr,
         [](CEngine& e) { return e.Invoke(InvokCmd_SyncType, 0, 0, nullptr); },
         -1,
         {},
         nullptr},
        {"invoke 1017",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeMicOnly, 5, 0, nullptr); },
         0,
         {{"AudCapDs 4015 1"}, {}, {}, {}},
         nullptr},
        {"invoke 2000",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeFec, 1, 0, nullptr); },
         0,
         {{"AutoEnc 4035 1"}, {}, {}, {}},
         nullptr},
        {"invoke 2002",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeEncoderLossRate, 15, 0, nullptr); },
         0,
         {{"AutoEnc 4036 15"}, {}, {}, {}},
         nullptr},
        {"invoke 2003",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeRecord, 1, 0, nullptr); },
         0,
         {{}, {"rec 4027 1"}, {}, {}},
         [](CEngine& e) { EXPECT_EQ(e.Settings().recordOn, 1); }},
        {"invoke 2004",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeRecordObject, 0, 0, &device); },
         0,
         {{}, {"rec 5003 ref"}, {}, {}},
         nullptr},
        {"invoke 2004 without an object",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeRecordObject, 0, 0, nullptr); },
         0,
         {},
         nullptr},
        {"invoke 2005 switches to speak mode",
         nullptr,
         [](CEngine& e) { return e.Invoke(kInvokeSpeakMode, 1, 0, nullptr); },
         0,
         {{}, {"AudRndIOS 5004 0"}, {}, {}},
         [](CEngine& e) { EXPECT_TRUE(e.Device().IsSpeakMode()); }},
        {"invoke 2005 back to listen mode",
         [](CEngine& e) { e.Invoke(kInvokeSpeakMode, 1, 0, nullptr); },
         [](CEngine& e) { return e.Invoke(kInvokeSpeakMode, 0, 0, nullptr); },
         0,
         {{}, {"AudRndIOS 5004 0"}, {}, {}},
         [](CEngine& e) { EXPECT_FALSE(e.Device().IsSpeakMode()); }},
        {"unknown invoke code",
         nullptr,
         [](CEngine& e) { return e.Invoke(4242, 1, 0, nullptr); },
         0,
         {},
         nullptr},
    };
    for (const SetterRow& row : rows) {
        // A new engine for each row keeps settings from leaking into the next one. No row starts
        // its engine, so the records stay in the queues until they are taken.
        EnginePtr engine = MakeEngine();
        if (row.setup) {
            row.setup(*engine);
        }
        // Empties the queues of what construction and setup left, so that the comparison below
        // sees the call's records alone.
        TakeQueued(*engine);
        EXPECT_EQ(row.call(*engine), row.result) << row.name;
        // Takes all four lists at once. The order is compared within a thread only; the rows say
        // nothing about which thread's record was queued first. The checks are EXPECTs, so one
        // wrong row does not hide those after it.
        const Queued queued = TakeQueued(*engine);
        EXPECT_EQ(queued.capture, row.queued.capture) << row.name;
        EXPECT_EQ(queued.render, row.queued.render) << row.name;
        EXPECT_EQ(queued.recv, row.queued.recv) << row.name;
        EXPECT_EQ(queued.util, row.queued.util) << row.name;
        if (row.check) {
            // The check lambdas do not know which row they belong to; the trace adds the row's
            // name to their failures.
            SCOPED_TRACE(row.name);
            row.check(*engine);
        }
    }
}

TEST(Engine, ReservedSlotsDoNothingAndReturnTheirFixedResults) {
    EnginePtr engine = MakeEngine();
    // The calls go through the interface, as a user of the engine makes them, so a slot that is
    // not overridden or sits in the wrong place shows up here.
    ISpeechEngine& e = *engine;
    // Something for slots 76 and 77 to point at. They tell a null pointer (-1) from any other (0),
    // and each is tried both ways.
    int pointee = 0;
    struct Row {
        const char* slot;
        int result;
        int expected;
    };
    // The calls are made while this list is built, so all of them have run before the first
    // comparison. Not every slot answers 0: slot 15 answers 2 and slot 40 answers -1, and callers
    // may depend on those numbers.
    const std::vector<Row> rows = {
        {"10", e.Reserved10(), 0},         {"11", e.Reserved11(), 0},
        {"12", e.Reserved12(), 0},         {"13", e.Reserved13(), 0},
        {"15", e.Reserved15(), 2},         {"20 RecvEos", e.RecvEos(5, 1), 0},
        {"21", e.Reserved21(), 0},         {"35", e.Reserved35(7), 0},
        {"36", e.Reserved36(), 0},         {"37", e.Reserved37(), 0},
        {"38", e.Reserved38(), 0},         {"39", e.Reserved39(), 0},
        {"40", e.Reserved40(), -1},        {"41", e.Reserved41(), 0},
        {"42", e.Reserved42(), 0},         {"43", e.Reserved43(), 0},
        {"44", e.Reserved44(), 0},         {"45", e.Reserved45(), 0},
        {"46", e.Reserved46(), 0},         {"47", e.Reserved47(), 0},
        {"48", e.Reserved48(), 0},         {"49", e.Reserved49(), 0},
        {"50", e.Reserved50(), 0},         {"52", e.Reserved52(), 0},
        {"53", e.Reserved53(), 0},         {"54", e.Reserved54(), 0},
        {"55", e.Reserved55(), 0},         {"59", e.Reserved59(), 0},
        {"60", e.Reserved60(), 0},         {"61", e.Reserved61(), 0},
        {"62", e.Reserved62(), 0},         {"63", e.Reserved63(), 0},
        {"64", e.Reserved64(), 0},         {"69", e.Reserved69(), 0},
        {"70", e.Reserved70(9), 0},        {"71", e.Reserved71(), 0},
        {"73", e.Reserved73(), 0},         {"76 null", e.Reserved76(nullptr), -1},
        {"76", e.Reserved76(&pointee), 0}, {"77 null", e.Reserved77(nullptr), -1},
        {"77", e.Reserved77(&pointee), 0}, {"invoke 1013", e.Invoke(kInvokeCallReserved, 1, 0, nullptr), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, row.expected) << "slot " << row.slot;
    }
    // Slots 35 and 70 are the exceptions to doing nothing: each remembers its argument, 7 and 9
    // here, for its getter. Neither queues a record for it, as the next check shows.
    EXPECT_EQ(engine->GetReservedFlag35(), 7);
    EXPECT_EQ(engine->GetReservedFlag70(), 9);
    const Queued queued = TakeQueued(*engine);
    EXPECT_TRUE(queued.capture.empty() && queued.render.empty() && queued.recv.empty() &&
                queued.util.empty());

    ISpeakerControl* speaker = nullptr;
    IMicControl* mic = nullptr;
    // These two must stop the test on failure, since the rows that follow call through both
    // pointers as soon as the list is built.
    ASSERT_EQ(engine->GetSpeakerControl(&speaker), 0);
    ASSERT_EQ(engine->GetMicControl(&mic), 0);
    const std::vector<Row> controls = {
        {"speaker 0", speaker->Reserved0(), 1},
        {"speaker 1", speaker->Reserved1(), 0},
        {"speaker 3", speaker->Reserved3(), 0},
        {"speaker 8", speaker->Reserved8(), 0},
        {"speaker IsDeviceUseable", speaker->IsDeviceUseable(), 0},
        {"speaker 10", speaker->Reserved10(), 0},
        {"mic 0", mic->Reserved0(), 0},
        {"mic GetSelectedDevice", mic->GetSelectedDevice(), 0},
        {"mic IsDeviceUseable", mic->IsDeviceUseable(), 0},
        {"mic GetSoftBoost", mic->GetSoftBoost(), 0},
        {"mic SetSoftBoost", mic->SetSoftBoost(1), 0},
        {"mic SetSoftBoostRatio", mic->SetSoftBoostRatio(2.0F), 0},
        {"mic 18", mic->Reserved18(), 0},
    };
    for (const Row& row : controls) {
        EXPECT_EQ(row.result, row.expected) << row.slot;
    }
    // Starts as true, so a control that wrote false would be noticed. The call reports success and
    // leaves the variable as it was, so a caller has to give it a value beforehand.
    bool muted = true;
    EXPECT_EQ(speaker->GetMuteState(&muted), 0);
    EXPECT_TRUE(muted) << "the mute state is never written";
}

TEST(Engine, CapabilityQueryAnswersOnlyItsKnownParams) {
    EnginePtr engine = MakeEngine();
    struct Row {
        const char* name;
        int param;
        int expected;  // the data after the call, from 7
    };
    const std::vector<Row> rows = {
        {"256 is supported", 256, 1},
        {"257 is not", 257, 0},
        {"258 is not", 258, 0},
        {"300 leaves the data", 300, 7},
    };
    for (const Row& row : rows) {
        // Starting from 7 tells an answer of 0 from no answer at all: 257 turns it into 0, while
        // 300 leaves the 7.
        int data = 7;
        // An unknown param returns 0 like a known one, so the result alone does not say whether a
        // capability was answered. Only the missing data pointer, tested below, gives -1.
        EXPECT_EQ(engine->Invoke(kInvokeCapability, row.param, 0, &data), 0) << row.name;
        EXPECT_EQ(data, row.expected) << row.name;
    }
    EXPECT_EQ(engine->Invoke(kInvokeCapability, 256, 0, nullptr), -1);
    int version = 0;
    EXPECT_EQ(engine->Invoke(kInvokeVersion, 0, 0, &version), 0);
    EXPECT_EQ(version, 2003);
    // The setter rows pass no pointer with this code. Given one, the invoke also writes an answer
    // there, and it is 1 even though the param is 0.
    int answer = 0;
    EXPECT_EQ(engine->Invoke(kInvokeFec, 0, 0, &answer), 0);
    EXPECT_EQ(answer, 1);
}

TEST(Engine, SyncInfoMarksActiveVideoSynchronisation) {
    EnginePtr engine = MakeEngine();
    SyncInfo info;
    // Fills the record with a non-zero pattern, so that a byte the engine fails to write is caught
    // by the loop below. GetSyncInfo has to set the whole structure, not just the fields it has
    // values for.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(engine->GetSyncInfo(&info), 0);
    // A view of info and not a copy: after each later GetSyncInfo the same pointer shows the new
    // contents.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    for (std::size_t i = 0; i < sizeof info; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    SyncRecord record = Sync(5, 100);
    ASSERT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record), 0);
    ASSERT_EQ(engine->GetSyncInfo(&info), 0);
    // Byte 32 is where a user of the structure finds whether synchronisation is active, so moving
    // that field breaks this check. Ending synchronisation must set it back to 0.
    EXPECT_EQ(bytes[32], 1);
    record = Sync(5, 0);
    ASSERT_EQ(engine->Invoke(kInvokeSyncEnd, 0, 0, &record), 0);
    ASSERT_EQ(engine->GetSyncInfo(&info), 0);
    EXPECT_EQ(bytes[32], 0);
    // A null record is accepted quietly here and by the invoke below, both answering 0, whereas
    // invoke 1014 without its type answers -1.
    EXPECT_EQ(engine->GetSyncInfo(nullptr), 0);
    EXPECT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, nullptr), 0);
}

// Five frames of the anchor (uid 900) stamped with video times 1040 to 1200.
recv_test::Talker ReceiveAnchorFrames(CEngine& engine) {
    recv_test::Talker anchor;
    anchor.uid = 900;
    for (std::uint32_t seq = 1; seq <= 5; ++seq) {
        // The video time grows by 40 with each packet: 1000 + 40 x 1 = 1040 for the first and 1000
        // + 40 x 5 = 1200 for the fifth. The callers' expected audio times follow from this
        // formula.
        const auto packet = recv_test::BuildPacketV4(anchor, seq, 1000 + 40 * seq);
        engine.ReceiveNetPacket(packet.data(), static_cast<int>(packet.size()), anchor.uid, 0,
                                static_cast<std::uint16_t>(seq), 0);
    }
    // Returned so that a caller can build the stream's next packet from the same talker, as the
    // test below does with number 6.
    return anchor;
}

TEST(Engine, SyncInvokeAnswersTheAudioTimeOfTheAnchorsChannel) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->InitEngine(), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->EnableSpeaker(true);
    // The render side takes its step before the packets arrive and none after them. All five
    // frames are therefore still waiting when the questions are asked, and the oldest one is the
    // first, stamped 1040.
    engine->StepRender();
    const recv_test::Talker anchor = ReceiveAnchorFrames(*engine);
    struct Row {
        const char* name;
        std::uint64_t uid;
        std::uint32_t audioTs;
    };
    const std::vector<Row> rows = {
        {"the anchor's channel: the time of its oldest waiting audio", 900, 1040},
        {"no channel plays that uid", 901, 0},
    };
    for (const Row& row : rows) {
        // The record carries the question in and the answer out. An audio time of 0xFFFFFFFF
        // beforehand makes sure that an expected 0 was really written by the engine and not just
        // left over.
        SyncRecord record = Sync(row.uid, 1100, 0xFFFFFFFF);
        ASSERT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record), 0) << row.name;
        EXPECT_EQ(record.audioTs, row.audioTs) << row.name;
    }
    // The uid is the anchor's again, the one answered with 1040 a moment ago, so a 0 now comes
    // from the speaker being off and not from an unknown uid.
    engine->EnableSpeaker(false);
    SyncRecord record = Sync(900, 1100, 0xFFFFFFFF);
    ASSERT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record), 0);
    EXPECT_EQ(record.audioTs, 0u) << "the speaker is off";
    // A packet from the engine's own uid changes nothing.
    const int storedBefore = engine->Jitter(0).GetState().stored + engine->Jitter(1).GetState().stored;
    // The speaker goes back on before the packet arrives; otherwise the packet might be ignored
    // for the speaker's sake and the check of the own uid would prove nothing.
    engine->EnableSpeaker(true);
    engine->SetLocalUid(900);
    const auto packet = recv_test::BuildPacketV4(anchor, 6, 1240);
    // Number 6 with time 1240 is what the anchor would send next, so only the uid, now the
    // engine's own, speaks against it. The result is still 0: ignoring one's own packet is not an
    // error.
    EXPECT_EQ(engine->ReceiveNetPacket(packet.data(), static_cast<int>(packet.size()), 900, 0, 6, 0), 0);
    // The sum over both channels keeps the check independent of which of them took the anchor.
    EXPECT_EQ(engine->Jitter(0).GetState().stored + engine->Jitter(1).GetState().stored, storedBefore);
}

// A machine without a sound card: the device never opens, so the anchor's frames wait in their
// channel and nothing is played. The oldest one's time would stand still while the pictures move
// on; the engine answers that it plays nothing instead.
TEST(Engine, SyncInvokeAnswersNoAudioTimeWhileTheDeviceDoesNotRun) {
    // A backend on which opening and starting fail and which never reports itself open or started.
    // Its other methods have nothing to do.
    struct NoSoundCard final : IAudioBackend {
        int Open(bool, IAudioStreamSink*) override { return -1; }
        void Close() override {}
        int Start() override { return -1; }
        void Stop() override {}
        bool IsOpen() const override { return false; }
        bool HasInput() const override { return false; }
        bool IsStarted() const override { return false; }
        void SetSessionListener(IAudioSessionListener*) override {}
    };
    // The engine takes ownership of the backend. In stepped mode the test itself moves the render
    // side on through StepRender.
    EnginePtr engine(
        CreateSpeechEngine(EngineOptions{std::make_unique<NoSoundCard>(), ThreadMode::kStepped}));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->InitEngine(), 0);
    (void)engine->StartEngine();
    engine->EnableSpeaker(true);
    (void)ReceiveAnchorFrames(*engine);
    // Gives the render side several chances to play. Without a running device the frames have to
    // be there still, which the next check makes sure of.
    for (int step = 0; step < 5; ++step) {
        engine->StepRender();
    }
    // Without waiting frames an answer of 0 would be no surprise. This shows that the 0 below is
    // given in spite of audio in a channel, because the device does not run.
    ASSERT_GT(engine->Jitter(0).GetState().stored + engine->Jitter(1).GetState().stored, 0);
    SyncRecord record = Sync(900, 1100, 0xFFFFFFFF);
    ASSERT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record), 0);
    EXPECT_EQ(record.audioTs, 0u);
}

TEST(Engine, LevelsFollowTheMetersWithTheirDecay) {
    EnginePtr engine = MakeEngine();
    ISpeakerControl* speaker = nullptr;
    IMicControl* mic = nullptr;
    engine->GetSpeakerControl(&speaker);
    engine->GetMicControl(&mic);
    const auto frame = [](std::int16_t peak) {
        // 320 samples of two bytes each make the 640 bytes that update passes on; the two numbers
        // must change together.
        std::vector<std::int16_t> samples(320, 0);
        // A single sample stands out from silence, so the level has to come from the frame's peak;
        // an average over 320 samples would be far lower.
        samples[17] = peak;
        return samples;
    };
    const auto update = [](CAudioVolume* meter, const std::vector<std::int16_t>& samples) {
        meter->UpdateMeter(reinterpret_cast<const std::uint8_t*>(samples.data()), 640);
    };
    // Two channels with different peaks show that the loudest is reported, and the negative one
    // that magnitude counts: 3000 on channel 3 wins over 1000 on channel 1.
    update(engine->Context().ChannelMeter(1), frame(1000));
    update(engine->Context().ChannelMeter(3), frame(-3000));
    // Each read without a new frame decays every channel by 0.65; the loudest one is reported.
    const std::vector<int> playback = {6000, 3900, 2535, 1647};
    // The level is twice the peak: 2 x 3000 = 6000 on the first read. Then come 6000 x 0.65 =
    // 3900, 3900 x 0.65 = 2535 and 2535 x 0.65 = 1647.75. Reading changes the meter, so an
    // additional GetLevel before or inside this loop would shift the whole row. The tolerance of 1
    // covers the rounding.
    for (std::size_t read = 0; read < playback.size(); ++read) {
        int level = 0;
        ASSERT_EQ(speaker->GetLevel(&level), 0);
        EXPECT_NEAR(level, playback[read], 1) << "read " << read;
    }
    // The lowest 16-bit sample is the awkward one: its magnitude, 32768, does not fit a signed
    // 16-bit value, and its double, 65536, is one more than the ceiling.
    update(&engine->Context().MicMeter(), frame(-32768));
    unsigned micLevel = 0;
    ASSERT_EQ(mic->GetLevel(&micLevel), 0);
    EXPECT_EQ(micLevel, 65535u) << "twice 32768 is held at the ceiling";
    // A quieter frame keeps 0.97 of the old level: 31785 x 2.
    update(&engine->Context().MicMeter(), frame(100));
    ASSERT_EQ(mic->GetLevel(&micLevel), 0);
    // 32768 x 0.97 = 31784.96, and twice that is 63569.92, cut to 63569. The new peak of 100 is
    // far below the decayed level and so does not show.
    EXPECT_EQ(micLevel, 63569u);
    int volume = -1;
    SetVolume(*engine, 80);
    ASSERT_EQ(speaker->GetVolume(&volume), 0);
    EXPECT_EQ(volume, 80);
}

// Records the events that reach the engine's user.
struct EventLog final : IEngineEventSink {
    int HandleEngineEvent(int event, int param1, int param2) override {
        events.push_back({event, param1, param2});
        // A value the engine would not come up with by itself: seeing 42 at the caller proves that
        // the sink's own result is passed back.
        return 42;
    }
    std::vector<std::array<int, 3>> events;
};

TEST(Engine, EventsGoToTheSinkOrReportItsAbsence) {
    EnginePtr engine = MakeEngine();
    // Without a sink the caller gets a result of its own kind and the event is lost; the log
    // compared below does not contain it.
    EXPECT_EQ(engine->HandleEngineEvent(1, 5, 1), kNoEventSink);
    EventLog log;
    ASSERT_EQ(engine->SetEventSink(&log), 0);
    EXPECT_EQ(engine->HandleEngineEvent(1, 5, 1), 42);
    EXPECT_EQ(engine->Context().FireEvent(2, 1, 0), 42) << "the nodes' events pass through the engine";
    // Both ways in, the engine's own method and the context that the nodes use, end in the same
    // sink, in the order of the calls and with their parameters unchanged.
    EXPECT_EQ(log.events, (std::vector<std::array<int, 3>>{{1, 5, 1}, {2, 1, 0}}));
    // Null takes the sink away again. It also matters for lifetime: log was declared after engine
    // and is destroyed before it, so the engine must not keep its address to the end of the test.
    ASSERT_EQ(engine->SetEventSink(nullptr), 0);
    EXPECT_EQ(engine->HandleEngineEvent(9, 0, 0), kNoEventSink);
}

TEST(Engine, StartingTwiceFailsAndStateFollowsTheMicrophone) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->StartEngine(), 0);
    EXPECT_EQ(engine->GetEngineState(), kEngineStartedMicOff);
    // The refused second start must not disturb the first, so the engine still counts as started
    // afterwards.
    EXPECT_EQ(engine->StartEngine(), -1);
    EXPECT_TRUE(engine->IsStarted());
    // The state follows the setting at once; no thread has to take a step in between.
    engine->EnableMic(true);
    EXPECT_EQ(engine->GetEngineState(), kEngineStartedMicOn);
    EXPECT_EQ(engine->StopEngine(), 0);
    // Stopping outranks the microphone: its setting is still on, yet the state says not started.
    EXPECT_EQ(engine->GetEngineState(), kEngineNotStarted);
    EXPECT_EQ(engine->StopEngine(), 0) << "stopping a stopped engine does nothing";
}

TEST(Engine, StopKeepsTheConfigurationAndClearsTheRun) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->InitEngine(), 0);
    // The values set here differ from those of a new engine where its defaults are known (16000 Hz
    // mono, codec 4102, speaker and microphone off, volume 0), so a stop that put the defaults
    // back would be noticed.
    engine->SetAudioFormat(48000, 2);
    engine->SetCodec(4106, 0);
    engine->SetLocalUid(99);
    engine->EnableSpeaker(true);
    engine->EnableMic(true);
    SetVolume(*engine, 100);
    ASSERT_EQ(engine->StartEngine(), 0);
    // Lets the engine actually run before the stop, so that the stop has a run to clear away.
    engine->StepRender();
    ASSERT_EQ(engine->StopEngine(), 0);
    const EngineSettings& s = engine->Settings();
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(s.format.load().rate, 48000);
    EXPECT_EQ(s.format.load().channels, 2);
    EXPECT_EQ(s.codecId, 4106);
    EXPECT_EQ(s.localUid, 99u);
    EXPECT_EQ(s.speakerOn, 1);
    EXPECT_EQ(s.micOn, 1);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.playGain, 1.0F);
    EXPECT_EQ(s.bitRate, 18000);
    // The engine starts again with its configuration, and setters go on working.
    ASSERT_EQ(engine->StartEngine(), 0);
    // The restarted engine had 48000 Hz, so the 16000 Hz found in the capture node at the end can
    // only come from this call: its record was queued and delivered after the restart.
    EXPECT_EQ(engine->SetAudioFormat(16000, 1), 0);
    EXPECT_EQ(engine->EnableSpeaker(false), 0);
    engine->StepRender();
    EXPECT_EQ(engine->Capture().GetResamplePrep(0).GetTargetRate(), 16000);
}

TEST(Engine, RecordsQueuedJustBeforeAStopStillReachTheirNodes) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->InitEngine(), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->StepRender();
    // No step follows these two calls, so their records are still waiting when the stop begins.
    // The stop has to deliver them; if it dropped them, the settings would say 48000 Hz while the
    // nodes went on with the old rate after the next start.
    engine->SetAudioFormat(48000, 2);
    engine->EnableLoopRender(true);
    ASSERT_EQ(engine->StopEngine(), 0);
    // The nodes still exist after a stop and can be asked. The three checks cover both sides:
    // resampler and network sink on the capture thread, renderer on the render thread.
    EXPECT_EQ(engine->Capture().GetResamplePrep(0).GetTargetRate(), 48000);
    EXPECT_TRUE(engine->Capture().GetNetSink().IsLoopBack());
    EXPECT_EQ(engine->Render().GetRenderer()->GetPlayRate(), 48000);
}

TEST(Engine, UninitStopsAStartedEngineFirst) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->InitEngine(), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    ASSERT_EQ(engine->UninitEngine(), 0);
    EXPECT_FALSE(engine->IsStarted());
    EXPECT_FALSE(engine->IsInitialised());
    // Unlike a stop, this takes the nodes down, and their getters answer null from then on. A
    // pointer obtained before must not be used any more.
    EXPECT_EQ(engine->Render().GetRenderer(), nullptr);
    EXPECT_EQ(engine->Capture().GetSource(0), nullptr);
    // And it can be built again.
    ASSERT_EQ(engine->InitEngine(), 0);
    EXPECT_NE(engine->Render().GetRenderer(), nullptr);
    EXPECT_EQ(DestroyEngine(nullptr), -1);
}

TEST(Engine, StoppingResetsEveryJitterChannelForTheRenderStop) {
    EnginePtr engine = MakeEngine();
    ASSERT_EQ(engine->InitEngine(), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->StepRender();
    ASSERT_EQ(engine->StopEngine(), 0);
    // No packet was received in this run, so the channels that never played are reset for the stop
    // just like any other, with the reason recorded in each.
    for (int c = 0; c < CEngine::kChannels; ++c) {
        EXPECT_EQ(engine->Jitter(c).GetState().lastResetReason, CJitterEx::kResetRenderStop)
            << "channel " << c;
    }
}

TEST(Engine, TestFeedKeepsTheStoredSoundWhenTheNewOneIsTooLong) {
    EnginePtr engine = MakeEngine();
    const std::vector<std::uint8_t> first(1000, 1);
    // The longest sound accepted lies somewhere between the 1000 bytes above and these 60000. The
    // different fill values tell which of the two was kept.
    const std::vector<std::uint8_t> tooLong(60000, 2);
    ASSERT_EQ(engine->StartTestFeed(first.data(), static_cast<int>(first.size())), 0);
    // The result is 0 although the sound is not taken, and the feed is started all the same, with
    // the stored sound. That is why two start records are expected below.
    ASSERT_EQ(engine->StartTestFeed(tooLong.data(), static_cast<int>(tooLong.size())), 0);
    ASSERT_NE(engine->Context().GetTestSound(), nullptr);
    EXPECT_EQ(*engine->Context().GetTestSound(), first);
    EXPECT_EQ(TakeQueued(*engine).util, (std::vector<std::string>{"ThreadUtil 4030 1", "ThreadUtil 4030 1"}));
    const std::vector<std::uint8_t> stored(500, 3);
    // This code takes the length as its first parameter and replaces the stored sound. A length of
    // 0, tried next, also answers 0 but leaves the 500 bytes in place.
    EXPECT_EQ(engine->Invoke(kInvokeStoreTestSound, 500, 0, const_cast<std::uint8_t*>(stored.data())), 0);
    EXPECT_EQ(*engine->Context().GetTestSound(), stored);
    EXPECT_EQ(engine->Invoke(kInvokeStoreTestSound, 0, 0, const_cast<std::uint8_t*>(stored.data())), 0);
    EXPECT_EQ(*engine->Context().GetTestSound(), stored) << "no bytes store nothing";
}

// The resource folder for the duration of a test.
class ResourceDir {
public:
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's files. The resource folder is a setting of the whole process, so two of these
    // objects must not live at once.
    ResourceDir()
        : m_dir(std::filesystem::temp_directory_path() / ("engine-res-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        OVE::SetResourceDir(m_dir.c_str());
    }
    ~ResourceDir() {
        // The setting is withdrawn first, before the folder is deleted and before m_dir, whose
        // characters were passed to it, is destroyed.
        OVE::SetResourceDir(nullptr);
        std::filesystem::remove_all(m_dir);
    }
    void Write(const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when Write returns. With no bytes it still creates the file, which the row for
        // the empty resource needs.
        std::ofstream(m_dir / "AudioTest.pcm", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path m_dir;
};

TEST(Engine, FactoryLoadsTheTestSoundWhenTheResourceExists) {
    struct Row {
        const char* name;
        // Kept apart from the bytes because a missing and an empty file differ in one respect: the
        // path is found only for the latter. Neither gives the engine a sound.
        bool present;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Row> rows = {
        {"missing resource", false, {}},
        {"empty resource", true, {}},
        {"sound", true, std::vector<std::uint8_t>(777, 0x5A)},
    };
    for (const Row& row : rows) {
        // Declared inside the loop, so each row begins without the file of the row before and the
        // folder outlasts that row's engine.
        ResourceDir dir;
        if (row.present) {
            // The file has to be there before MakeEngine, since the sound is loaded while the
            // engine is being made; the test never asks for it to be loaded later.
            dir.Write(row.bytes);
        }
        EXPECT_EQ(OVE::GetTestAudioDataPath() != nullptr, row.present) << row.name;
        EnginePtr engine = MakeEngine();
        const auto sound = engine->Context().GetTestSound();
        if (row.bytes.empty()) {
            EXPECT_EQ(sound, nullptr) << row.name;
        } else {
            ASSERT_NE(sound, nullptr) << row.name;
            EXPECT_EQ(*sound, row.bytes) << row.name;
        }
        // The engine works either way.
        EXPECT_EQ(engine->InitEngine(), 0) << row.name;
        EXPECT_EQ(engine->StartEngine(), 0) << row.name;
    }
}

}  // namespace
