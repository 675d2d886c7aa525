/*
 * Builds and copies stream format descriptions, which live on the heap and are held through
 * CRefPtr. MakeAudioType and Clone start from Create, and Clone and CopyTo rely on CopyFrom, so
 * the list of fields to copy stands in one place. The codec data and its length change together,
 * in ReallocCodecData and Reset. Nothing here locks, so a type has to be complete before threads
 * share it.
 */
#include "ParStrmType.h"

#include <cstring>
#include <new>

int CParStrmType::Create(CRefPtr<CParStrmType>& out) {
    ENGINE_ASSERT(!out);
    CParStrmType* type = new (std::nothrow) CParStrmType();
    if (type == nullptr) {
        return -1;
    }
    out = CRefPtr<CParStrmType>(type);
    return 0;
}

int CParStrmType::MakeAudioType(CRefPtr<CParStrmType>& out, std::int32_t codecId, std::int32_t sampleRate,
                                std::int32_t channels, std::int32_t bits, std::int32_t frameDuration,
                                std::int32_t bitRate) {
    if (Create(out) != 0) {
        return -1;
    }
    out->m_majorType = kMajorTypeAudio;
    out->m_codecId = codecId;
    out->m_bitRate = bitRate;
    out->m_frameDuration = frameDuration;
    out->m_details.sampleRate = sampleRate;
    out->m_details.bitsPerSample = bits;
    out->m_details.channels = channels;
    return 0;
}

int CParStrmType::Clone(CRefPtr<CParStrmType>& out) const {
    if (Create(out) != 0) {
        return -1;
    }
    // On failure the half-made type is dropped, so the caller gets out back empty.
    if (out->CopyFrom(this) != 0) {
        out.Reset();
        return -1;
    }
    return 0;
}

void CParStrmType::Reset() {
    m_majorType = 0;
    m_codecId = 0;
    m_bitRate = 0;
    m_frameDuration = 0;
    m_codecDataLen = 0;
    m_codecData.reset();
    m_details = StrmDetails{};
}

int CParStrmType::CopyFrom(const CParStrmType* other) {
    ENGINE_ASSERT(other != nullptr);
    // Copying onto itself would free the codec data before it could be read.
    if (other == this) {
        return 0;
    }
    std::uint8_t* data = nullptr;
    // The one step that can fail comes first: after -1 the numbers and details are still the old
    // ones, but the old codec data is gone.
    if (ReallocCodecData(other->m_codecDataLen, &data) != 0) {
        return -1;
    }
    if (other->m_codecDataLen > 0) {
        std::memcpy(data, other->m_codecData.get(), static_cast<std::size_t>(other->m_codecDataLen));
    }
    m_majorType = other->m_majorType;
    m_codecId = other->m_codecId;
    m_bitRate = other->m_bitRate;
    m_frameDuration = other->m_frameDuration;
    m_details = other->m_details;
    return 0;
}

int CParStrmType::CopyTo(CParStrmType* other) const {
    ENGINE_ASSERT(other != nullptr);
    return other->CopyFrom(this);
}

void CParStrmType::GetCodecData(std::int32_t* length, const std::uint8_t** data) const {
    ENGINE_ASSERT(length != nullptr && data != nullptr);
    *length = m_codecDataLen;
    *data = m_codecData.get();
}

int CParStrmType::ReallocCodecData(std::int32_t n, std::uint8_t** data) {
    ENGINE_ASSERT(n >= 0 && n < kCodecDataLimit);
    // The length is zeroed along with the old bytes, so a failed allocation leaves a matching pair
    // of null and 0.
    m_codecData.reset();
    m_codecDataLen = 0;
    if (n > 0) {
        m_codecData.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
        if (!m_codecData) {
            if (data != nullptr) {
                *data = nullptr;
            }
            return -1;
        }
        m_codecDataLen = n;
    }
    if (data != nullptr) {
        *data = m_codecData.get();
    }
    return 0;
}

void CParStrmType::GetDetails(StrmDetails* out) const {
    ENGINE_ASSERT(out != nullptr);
    *out = m_details;
}
