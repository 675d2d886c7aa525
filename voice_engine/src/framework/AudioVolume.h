// A level meter: the decaying peak of the PCM frames a node passes, read by the engine's level
// queries.
//
// UpdateMeter runs on the engine thread of the node that owns the meter (the encoder node for the
// microphone, each decoder node for its channel); GetLevel runs on the caller of the level query. A
// mutex guards the three fields, since both sides read and write the level.
#pragma once

#include <cstdint>
#include <mutex>

class CAudioVolume {
public:
    // Peak of the first byteCount / 2 little-endian 16-bit samples (the bytes need no alignment);
    // level := max(level x 0.97, peak). -1 for null samples or byteCount <= 0, else 0.
    int UpdateMeter(const std::uint8_t* samples, int byteCount);
    // 2 x level as an unsigned integer, at most 65535; the level decays by 0.65 first when no update
    // came since the last read. -1 for a null out, else 0.
    int GetLevel(std::uint32_t* out);

private:
    std::mutex m_mutex;  // guards the three fields below
    std::uint32_t m_updates = 0;
    float m_level = 0.0F;
    std::uint32_t m_updatesAtRead = 0;
};
