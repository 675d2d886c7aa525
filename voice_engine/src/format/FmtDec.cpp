// The packet reader. Every field is held against the bytes received before it is read, and every
// frame against the bytes left: a bad packet ends in a result code, never in a read outside it.
#include "format/FmtBytes.h"
#include "format/Format.h"
#include "libOSCpp/SysLog.h"

using fmt_bytes::ReadBe16;
using fmt_bytes::ReadBe32;

namespace {

// Bit 7 is the channel count less one, bits 4 to 6 the rate index and the low four bits the codec
// type: 0xC5 gives 2 channels, rate index 4 and type 5.
void SetCodecByte(FmtDecState& s, std::uint8_t codec) {
    s.cChannels = static_cast<std::uint8_t>((codec >> 7) + 1);
    s.cRateIdx = static_cast<std::uint8_t>((codec >> 4) & 0x07);
    s.cCodecType = static_cast<std::uint8_t>(codec & 0x0F);
}

void SetNoCodecDefaults(FmtDecState& s) {
    s.cChannels = 1;
    s.cRateIdx = 0;
    s.cCodecType = 0;
}

// Length-prefix size of the frames: version 3 takes 0x08 before 0x40.
std::size_t PrefixSize(const FmtDecState& s) {
    if (s.cVersion == 3) {
        if ((s.cOptions & FMT_V3_WLEN) != 0) {
            return 2;
        }
        return (s.cOptions & FMT_V3_LEN) != 0 ? 1 : 0;
    }
    // Here FMT_OPT_WLEN only widens a prefix that FMT_OPT_LEN has switched on, while in version 3
    // the wide bit is enough alone.
    if ((s.cOptions & FMT_OPT_LEN) == 0) {
        return 0;
    }
    return (s.cOptions & FMT_OPT_WLEN) != 0 ? 2 : 1;
}

// Any size other than 2 reads one byte, so callers rule out size 0 first.
std::size_t ReadPrefix(const std::uint8_t* p, std::size_t size) {
    return size == 2 ? ReadBe16(p) : p[0];
}

// Versions 0 and 1: fixed heads, and a command length with its word after the head of a command.
int ReadHeadV01(const std::uint8_t* p, std::size_t len, FmtDecState& s) {
    // Two leading bytes, a uid of 2 bytes in version 0 or 4 in version 1, and a 4-byte number.
    const std::size_t head = s.cVersion == 0 ? 8 : 10;
    if (len < head) {
        return FMT_ERR_SHORT;
    }
    s.cOptions = 0x9E;
    SetNoCodecDefaults(s);
    s.cExtra = 1;
    if (s.cVersion == 0) {
        s.nUid = ReadBe16(p + 2);
        s.nSeq = ReadBe32(p + 4);
    } else {
        s.nUid = ReadBe32(p + 2);
        s.nSeq = ReadBe32(p + 6);
    }
    s.nPos = head;
    if (s.cType == FMT_TYPE_AUD) {
        s.nLeft = len - head;
        return FMT_OK;
    }
    if (s.cType != FMT_TYPE_CMD) {
        return FMT_ERR_SHORT;
    }
    // Room for the length and the command word; this also keeps the subtraction in the next check
    // from wrapping.
    if (len - head < 8) {
        return FMT_ERR_CMD_LEN;
    }
    const std::uint32_t cmdLen = ReadBe32(p + head);
    // The length counts the command word and what follows, up to the end of the packet.
    if (cmdLen < 4 || cmdLen > len - head - 4) {
        return FMT_ERR_CMD_LEN;
    }
    s.nCmdLen = cmdLen;
    s.nCmd = ReadBe32(p + head + 4);
    s.nPos = head + 8;
    s.nLeft = cmdLen - 4;
    return FMT_OK;
}

std::size_t SeqSize(std::uint8_t options) {
    if ((options & FMT_OPT_SEQ) == 0) {
        return 0;
    }
    return (options & FMT_OPT_SEQ32) != 0 ? 4 : 2;
}

// Has to count exactly what the Take functions below consume, because they read without checking
// bounds themselves.
std::size_t HeadFieldsV24(std::uint8_t options) {
    return ((options & FMT_OPT_UID) != 0 ? 4 : 0) + ((options & FMT_OPT_CODEC) != 0 ? 1 : 0) +
           ((options & FMT_OPT_EXTRA) != 0 ? 1 : 0) + SeqSize(options);
}

// Versions 2 and 4 carry the same optional fields in different orders; each reader takes one
// field when its bit is set and moves the cursor past it.
void TakeUid(const std::uint8_t* p, std::size_t& pos, FmtDecState& s) {
    if ((s.cOptions & FMT_OPT_UID) != 0) {
        s.nUid = ReadBe32(p + pos);
        pos += 4;
    }
}

void TakeSeq(const std::uint8_t* p, std::size_t& pos, FmtDecState& s) {
    if ((s.cOptions & FMT_OPT_SEQ) != 0) {
        // A 16-bit number is widened with zeros, so nSeq then stays below 65536.
        s.nSeq = (s.cOptions & FMT_OPT_SEQ32) != 0 ? ReadBe32(p + pos) : ReadBe16(p + pos);
        pos += SeqSize(s.cOptions);
    }
}

void TakeCodec(const std::uint8_t* p, std::size_t& pos, FmtDecState& s) {
    SetNoCodecDefaults(s);
    if ((s.cOptions & FMT_OPT_CODEC) != 0) {
        SetCodecByte(s, p[pos++]);
    }
}

// After the codec byte: a missing extra byte depends on codec type and rate.
void TakeExtra(const std::uint8_t* p, std::size_t& pos, FmtDecState& s) {
    s.cExtra = (s.cOptions & FMT_OPT_EXTRA) != 0 ? p[pos++] : fmt_default_extra(s.cCodecType, s.cRateIdx);
}

int ReadHeadV2(const std::uint8_t* p, std::size_t len, FmtDecState& s) {
    s.cOptions = p[2];
    s.cNibble0 = static_cast<std::uint8_t>(p[0] & 0x0F);
    s.cNibble1 = static_cast<std::uint8_t>(p[1] >> 4);
    // This one check covers all the Take calls below. With uid, codec, extra and a 32-bit number
    // present, the fields need 4 + 1 + 1 + 4 = 10 bytes and the packet at least 13.
    if (len < 3 + HeadFieldsV24(s.cOptions)) {
        return FMT_ERR_SHORT;
    }
    std::size_t pos = 3;
    TakeUid(p, pos, s);
    TakeSeq(p, pos, s);
    TakeCodec(p, pos, s);
    TakeExtra(p, pos, s);
    s.nPos = pos;
    return FMT_OK;
}

int ReadHeadV4(const std::uint8_t* p, std::size_t len, FmtDecState& s) {
    // The options are split over the low nibble of byte 0 and the high nibble of byte 1.
    s.cOptions = static_cast<std::uint8_t>(((p[0] & 0x0F) << 4) | (p[1] >> 4));
    // Bytes 0x1A 0x34 give options 0xA3 and version 4. There is no separate options byte, so the
    // fields start at 2 instead of 3.
    if (len < 2 + HeadFieldsV24(s.cOptions)) {
        return FMT_ERR_SHORT;
    }
    std::size_t pos = 2;
    TakeCodec(p, pos, s);
    TakeUid(p, pos, s);
    TakeSeq(p, pos, s);
    TakeExtra(p, pos, s);
    s.nPos = pos;
    return FMT_OK;
}

// Has to match the reads in ReadHeadV3, which rely on this sum for their bounds.
std::size_t HeadFieldsV3(std::uint8_t options) {
    return ((options & FMT_V3_EXTRA) != 0 ? 1 : 0) + ((options & FMT_V3_CODEC) != 0 ? 1 : 0) +
           ((options & FMT_V3_FIELD16) != 0 ? 2 : 0) + ((options & FMT_V3_TS) != 0 ? 4 : 0) +
           ((options & FMT_V3_UID) != 0 ? 4 : 0);
}

// Bytes of the fields one extension byte announces; bit 7 only chains another extension byte.
std::size_t ExtensionFieldsV3(std::uint8_t ext) {
    static constexpr std::uint8_t kSizes[7] = {4, 4, 2, 2, 1, 1, 1};  // bits 0 to 6
    std::size_t total = 0;
    for (int bit = 0; bit < 7; ++bit) {
        // An extension byte of 0x05 has bits 0 and 2 set and so announces 4 + 2 = 6 bytes.
        if ((ext & (1u << bit)) != 0) {
            total += kSizes[bit];
        }
    }
    return total;
}

int ReadHeadV3(const std::uint8_t* p, std::size_t len, FmtDecState& s) {
    s.cOptions = p[2];
    const std::size_t fields = HeadFieldsV3(s.cOptions);
    if (len < 3 + fields) {
        return FMT_ERR_SHORT;
    }
    std::size_t pos = 3;
    std::size_t extension = 0;
    // Extension bytes stand between the options and the ordinary fields, but the data they
    // announce follows those fields, so only its size is summed here. The options byte and each
    // extension byte use the same bit to say that another follows. Each turn consumes a byte and
    // is checked against len, which bounds the loop.
    for (std::uint8_t last = s.cOptions; (last & FMT_V3_EXT) != 0;) {
        if (pos >= len) {
            return FMT_ERR_SHORT;
        }
        last = p[pos++];
        extension += ExtensionFieldsV3(last);
    }
    // The first check did not count the extension bytes, so the room is measured again from the
    // cursor. pos is at most len here, so the subtraction cannot wrap.
    if (len - pos < fields + extension) {
        return FMT_ERR_SHORT;
    }
    s.cExtra = 0;
    SetNoCodecDefaults(s);
    // These values stand when the field is absent. A transmitted 0xFFFF also reads as -1, so the
    // value alone does not prove absence.
    s.wField16 = -1;
    s.nUid = 0xFFFFFFFFu;
    bool haveExtra = false;
    if ((s.cOptions & FMT_V3_EXTRA) != 0) {
        s.cExtra = p[pos++];
        haveExtra = true;
    }
    if ((s.cOptions & FMT_V3_CODEC) != 0) {
        SetCodecByte(s, p[pos++]);
    }
    // In this version the extra byte comes before the codec byte, so its default has to wait until
    // codec type and rate are known.
    if (!haveExtra) {
        s.cExtra = fmt_default_extra(s.cCodecType, s.cRateIdx);
    }
    if ((s.cOptions & FMT_V3_FIELD16) != 0) {
        s.wField16 = static_cast<std::int16_t>(ReadBe16(p + pos));
        pos += 2;
    }
    if ((s.cOptions & FMT_V3_TS) != 0) {
        // The FMT_V3_TS value is kept in nSeq, the state field that the other versions fill with
        // their number.
        s.nSeq = ReadBe32(p + pos);
        pos += 4;
    }
    if ((s.cOptions & FMT_V3_UID) != 0) {
        s.nUid = ReadBe32(p + pos);
        pos += 4;
    }
    // The extension data is skipped unread; the frames begin behind it.
    s.nPos = pos + extension;
    return FMT_OK;
}

// Versions 2 to 4: the command is the first frame. The cursor stays before its prefix, so that the
// frame reader hands it out as the first frame.
int ReadCommandFrame(FmtDecState& s) {
    const std::uint8_t* p = s.pPacket + s.nPos;
    const std::size_t prefix = PrefixSize(s);
    std::size_t cmdLen = s.nLeft;
    if (prefix != 0) {
        if (s.nLeft < prefix) {
            return FMT_ERR_CMD_LEN;
        }
        cmdLen = ReadPrefix(p, prefix);
    }
    // The length includes the command word, hence at least 4. With a 1-byte prefix and 9 bytes
    // left, 4 to 8 is accepted. Without a prefix cmdLen is all that is left, so only the lower
    // limit can fail.
    if (cmdLen < 4 || cmdLen > s.nLeft - prefix) {
        return FMT_ERR_CMD_LEN;
    }
    s.nCmd = ReadBe32(p + prefix);
    return FMT_OK;
}

int ReadHead(std::span<const std::uint8_t> packet, FmtDecState& s) {
    const std::size_t len = packet.size();
    // Versions 2 and 3 read byte 2 before they check any length of their own, so shorter packets
    // have to end here.
    if (len <= 2) {
        return FMT_ERR_SHORT;
    }
    const std::uint8_t* p = packet.data();
    s.cType = static_cast<std::uint8_t>(p[0] >> 4);
    s.cVersion = static_cast<std::uint8_t>(p[1] & 0x0F);
    int result = FMT_OK;
    switch (s.cVersion) {
        case 0:
        case 1:
            // ReadHeadV01 sets nLeft and reads the command itself, so the steps after the switch
            // must not run for these versions.
            return ReadHeadV01(p, len, s);
        case 2:
            result = ReadHeadV2(p, len, s);
            break;
        case 3:
            result = ReadHeadV3(p, len, s);
            break;
        case 4:
            result = ReadHeadV4(p, len, s);
            break;
        default:
            return FMT_ERR_VERSION;
    }
    if (result != FMT_OK) {
        return result;
    }
    // The head readers have checked that nPos is at most len, so this may be 0 but cannot wrap.
    s.nLeft = len - s.nPos;
    // Packets of these classes carry no command word; version 3 accepts class 2 as well.
    const bool plainClass = s.cType == FMT_TYPE_AUD || (s.cVersion == 3 && s.cType == 2);
    if (plainClass) {
        return FMT_OK;
    }
    if (s.cType != FMT_TYPE_CMD) {
        return FMT_ERR_SHORT;
    }
    return ReadCommandFrame(s);
}

int TakeRest(FmtDecState& s, std::span<const std::uint8_t>& frame) {
    if (s.nLeft == 0) {
        return FMT_NO_FRAME;
    }
    frame = {s.pPacket + s.nPos, s.nLeft};
    // The whole remainder is one frame, so the next call finds nothing left and returns
    // FMT_NO_FRAME.
    s.nPos += s.nLeft;
    s.nLeft = 0;
    return FMT_OK;
}

int TakePrefixed(FmtDecState& s, std::span<const std::uint8_t>& frame, std::size_t prefix) {
    if (s.nLeft == 0) {
        return FMT_NO_FRAME;
    }
    // A bad length makes the start of the next frame unknown, so the rest is given up: this call
    // reports the error and the next one returns FMT_NO_FRAME.
    if (s.nLeft < prefix) {
        s.nLeft = 0;
        return FMT_ERR_SHORT;
    }
    const std::size_t length = ReadPrefix(s.pPacket + s.nPos, prefix);
    // A zero length ends the packet, and whatever follows it is dropped.
    if (length == 0) {
        s.nLeft = 0;
        return FMT_NO_FRAME;
    }
    if (length > s.nLeft - prefix) {
        s.nLeft = 0;
        return FMT_ERR_SHORT;
    }
    frame = {s.pPacket + s.nPos + prefix, length};
    s.nPos += prefix + length;
    s.nLeft -= prefix + length;
    return FMT_OK;
}

// Version-1 sub-frames: a 32-bit length and its bytes.
int TakeSubFrame(FmtDecState& s, std::span<const std::uint8_t>& frame) {
    if (s.nLeft == 0) {
        return FMT_NO_FRAME;
    }
    if (s.nLeft < 4) {
        return FMT_ERR_CMD_LEN;
    }
    const std::uint32_t length = ReadBe32(s.pPacket + s.nPos);
    // The cursor stays put here, so further calls give the same answer.
    if (length == 0 || (length & 0x80000000u) != 0) {
        return FMT_NO_FRAME;
    }
    // An overlong length returns FMT_OK with frame still empty, so callers must be ready for an
    // empty frame. The error is stored in nHeadResult, and fmt_dec_frame returns it from the next
    // call on.
    if (length > s.nLeft - 4) {
        s.nLeft = 0;
        s.nHeadResult = FMT_ERR_CMD_LEN;
        return FMT_OK;
    }
    frame = {s.pPacket + s.nPos + 4, length};
    s.nPos += 4 + static_cast<std::size_t>(length);
    s.nLeft -= 4 + static_cast<std::size_t>(length);
    return FMT_OK;
}

}  // namespace

// The state points into packet and copies none of its bytes, so the packet has to outlive both the
// state and the frames taken from it.
int fmt_dec_head(std::span<const std::uint8_t> packet, FmtDecState& state) {
    state = FmtDecState{};
    state.nInitialized = FMT_MAGIC_CODE;
    state.pPacket = packet.data();
    state.nMaxLen = packet.size();
    state.nHeadResult = ReadHead(packet, state);
    return state.nHeadResult;
}

int fmt_dec_frame(FmtDecState& state, std::span<const std::uint8_t>& frame) {
    frame = {};
    ENGINE_ASSERT(state.nInitialized == FMT_MAGIC_CODE);
    // After a failed head the cursor and lengths may be only partly set, so each call repeats the
    // head's error and reads nothing.
    if (state.nHeadResult != FMT_OK) {
        return state.nHeadResult;
    }
    switch (state.cVersion) {
        case 0:
            if (state.cType != FMT_TYPE_AUD) {
                return FMT_ERR_CLASS;
            }
            return TakeRest(state, frame);
        case 1:
            // This command holds a run of sub-frames; the data of any other version 1 command
            // comes out as one frame, without its command word.
            if (state.cType == FMT_TYPE_CMD && state.nCmd == FMT_CMD_V1PCK) {
                return TakeSubFrame(state, frame);
            }
            return TakeRest(state, frame);
        case 2:
        case 3:
        case 4: {
            const std::size_t prefix = PrefixSize(state);
            // For a command in these versions the first frame still begins with the 4-byte command
            // word, as ReadCommandFrame only looks at it.
            return prefix == 0 ? TakeRest(state, frame) : TakePrefixed(state, frame, prefix);
        }
        default:
            return FMT_ERR_VERSION;
    }
}

bool fmt_is_media(const FmtDecState& state) {
    // In version 1 an FMT_CMD_V1PCK command is a container of frames, so it counts as media
    // despite its class.
    return state.cType == FMT_TYPE_AUD || (state.cType == FMT_TYPE_CMD && state.nCmd == FMT_CMD_V1PCK);
}

bool fmt_is_eos(const FmtDecState& state) {
    return state.cType == FMT_TYPE_CMD && state.nCmd == FMT_CMD_EOS;
}

// The factor is 10,000,000 divided by the sample rate: 320 samples at 16000 Hz give 320 * 625 =
// 200000, which is 20 ms. The 64-bit product has room for any 32-bit t.
std::int64_t fmt_ts_to_100ns(const FmtDecState& state, std::uint32_t t) {
    const auto samples = static_cast<std::int64_t>(t);
    // Version 4 values are passed through unscaled, whatever the rate index.
    if (state.cVersion == 4) {
        return samples;
    }
    switch (state.cRateIdx) {
        case 2:  // 16000 Hz
            return samples * 625;
        case 4:  // 24000 Hz
            // Multiplying before dividing keeps the error below one unit: 480 samples give 600000
            // / 3 = 200000, while a factor cut to 416 would give 199680.
            return samples * 1250 / 3;
        case 6:  // 32000 Hz
            return samples * 625 / 2;
        case 7:  // 48000 Hz
            return samples * 625 / 3;
        // Rate indexes 0, 1, 3 and 5 all end here, and so does a head without a codec byte, whose
        // index is set to 0.
        default:  // 8000 Hz
            return samples * 1250;
    }
}
