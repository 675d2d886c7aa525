// The voice packet: a short head and one or more codec frames.
//
// Plain functions over caller-owned state records and caller-owned bytes: nothing is allocated and
// nothing is kept between calls. Numbers on the wire are big-endian. The reader accepts header
// versions 0 to 4 and answers every packet, however malformed, with a result code; it never reads
// outside the packet. The writers produce versions 3 and 4; their misuse (a buffer smaller than
// the size functions give for one empty frame, option 0x80 in a version-3 description, a state
// that no head call prepared) is a programming error of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Packet classes (high nibble of byte 0).
inline constexpr std::uint8_t FMT_TYPE_AUD = 0;
inline constexpr std::uint8_t FMT_TYPE_CMD = 1;

// Command words.
inline constexpr std::uint32_t FMT_CMD_EOS = 1;
inline constexpr std::uint32_t FMT_CMD_V1PCK = 2;

// Marks a state record prepared by fmt_dec_head or a head writer.
inline constexpr std::uint32_t FMT_MAGIC_CODE = 0x0F3A5C96u;

// Smallest packet of versions 2 to 4; a packet of 2 bytes or less is too short for every version.
inline constexpr std::size_t FMT_HDR_V2_MIN = 3;
inline constexpr std::size_t FMT_HDR_V3_MIN = 3;
inline constexpr std::size_t FMT_HDR_V4_MIN = 3;

// Option bits of versions 2 and 4.
inline constexpr std::uint8_t FMT_OPT_UID = 0x80;    // a 32-bit uid is present
inline constexpr std::uint8_t FMT_OPT_LEN = 0x40;    // every frame carries a length prefix
inline constexpr std::uint8_t FMT_OPT_WLEN = 0x20;   // prefixes are 16-bit (else 8-bit)
inline constexpr std::uint8_t FMT_OPT_SEQ = 0x10;    // a sequence number is present
inline constexpr std::uint8_t FMT_OPT_SEQ32 = 0x08;  // the sequence is 32-bit (else 16-bit)
inline constexpr std::uint8_t FMT_OPT_CODEC = 0x04;  // a codec byte is present
inline constexpr std::uint8_t FMT_OPT_EXTRA = 0x02;  // an extra byte is present

// Option bits of version 3: a different assignment.
inline constexpr std::uint8_t FMT_V3_EXT = 0x80;      // another extension byte follows
inline constexpr std::uint8_t FMT_V3_LEN = 0x40;      // 8-bit length prefixes
inline constexpr std::uint8_t FMT_V3_EXTRA = 0x20;    // an extra byte is present
inline constexpr std::uint8_t FMT_V3_CODEC = 0x10;    // a codec byte is present
inline constexpr std::uint8_t FMT_V3_WLEN = 0x08;     // 16-bit length prefixes, before FMT_V3_LEN
inline constexpr std::uint8_t FMT_V3_FIELD16 = 0x04;  // a 16-bit field is present
inline constexpr std::uint8_t FMT_V3_TS = 0x02;       // a 32-bit time stamp is present
inline constexpr std::uint8_t FMT_V3_UID = 0x01;      // a 32-bit uid is present

// Reader results.
inline constexpr int FMT_OK = 0;
inline constexpr int FMT_NO_FRAME = 1;      // no frame left
inline constexpr int FMT_ERR_CLASS = -1;    // a version-0 packet that is not audio has no frames
inline constexpr int FMT_ERR_SHORT = -2;    // shorter than announced, or a class the version forbids
inline constexpr int FMT_ERR_VERSION = -3;  // version above 4
inline constexpr int FMT_ERR_CMD_LEN = -4;  // a command or sub-frame length is wrong

// Reader state of one packet.
struct FmtDecState {
    std::uint8_t cOptions = 0;
    std::uint8_t cType = 0;  // packet class
    std::uint8_t cVersion = 0;
    std::uint32_t nUid = 0;
    std::uint32_t nSeq = 0;     // version 4: frame number; versions 0 to 3: time stamp in samples
    std::uint8_t cNibble0 = 0;  // version 2: low nibble of byte 0, carried uninterpreted
    std::uint8_t cNibble1 = 0;  // version 2: high nibble of byte 1, carried uninterpreted
    std::uint8_t cChannels = 0;
    std::uint8_t cRateIdx = 0;
    std::uint8_t cCodecType = 0;
    std::uint8_t cExtra = 0;
    std::uint32_t nCmd = 0;     // command word of a command packet
    std::int16_t wField16 = 0;  // version 3, carried uninterpreted
    std::uint32_t nInitialized = 0;
    int nHeadResult = 0;  // sticky: once not 0, every frame call returns it
    const std::uint8_t* pPacket = nullptr;
    std::size_t nMaxLen = 0;
    std::size_t nPos = 0;       // cursor
    std::size_t nLeft = 0;      // bytes from the cursor that still belong to frames
    std::uint32_t nCmdLen = 0;  // versions 0 and 1
};

// Head description given to the writers.
struct FmtInfo {
    std::uint8_t cOptions = 0;
    std::uint8_t cType = FMT_TYPE_AUD;
    std::uint32_t nUid = 0;
    std::uint32_t nSeq = 0;
    std::uint8_t cChannels = 1;
    std::uint8_t cRateIdx = 0;
    std::uint8_t cCodecType = 0;
    std::uint8_t cExtra = 0;
    std::int16_t wField16 = 0;
};

// Writer state of one packet.
struct FmtEncState {
    std::uint32_t nInitialized = 0;
    std::uint8_t cOptions = 0;
    std::uint8_t cVersion = 0;
    std::uint8_t* pBuf = nullptr;
    std::size_t nCap = 0;
    std::size_t nPos = 0;
    std::size_t nLeft = 0;  // room after the cursor
    bool bLen = false;      // frames carry length prefixes
    bool bWLen = false;     // prefixes are 16-bit
    int nError = 0;         // sticky: -1 once a frame or the terminator did not fit
};

// Reads and checks the head into a cleared state; returns the head result (also kept in the
// state): 0, FMT_ERR_SHORT, FMT_ERR_VERSION or FMT_ERR_CMD_LEN. After success the cursor stands at
// the first frame (for a version-0 or 1 command packet, after the command word).
[[nodiscard]] int fmt_dec_head(std::span<const std::uint8_t> packet, FmtDecState& state);
// The next frame (a view into the packet; empty unless the result is 0). 0 with a frame, 1 when
// none is left, else an error result.
[[nodiscard]] int fmt_dec_frame(FmtDecState& state, std::span<const std::uint8_t>& frame);
// Audio, or a version-1 command packet that carries sub-frames.
bool fmt_is_media(const FmtDecState& state);
bool fmt_is_eos(const FmtDecState& state);
// Version 4: t unchanged; else a sample count at the packet's rate in 100-ns units.
std::int64_t fmt_ts_to_100ns(const FmtDecState& state, std::uint32_t t);

// Rate of a rate index (low 3 bits); indexes 1, 3 and 5 mean 0 Hz.
std::int32_t fmt_rate_from_index(std::uint32_t index);
// Codec id of a codec type (low 4 bits); 0 for types 12 to 15, which have none.
std::int32_t fmt_codec_id_from_type(std::uint32_t codecType);
// Codec type of a codec id; -1 for an id outside the table.
int fmt_codec_type_from_id(std::int32_t codecId);
// The extra byte a head yields when it carries none.
std::uint8_t fmt_default_extra(std::uint32_t codecType, std::uint32_t rateIndex);

// Room a packet needs: an upper bound. nFrmCnt below 1 counts as 1. A payload that does not fit the
// prefix size (8-bit prefixes with an average frame of 256 bytes or more) is a programming error.
std::size_t fmt_enc_size_v3(const FmtInfo& info, int nFrmCnt, std::size_t nTotalPayload);
std::size_t fmt_enc_size_v4(const FmtInfo& info, int nFrmCnt, std::size_t nTotalPayload);
// fmt_enc_size_v3 (info, 1, 4).
std::size_t fmt_enc_eos_size(const FmtInfo& info);

// Clear the writer state and write the head; the cursor stays after it. 0.
int fmt_enc_head_v3(const FmtInfo& info, std::span<std::uint8_t> buffer, FmtEncState& state);
int fmt_enc_head_v4(const FmtInfo& info, std::span<std::uint8_t> buffer, FmtEncState& state);
// Appends one frame with its length prefix when the packet has prefixes. 0, or -1 when it does not
// fit the room or cannot be told by the prefix (longer than the prefix can count, or empty, which a
// reader takes for the end of the frames). The error is sticky, so callers may look only at close.
int fmt_enc_frame_v3(FmtEncState& state, std::span<const std::uint8_t> frame);
int fmt_enc_frame_v4(FmtEncState& state, std::span<const std::uint8_t> frame);
// Finishes the packet (version 3 writes the terminator; version 4 only checks that room for one
// prefix is left) and gives its length. Returns the sticky error: a packet with -1 must not be sent.
[[nodiscard]] int fmt_enc_close_v3(FmtEncState& state, std::size_t& packetLength);
[[nodiscard]] int fmt_enc_close_v4(FmtEncState& state, std::size_t& packetLength);
// A complete end-of-speech packet (class 1, the one frame 00 00 00 01); returns the close result.
[[nodiscard]] int fmt_enc_eos_v3(const FmtInfo& info, std::span<std::uint8_t> buffer,
                                 std::size_t& packetLength);
[[nodiscard]] int fmt_enc_eos_v4(const FmtInfo& info, std::span<std::uint8_t> buffer,
                                 std::size_t& packetLength);
