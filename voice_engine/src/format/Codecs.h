// The engine's codecs in one table: the ids that the engine's interface and stream types use, the
// codec type a packet head names for each, and what a packet and the play-out need to know of them.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::int32_t kCodecIdOpus = 4102;
inline constexpr std::int32_t kCodecIdAacPlus = 4106;
inline constexpr std::int32_t kCodecIdG718 = 4108;

struct CodecInfo {
    std::int32_t id;
    std::uint8_t wireType;  // the codec type in a packet head
    bool packed;            // the packer names it in the heads it writes
    bool wideLengths;       // its frames carry 16-bit length prefixes
    int frameMs;            // play-out duration of one frame
};

// Row i is wire type i.
inline constexpr std::array<CodecInfo, 12> kCodecTable = {{
    {4098, 0, false, false, 20},
    {4099, 1, false, false, 20},
    {4100, 2, false, false, 20},
    {4101, 3, false, false, 20},
    {4097, 4, true, true, 20},
    {kCodecIdOpus, 5, true, false, 20},
    {4103, 6, false, false, 20},
    {4104, 7, false, false, 20},
    {4105, 8, false, false, 20},
    {kCodecIdAacPlus, 9, true, true, 40},
    {4107, 10, true, true, 20},
    {kCodecIdG718, 11, true, false, 20},
}};

// The row of codec id; null for an id the table does not hold.
constexpr const CodecInfo* FindCodec(std::int32_t id) {
    for (const CodecInfo& row : kCodecTable) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Play-out duration of one frame of codec id: 20 ms for an unknown id.
constexpr int CodecFrameMs(std::int32_t id) {
    const CodecInfo* row = FindCodec(id);
    return row != nullptr ? row->frameMs : 20;
}

static_assert(FindCodec(kCodecIdAacPlus)->wireType == 9);
