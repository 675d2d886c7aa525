// The records and codes that pass through the speech-engine interfaces (ISpeechEngine.h).
//
// Every record is little-endian and laid out byte for byte as its users expect: the room session
// and the live-video code fill and read them by offset.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of ISpeechEngine::GetEngineState.
enum EngineState : std::int32_t {
    kEngineStartedMicOff = 1,
    kEngineStartedMicOn = 2,
    kEngineNotStarted = 3,
};

// Codes of ISpeechEngine::Invoke.
enum InvokeCode : std::int32_t {
    kInvokeCapability = 1001,        // int* out: param 256 -> 1, 257 or 258 -> 0
    kInvokeVersion = 1006,           // int* out: 2003
    InvokCmd_SyncVideoAudio = 1007,  // SyncRecord: start synchronisation, audioTs out
    kInvokeSyncPlay = 1008,          // SyncRecord: the video frame of videoTs is shown
    kInvokeSyncEnd = 1009,           // SyncRecord: end synchronisation
    kInvokeSyncResume = 1010,        // SyncRecord
    kInvokeSyncClear = 1011,         // SyncRecord: drop audioTs ms of that sender's oldest audio
    kInvokeSyncVideoAudioEx = 1012,  // SyncRecord: switchFlag asks for 48000 Hz stereo AAC+ first
    kInvokeCallReserved = 1013,      // param nonzero: the reserved slot 69
    InvokCmd_SyncType = 1014,        // u32* type
    kInvokeMicOnly = 1017,           // param: switch
    kInvokeFec = 2000,               // int* out (optional): 1; param: forward error correction
    kInvokeStoreTestSound = 2001,    // bytes, param their count
    kInvokeEncoderLossRate = 2002,   // int* out (optional): 1; param: loss rate
    kInvokeRecord = 2003,            // param: record flag
    kInvokeRecordObject = 2004,      // object reference
    kInvokeSpeakMode = 2005,         // param: 1 speak mode, 0 listen mode
};

// The record of Invoke codes 1007 to 1012: 24 bytes.
struct SyncRecord {
    std::uint64_t uid;         // the video anchor's sender uid (a 32-bit uid widened)
    std::uint32_t videoTs;     // ms
    std::uint32_t audioTs;     // 1007: out, the matching channel's audio time; 1011: in, ms to drop
    std::uint32_t switchFlag;  // 1012: nonzero switches to 48000 Hz stereo AAC+ first
    std::uint32_t unused;
};
static_assert(sizeof(SyncRecord) == 24);
static_assert(offsetof(SyncRecord, audioTs) == 12);
static_assert(offsetof(SyncRecord, switchFlag) == 16);

// The record of ISpeechEngine::GetSyncInfo: 84 bytes, all 0 but the synchronisation byte.
struct SyncInfo {
    std::uint8_t reserved0[32];
    std::uint8_t videoSyncActive;  // 1 while video synchronisation is active
    std::uint8_t reserved33[51];
};
static_assert(sizeof(SyncInfo) == 84);
static_assert(offsetof(SyncInfo, videoSyncActive) == 32);

// 566 signed 32-bit words. Most values come in groups of kChannels words, channel c at the group's
// first word + c; channels 0 to 3 are filled, 4 to 7 stay 0.
struct JitterStat {
    static constexpr int kChannels = 8;
    static constexpr int kBins = 10;
    static constexpr int kWords = 566;
    using Group = std::int32_t[kChannels];

    std::int32_t reserved0[6];
    Group syncMarker;
    Group codecId;
    Group lossRatioBits;  // a 32-bit float stored bit for bit
    Group bufferedMs;
    Group arrivals;
    Group framesTotal;
    Group concealed;
    Group concealBursts;  // sum of the channel's ten histogram bins
    std::int32_t concealBurstHist[kChannels][kBins];
    Group lossScore10;
    Group lossScore1;
    std::int32_t reserved166[80];
    Group dropTotal;
    std::int32_t reserved254[88];
    Group lateDrops;
    std::int32_t arrivalHist[kChannels][20];  // ten bins, then ten words 0
    Group abnormalResets;
    Group trimDrops;
    Group jumpedFrames;
    Group nothingToPlayResets;
    Group netDrops;
    Group resentArrivals;
    Group resentPlayed;
};
static_assert(sizeof(JitterStat) == JitterStat::kWords * 4);
static_assert(offsetof(JitterStat, syncMarker) == 6 * 4);
static_assert(offsetof(JitterStat, concealBurstHist) == 70 * 4);
static_assert(offsetof(JitterStat, lossScore10) == 150 * 4);
static_assert(offsetof(JitterStat, dropTotal) == 246 * 4);
static_assert(offsetof(JitterStat, lateDrops) == 342 * 4);
static_assert(offsetof(JitterStat, arrivalHist) == 350 * 4);
static_assert(offsetof(JitterStat, abnormalResets) == 510 * 4);
static_assert(offsetof(JitterStat, resentPlayed) == 558 * 4);
