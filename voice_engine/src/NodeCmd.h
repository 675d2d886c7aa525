// Command records: how control reaches a graph node on its owner's thread. (Besides them a node
// reads only the engine's settings record, whose values it takes whole, one load each.)
//
// A record is a 568-byte block carried in an ordinary buffer, built by MakeCmd on the caller's
// thread, queued to the thread that owns the target node and passed down each chain. Records never
// leave the process, so numbers are in the machine's byte order. Every field is kept as bytes so
// that a record can be read in place from any buffer start.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class CDatBuf;

// Most data bytes a block parameter carries.
inline constexpr int CMD_BUF_LEN = 512;

enum EngineCmdId : std::int32_t {
    ENG_EVT_INSERT_NODE = 4000,
    ENG_EVT_ENABLE_SPEAKER = 4002,
    ENG_EVT_ENABLE_MIC = 4003,
    ENG_EVT_SET_FORMAT = 4004,
    ENG_EVT_SET_UID = 4005,
    ENG_EVT_SET_PACKET_SPAN = 4006,
    ENG_EVT_SET_HEADER_VERSION = 4007,
    ENG_EVT_SET_JITTER_DELAY = 4008,
    ENG_EVT_SET_VOLUME = 4009,
    ENG_EVT_RESTART_CAPTURE = 4010,
    ENG_EVT_RESTART_RENDER = 4011,
    ENG_EVT_SET_CODEC = 4012,
    ENG_EVT_SET_BITRATE = 4013,
    ENG_EVT_RESET_JITTER_STAT = 4014,
    ENG_EVT_ENABLE_MIC_ONLY = 4015,
    ENG_EVT_SELECT_SOURCE_A = 4016,
    ENG_EVT_SELECT_SOURCE_B = 4017,
    ENG_EVT_SOURCE_B_CMD = 4018,
    ENG_EVT_SET_CAPTURE_GAIN = 4019,
    ENG_EVT_HOOK_REC = 4020,
    ENG_EVT_ENABLE_NS = 4021,
    ENG_EVT_ENABLE_VAD = 4022,
    ENG_EVT_ENABLE_AGC = 4023,
    ENG_EVT_SET_MIC_REPAIR = 4024,
    ENG_EVT_REC = 4027,
    ENG_EVT_SET_MIC_GAIN = 4028,
    ENG_EVT_LOOP_RENDER = 4029,
    ENG_EVT_START_TEST_FEED = 4030,
    ENG_EVT_STOP_TEST_FEED = 4031,
    ENG_EVT_ENABLE_AEC = 4032,
    ENG_EVT_JB_DUMP = 4033,
    ENG_EVT_RENDER_LOG = 4034,
    ENG_EVT_ENABLE_FEC = 4035,
    ENG_EVT_SET_ENC_PARAM = 4036,
    ENG_EVT_SYNC_VIDEO_AUDIO = 4037,
    ENG_EVT_SYNC_PLAY = 4038,
    ENG_EVT_SYNC_END = 4039,
    ENG_EVT_SYNC_RESUME = 4040,
    ENG_EVT_SYNC_CLEAR = 4041,
    ENG_EVT_SYNC_VIDEO_AUDIO_EX = 4042,
    ENG_EVT_SYNC_TYPE = 4043,
    ENG_EVT_SET_NET_SINK = 5001,
    ENG_EVT_SET_ANDROID_DEVICE = 5002,
    ENG_EVT_SET_REC_OBJECT = 5003,
    ENG_EVT_SPEAK_MODE = 5004,
    ENG_EVT_USE_ALT_8K_ENC = 5005,
    ENG_EVT_USE_MAIN_8K_ENC = 5007,
};

struct CommandRecord {
    static constexpr int kNameSize = 16;  // names hold at most 15 characters and a zero

    char senderName[kNameSize];
    char targetName[kNameSize];
    std::uint8_t senderIndex[4];
    std::uint8_t targetIndex[4];
    std::uint8_t cmdId[4];
    std::uint8_t reserved[4];
    // One of: a byte; an i32; an object reference; a u16 length n (1 to CMD_BUF_LEN) and n bytes.
    std::uint8_t param[520];

    std::string_view SenderName() const { return {senderName, ::strnlen(senderName, kNameSize)}; }
    std::string_view TargetName() const { return {targetName, ::strnlen(targetName, kNameSize)}; }
    std::int32_t SenderIndex() const { return ReadI32(senderIndex); }
    std::int32_t TargetIndex() const { return ReadI32(targetIndex); }
    std::int32_t CmdId() const { return ReadI32(cmdId); }

    std::uint8_t ParamByte() const { return param[0]; }
    std::int32_t ParamInt() const { return ReadI32(param); }
    // The reference exactly as given to MakeCmd: the sender converts to void* from the type the
    // receiver converts back to (TNode* for ENG_EVT_INSERT_NODE, the sink interface for
    // ENG_EVT_SET_NET_SINK).
    void* ParamRef() const {
        void* ref = nullptr;
        std::memcpy(&ref, param, sizeof ref);
        return ref;
    }
    // The data of a block parameter; its length never exceeds CMD_BUF_LEN.
    std::span<const std::uint8_t> ParamBlock() const {
        std::uint16_t length = 0;
        std::memcpy(&length, param, sizeof length);
        if (length > CMD_BUF_LEN) {
            length = CMD_BUF_LEN;
        }
        return {param + sizeof length, length};
    }

private:
    static std::int32_t ReadI32(const std::uint8_t* bytes) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
};
static_assert(sizeof(CommandRecord) == 568);
static_assert(alignof(CommandRecord) == 1);

inline constexpr int kCommandRecordSize = sizeof(CommandRecord);

// Fill buffer with a record and set its length to 568; 0. -1 for a null name, and for the block
// form for null data or a length below 1 (the buffer is then unchanged). A null buffer, a buffer
// with less than 568 bytes of room, and a block longer than CMD_BUF_LEN or than the room are
// programming errors.
[[nodiscard]] int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
                          const char* targetName, std::int32_t targetIndex, std::uint8_t param);
[[nodiscard]] int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
                          const char* targetName, std::int32_t targetIndex, std::int32_t param);
[[nodiscard]] int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
                          const char* targetName, std::int32_t targetIndex, void* param);
[[nodiscard]] int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
                          const char* targetName, std::int32_t targetIndex, const void* data,
                          std::int32_t length);

// The record inside buffer when it holds exactly 568 bytes, else nullptr (also for null).
const CommandRecord* GetCmd(const CDatBuf* buffer);

// How a node compares a record's target name with its own name.
enum class CmdNameRule {
    kWholeNoCase,    // every node: the whole names, ignoring letter case
    kCaptureDevice,  // capture device bases: the first 6 characters, ignoring letter case
    kRenderDevice,   // render device bases: the first 9 characters, with letter case
};

// True when a record for target reaches a node named nodeName under rule.
bool CmdTargetMatches(CmdNameRule rule, std::string_view nodeName, std::string_view target);
