// Buffer flag words of the receive path, beside the engine-wide bits of DatBuf.h.
#pragma once

#include <cstdint>

#include "DatBuf.h"

// The buffer's time field holds a video time stamp (ms) instead of the arrival time.
inline constexpr std::uint32_t DBF_VIDEO_TS = 0x20000;

// Flags of a received packet as the receive entries stamp it.
inline constexpr std::uint32_t kRecvFlagsNet = DBF_RECV | DBF_SRC_UID | DBF_SRC_UID2;  // 0x308
inline constexpr std::uint32_t kRecvFlagsRaw = DBF_RECV;                               // 0x8
// Added by the unpacker to every frame it cuts from a packet.
inline constexpr std::uint32_t kUnpackFrameFlags = 0x80 | DBF_RECV | DBF_TSO;  // 0x8C
