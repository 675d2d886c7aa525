// The format description of a stream: codec, rates, frame duration and codec data.
//
// Written by the node that produces a stream and shared by reference with every buffer of it; a
// type is not changed once buffers carry it (a format change makes a new type).
#pragma once

#include <cstdint>
#include <memory>

#include "libOSCpp/RefObj.h"

// The details block: three numbers and 16 further bytes.
struct StrmDetails {
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = 0;
    std::int32_t channels = 0;
    std::uint8_t reserved[16] = {};
};
static_assert(sizeof(StrmDetails) == 28);

inline constexpr std::int32_t kMajorTypeAudio = 1;
// Frame durations are in 100-ns units.
inline constexpr std::int32_t kFrameDuration20Ms = 200000;

class CParStrmType final : public CRefObj {
public:
    // Codec data is always shorter than this.
    static constexpr int kCodecDataLimit = 10240;

    // A new type with all fields 0 into out, which must be empty. 0, or -1 when memory is short.
    static int Create(CRefPtr<CParStrmType>& out);
    // Create, major type audio, then the given values (details: rate, bits, channels).
    static int MakeAudioType(CRefPtr<CParStrmType>& out, std::int32_t codecId, std::int32_t sampleRate,
                             std::int32_t channels, std::int32_t bits, std::int32_t frameDuration,
                             std::int32_t bitRate);

    // A new type copied from this one into out (which must be empty); 0, or -1 when memory is short.
    int Clone(CRefPtr<CParStrmType>& out) const;
    // All fields 0, codec data freed.
    void Reset();
    // Fields, a copy of the codec data and the details of other; 0, or -1 when memory is short.
    int CopyFrom(const CParStrmType* other);
    // other's CopyFrom with this one.
    int CopyTo(CParStrmType* other) const;

    std::int32_t GetMajorType() const { return m_majorType; }
    void SetMajorType(std::int32_t value) { m_majorType = value; }
    std::int32_t GetCodecId() const { return m_codecId; }
    void SetCodecId(std::int32_t value) { m_codecId = value; }
    std::int32_t GetBitRate() const { return m_bitRate; }
    void SetBitRate(std::int32_t value) { m_bitRate = value; }
    std::int32_t GetFrameDuration() const { return m_frameDuration; }
    void SetFrameDuration(std::int32_t value) { m_frameDuration = value; }

    // The codec data and its length; the outs must be given.
    void GetCodecData(std::int32_t* length, const std::uint8_t** data) const;
    // Frees the old codec data and makes n new bytes (none for 0), left for the caller to fill.
    // n must be below kCodecDataLimit. 0, or -1 when memory is short (the type then has none).
    int ReallocCodecData(std::int32_t n, std::uint8_t** data);

    void GetDetails(StrmDetails* out) const;
    void SetDetails(const StrmDetails& details) { m_details = details; }
    StrmDetails& Details() { return m_details; }
    const StrmDetails& Details() const { return m_details; }

private:
    CParStrmType() = default;

    std::int32_t m_majorType = 0;
    std::int32_t m_codecId = 0;
    std::int32_t m_bitRate = 0;        // bits per second
    std::int32_t m_frameDuration = 0;  // 100-ns units
    std::int32_t m_codecDataLen = 0;
    std::unique_ptr<std::uint8_t[]> m_codecData;
    StrmDetails m_details;
};
