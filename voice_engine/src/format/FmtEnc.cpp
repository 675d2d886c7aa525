// The version-3 and version-4 packet writers.
#include <algorithm>
#include <cstring>

#include "format/FmtBytes.h"
#include "format/Format.h"
#include "libOSCpp/SysLog.h"

using fmt_bytes::WriteBe16;
using fmt_bytes::WriteBe32;

namespace {

// Payload of the end-of-speech command: the big-endian command word 1, which is FMT_CMD_EOS.
// fmt_enc_eos_size counts these four bytes as its payload.
constexpr std::uint8_t kEosFrame[4] = {0x00, 0x00, 0x00, 0x01};

// Bit 7 marks more than one channel, bits 4 to 6 hold the rate index and the low nibble the codec
// type. Two channels, rate index 2 and codec type 5 give 0x80 | 0x20 | 0x05 = 0xA5. The masks keep
// an oversized index or type from spilling into its neighbour's bits.
std::uint8_t CodecByte(const FmtInfo& info) {
    return static_cast<std::uint8_t>((info.cChannels > 1 ? 0x80 : 0) | ((info.cRateIdx << 4) & 0x70) |
                                     (info.cCodecType & 0x0F));
}

// FMT_OPT_WLEN only widens a prefix that FMT_OPT_LEN has switched on; alone it yields no prefix.
std::size_t PrefixSizeV4(std::uint8_t options) {
    if ((options & FMT_OPT_LEN) == 0) {
        return 0;
    }
    return (options & FMT_OPT_WLEN) != 0 ? 2 : 1;
}

// Unlike version 4, FMT_V3_WLEN is enough by itself and wins when both length bits are set.
std::size_t PrefixSizeV3(std::uint8_t options) {
    if ((options & FMT_V3_WLEN) != 0) {
        return 2;
    }
    return (options & FMT_V3_LEN) != 0 ? 1 : 0;
}

std::size_t EncPrefixSize(const FmtEncState& state) {
    return state.cVersion == 3 ? PrefixSizeV3(state.cOptions) : PrefixSizeV4(state.cOptions);
}

// Both size functions: prefixes for n frames and a terminator, with the validity rule.
std::size_t FramesSize(std::size_t prefix, int nFrmCnt, std::size_t nTotalPayload, std::size_t prefixIfNone) {
    const auto n = static_cast<std::size_t>(std::max(nFrmCnt, 1));
    // Several frames cannot be told apart without prefixes, so the bound then counts the width
    // given by the caller. With no prefix, three frames, 120 payload bytes and a fallback of 1,
    // the result is 1 * 4 + 120 = 124.
    if (prefix == 0 && n > 1) {
        prefix = prefixIfNone;
    }
    // This looks at the average frame only: one 300-byte frame among short ones can pass here and
    // is refused later by AppendFrame.
    ENGINE_ASSERT(nTotalPayload / n < 256 || prefix > 1 || (n == 1 && prefix == 0));
    return prefix * (n + 1) + nTotalPayload;
}

// Resets the whole record, sticky error included, so one state can serve packet after packet. The
// buffer is borrowed and must stay valid until the close call. nLeft remains 0 until FinishHead
// opens the room for frames.
void StartState(FmtEncState& state, std::uint8_t version, std::uint8_t options,
                std::span<std::uint8_t> buffer) {
    state = FmtEncState{};
    state.nInitialized = FMT_MAGIC_CODE;
    state.cVersion = version;
    state.cOptions = options;
    state.pBuf = buffer.data();
    state.nCap = buffer.size();
}

// From here on nPos + nLeft equals nCap; AppendFrame and the version-3 close move both by the same
// amount to keep it so. The size assertion in the head writers is what keeps this subtraction from
// wrapping.
void FinishHead(FmtEncState& state, std::size_t headLength) {
    state.nPos = headLength;
    state.nLeft = state.nCap - headLength;
}

// Checks everything before writing, so a refused frame leaves the bytes, cursor and room
// untouched. A later frame that fits is still appended and returns 0, while nError keeps the
// earlier failure for the close call.
int AppendFrame(FmtEncState& state, std::uint8_t version, std::span<const std::uint8_t> frame) {
    ENGINE_ASSERT(state.nInitialized == FMT_MAGIC_CODE && state.cVersion == version);
    const std::size_t prefix = EncPrefixSize(state);
    const std::size_t length = frame.size();
    // A prefix that cannot count the frame, or a zero prefix that a reader takes for the end of
    // the frames, would hand the peer a different packet than the one meant.
    const bool unrepresentable = prefix != 0 && (length == 0 || length >= (std::size_t{1} << (8 * prefix)));
    // The limit is 1 << 8 = 256 for a one-byte prefix, so 255 is the longest frame, and 65535 for
    // two bytes. Testing this first also bounds length before the prefix is added to it.
    if (unrepresentable || state.nLeft < length + prefix) {
        state.nError = -1;
        return -1;
    }
    std::uint8_t* out = state.pBuf + state.nPos;
    if (prefix == 2) {
        WriteBe16(out, static_cast<std::uint16_t>(length));
    } else if (prefix == 1) {
        out[0] = static_cast<std::uint8_t>(length);
    }
    // Only a packet without prefixes gets here with an empty frame, whose data pointer may be
    // null; memcpy must not be given that.
    if (length > 0) {
        std::memcpy(out + prefix, frame.data(), length);
    }
    state.nPos += prefix + length;
    state.nLeft -= prefix + length;
    return 0;
}

}  // namespace

// The fixed part counts 3 bytes although fmt_enc_head_v4 writes 2, so the result is a bound and
// not the exact length. Options 0xF0 with one 100-byte frame give 3 + 4 + 2 = 9 for the head and 2
// * 2 + 100 = 104 for the frames, 113 in all.
std::size_t fmt_enc_size_v4(const FmtInfo& info, int nFrmCnt, std::size_t nTotalPayload) {
    const std::uint8_t o = info.cOptions;
    const std::size_t head = 3 + ((o & FMT_OPT_UID) != 0 ? 4 : 0) + ((o & FMT_OPT_CODEC) != 0 ? 1 : 0) +
                             ((o & FMT_OPT_EXTRA) != 0 ? 1 : 0) +
                             ((o & FMT_OPT_SEQ) != 0 ? ((o & FMT_OPT_SEQ32) != 0 ? 4 : 2) : 0);
    const std::size_t prefixIfNone = 1 + ((o & FMT_OPT_WLEN) != 0 ? 1 : 0);
    return head + FramesSize(PrefixSizeV4(o), nFrmCnt, nTotalPayload, prefixIfNone);
}

// With a prefix option set the result is exact once the terminator is written: options 0x43 with
// two frames of 80 bytes in total give 11 + 1 * 3 + 80 = 94.
std::size_t fmt_enc_size_v3(const FmtInfo& info, int nFrmCnt, std::size_t nTotalPayload) {
    const std::uint8_t o = info.cOptions;
    const std::size_t head = 3 + ((o & FMT_V3_EXTRA) != 0 ? 1 : 0) + ((o & FMT_V3_CODEC) != 0 ? 1 : 0) +
                             ((o & FMT_V3_FIELD16) != 0 ? 2 : 0) + ((o & FMT_V3_TS) != 0 ? 4 : 0) +
                             ((o & FMT_V3_UID) != 0 ? 4 : 0);
    return head + FramesSize(PrefixSizeV3(o), nFrmCnt, nTotalPayload, 2);
}

std::size_t fmt_enc_eos_size(const FmtInfo& info) {
    return fmt_enc_size_v3(info, 1, 4);
}

int fmt_enc_head_v4(const FmtInfo& info, std::span<std::uint8_t> buffer, FmtEncState& state) {
    // The optional fields below are written without further bounds checks; this one condition
    // covers them all.
    ENGINE_ASSERT(buffer.data() != nullptr && buffer.size() >= fmt_enc_size_v4(info, 1, 0));
    const std::uint8_t o = info.cOptions;
    StartState(state, 4, o, buffer);
    std::uint8_t* p = buffer.data();
    // The option byte is split over two bytes: its high nibble sits below the class, its low
    // nibble above the version. Class 1 with options 0xD2 gives 0x1D, 0x24.
    p[0] = static_cast<std::uint8_t>(((info.cType & 0x0F) << 4) | (o >> 4));
    p[1] = static_cast<std::uint8_t>(((o << 4) & 0xF0) | 4);
    std::size_t pos = 2;
    // Field order is part of the format: codec, uid, sequence, extra. Version 3 uses another
    // order.
    if ((o & FMT_OPT_CODEC) != 0) {
        p[pos++] = CodecByte(info);
    }
    if ((o & FMT_OPT_UID) != 0) {
        WriteBe32(p + pos, info.nUid);
        pos += 4;
    }
    if ((o & FMT_OPT_SEQ) != 0) {
        if ((o & FMT_OPT_SEQ32) != 0) {
            WriteBe32(p + pos, info.nSeq);
            pos += 4;
        } else {
            // Keeps the low 16 bits, so number 65537 goes out as 1.
            WriteBe16(p + pos, static_cast<std::uint16_t>(info.nSeq));
            pos += 2;
        }
    }
    if ((o & FMT_OPT_EXTRA) != 0) {
        p[pos++] = info.cExtra;
    }
    state.bLen = (o & FMT_OPT_LEN) != 0;
    state.bWLen = (o & FMT_OPT_WLEN) != 0;
    FinishHead(state, pos);
    return 0;
}

int fmt_enc_head_v3(const FmtInfo& info, std::span<std::uint8_t> buffer, FmtEncState& state) {
    const std::uint8_t o = info.cOptions;
    // The writer emits no extension bytes.
    ENGINE_ASSERT((o & FMT_V3_EXT) == 0);
    ENGINE_ASSERT(buffer.data() != nullptr && buffer.size() >= fmt_enc_size_v3(info, 1, 0));
    StartState(state, 3, o, buffer);
    std::uint8_t* p = buffer.data();
    p[0] = static_cast<std::uint8_t>((info.cType & 0x0F) << 4);
    p[1] = 3;
    p[2] = o;
    std::size_t pos = 3;
    // Order on the wire: extra, codec, 16-bit field, time stamp, uid. fmt_enc_size_v3 must count
    // the same fields.
    if ((o & FMT_V3_EXTRA) != 0) {
        p[pos++] = info.cExtra;
    }
    if ((o & FMT_V3_CODEC) != 0) {
        p[pos++] = CodecByte(info);
    }
    if ((o & FMT_V3_FIELD16) != 0) {
        WriteBe16(p + pos, static_cast<std::uint16_t>(info.wField16));
        pos += 2;
    }
    if ((o & FMT_V3_TS) != 0) {
        // Version 3 sends nSeq as its time stamp; it has no separate sequence number.
        WriteBe32(p + pos, info.nSeq);
        pos += 4;
    }
    if ((o & FMT_V3_UID) != 0) {
        WriteBe32(p + pos, info.nUid);
        pos += 4;
    }
    state.bLen = (o & FMT_V3_LEN) != 0;
    state.bWLen = (o & FMT_V3_WLEN) != 0;
    FinishHead(state, pos);
    return 0;
}

int fmt_enc_frame_v3(FmtEncState& state, std::span<const std::uint8_t> frame) {
    return AppendFrame(state, 3, frame);
}

int fmt_enc_frame_v4(FmtEncState& state, std::span<const std::uint8_t> frame) {
    return AppendFrame(state, 4, frame);
}

// The terminator is a zero length prefix, which is why AppendFrame refuses empty frames in a
// prefixed packet. Without prefixes nothing is added and the packet ends with its last byte. An
// earlier frame error is returned even if the terminator fits.
int fmt_enc_close_v3(FmtEncState& state, std::size_t& packetLength) {
    ENGINE_ASSERT(state.nInitialized == FMT_MAGIC_CODE && state.cVersion == 3);
    const std::size_t prefix = EncPrefixSize(state);
    if (state.nLeft < prefix) {
        state.nError = -1;
    } else {
        std::memset(state.pBuf + state.nPos, 0, prefix);
        state.nPos += prefix;
        state.nLeft -= prefix;
    }
    packetLength = state.nCap - state.nLeft;
    return state.nError;
}

int fmt_enc_close_v4(FmtEncState& state, std::size_t& packetLength) {
    ENGINE_ASSERT(state.nInitialized == FMT_MAGIC_CODE && state.cVersion == 4);
    // No terminator is written, but the room for one is still required.
    if (state.nLeft < EncPrefixSize(state)) {
        state.nError = -1;
    }
    packetLength = state.nCap - state.nLeft;
    return state.nError;
}

// Works on a copy, so the caller's description keeps its class. The frame result can be ignored
// because a failure stays in the state and comes back from the close call.
int fmt_enc_eos_v3(const FmtInfo& info, std::span<std::uint8_t> buffer, std::size_t& packetLength) {
    FmtInfo eos = info;
    eos.cType = FMT_TYPE_CMD;
    FmtEncState state;
    fmt_enc_head_v3(eos, buffer, state);
    fmt_enc_frame_v3(state, kEosFrame);
    return fmt_enc_close_v3(state, packetLength);
}

int fmt_enc_eos_v4(const FmtInfo& info, std::span<std::uint8_t> buffer, std::size_t& packetLength) {
    FmtInfo eos = info;
    eos.cType = FMT_TYPE_CMD;
    // Clears the low three option bits, so the command carries no codec or extra byte. Options
    // 0x47 become 0x40, and the whole packet is 14 04 04 00 00 00 01.
    eos.cOptions = static_cast<std::uint8_t>(eos.cOptions & ~(FMT_OPT_CODEC | FMT_OPT_EXTRA | 0x01));
    FmtEncState state;
    fmt_enc_head_v4(eos, buffer, state);
    fmt_enc_frame_v4(state, kEosFrame);
    return fmt_enc_close_v4(state, packetLength);
}
