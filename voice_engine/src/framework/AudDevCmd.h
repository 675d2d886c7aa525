// Parameters of the command records the device nodes share.
#pragma once

#include <cstdint>
#include <cstring>

#include "NodeCmd.h"

// The rate and channels of an ENG_EVT_SET_FORMAT block; false (outs untouched) for a shorter block.
inline bool ReadFormatParam(const CommandRecord& record, std::int32_t* rate, std::int32_t* channels) {
    const std::span<const std::uint8_t> block = record.ParamBlock();
    if (block.size() < 2 * sizeof(std::int32_t)) {
        return false;
    }
    std::memcpy(rate, block.data(), sizeof *rate);
    std::memcpy(channels, block.data() + sizeof *rate, sizeof *channels);
    return true;
}
