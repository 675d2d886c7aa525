/*
 * Turns 20-ms blocks of stereo PCM into ADTS frames. Init picks the core rate, opens the core
 * encoder through the factory and prepares a header template. Encode then gathers PCM in
 * m_gathered and, when an access unit is full, has EncodeAccessUnit put the header in front of the
 * core's payload. The core encoder is given the stereo unit as it is; the reduction to one channel
 * is left to it. Encode, Flush and the size queries assert that Init has succeeded.
 */
#include "audiocodec/libaacplus/EaacplusEnc.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "audiocodec/libaacplus/FfmpegAac.h"
#include "libOSCpp/SysLog.h"

namespace audiocodec {
namespace {

constexpr int kOutputChannels = 1;
constexpr std::array<int, 16> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                            16000, 12000, 11025, 8000,  0,     0,     0,     0};

}  // namespace

int AacPlusCoreRate(int bitRate, int coreChannels, int inputRate) {
    // Dual-rate band replication: the core runs at half the input rate, for a mono core within the
    // bit rates the engine allows.
    if (coreChannels != 1 || bitRate < 16000 || bitRate > 48000) {
        return 0;
    }
    switch (inputRate) {
        case 32000:
        case 44100:
        case 48000:
            return inputRate / 2;
        default:
            return 0;
    }
}

int AdtsFrequencyIndex(int coreRate) {
    for (std::size_t i = 0; i < kAdtsRates.size(); ++i) {
        // 24000 misses the 32000 entry (31000 needed) and stops at index 6 (23000 needed); 22050
        // falls short of that and gets index 7. The first zero entry takes whatever is left, so
        // 6000 gives 12.
        if (coreRate >= kAdtsRates[i] - 1000) {
            return static_cast<int>(i);
        }
    }
    return 12;
}

CEaacplusEnc::CEaacplusEnc(AacCoreEncoderFactory factory) : m_factory(std::move(factory)) {}

CEaacplusEnc::CEaacplusEnc() : CEaacplusEnc(MakeFfmpegAacCoreEncoder) {}

bool CEaacplusEnc::Init(int sampleRate, int bitRate, int channels, int bits) {
    if (m_initialised) {
        return true;
    }
    ENGINE_ASSERT(bits == 16 && channels == 2);
    ENGINE_ASSERT(bitRate >= 16000 && bitRate <= 48000);
    const int coreRate = AacPlusCoreRate(bitRate, kOutputChannels, sampleRate);
    if (coreRate == 0) {
        EngineLog(GeneralLog(), "ERROR.-- %d   --  %d  -- %d.\n", bitRate, kOutputChannels, coreRate);
        return false;
    }
    m_core = m_factory(AacCoreConfig{sampleRate, coreRate, bitRate, kOutputChannels});
    if (!m_core) {
        return false;
    }
    // Sync word, MPEG-4 without CRC, and a buffer fullness of all ones. A core at 24000 Hz has
    // index 6, so byte 2 becomes 0x40 | 0x18 = 0x58. The length bits of byte 3 stay zero here
    // because EncodeAccessUnit ORs them in.
    m_adtsTemplate = {0xFF, 0xF1, 0, 0, 0, 0x1F, 0xFC};
    m_adtsTemplate[2] =
        static_cast<std::uint8_t>(0x40 | (AdtsFrequencyIndex(coreRate) << 2) | ((kOutputChannels >> 2) & 1));
    m_adtsTemplate[3] = static_cast<std::uint8_t>(kOutputChannels << 6);
    m_gatheredBytes = 0;
    m_initialised = true;
    StoreFormat(sampleRate, bitRate, 2, 16);
    return true;
}

void CEaacplusEnc::Uninit() {
    if (!m_initialised) {
        return;
    }
    EngineLog(GeneralLog(), "AAC FREE STRUCT.###########");
    m_core.reset();
    m_gatheredBytes = 0;
    m_initialised = false;
}

int CEaacplusEnc::GetFrameSize() {
    ENGINE_ASSERT(m_initialised);
    return kAacAccessUnitBytes;
}

int CEaacplusEnc::GetDataSize() {
    ENGINE_ASSERT(m_initialised);
    return m_gatheredBytes;
}

void CEaacplusEnc::Flush() {
    ENGINE_ASSERT(m_initialised);
    // Drops only the PCM waiting here; the core encoder keeps its state.
    m_gatheredBytes = 0;
}

bool CEaacplusEnc::Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int* outLength) {
    ENGINE_ASSERT(m_initialised);
    ENGINE_ASSERT(pcm != nullptr && out != nullptr && outLength != nullptr &&
                  *outLength >= kAacMaxFrameBytes);
    ENGINE_ASSERT(length > 0 && length <= kAacAccessUnitBytes);
    // Integer division lets slightly more than 20 ms pass: at 48000 Hz, 960 to 1007 frames all
    // give 20.
    if ((length / 4) * 1000 / m_sampleRate != kFrameMs) {
        EngineLog(GeneralLog(), "aac::len of data is less.\n");
        ENGINE_ASSERT(false);
    }
    *outLength = 0;
    auto* gathered = reinterpret_cast<std::uint8_t*>(m_gathered.data());
    bool ok = true;
    int consumed = 0;
    // The call may complete an access unit part-way; the rest of its PCM starts the next one.
    while (consumed < length) {
        // At 48000 Hz a call brings 3840 bytes: the third finds 7680 gathered, takes 512 to fill
        // the unit and leaves 3328 for the next. With fewer than 8192 bytes waiting and at most
        // 8192 arriving, no call completes more than one unit, so out is written at most once.
        const int take = std::min(length - consumed, kAacAccessUnitBytes - m_gatheredBytes);
        std::memcpy(gathered + m_gatheredBytes, pcm + consumed, static_cast<std::size_t>(take));
        m_gatheredBytes += take;
        consumed += take;
        if (m_gatheredBytes == kAacAccessUnitBytes) {
            // Cleared before encoding, so that a failed unit is dropped and the rest of this
            // call's PCM still starts a new one.
            m_gatheredBytes = 0;
            if (!EncodeAccessUnit(out, outLength)) {
                EngineLog(GeneralLog(), "aac::ENCODE error 222.\n");
                ok = false;
            }
        }
    }
    if (!ok) {
        EngineLog(GeneralLog(), "aac::ENCODE ERROR.\n");
    }
    return ok;
}

bool CEaacplusEnc::EncodeAccessUnit(std::uint8_t* out, int* outLength) {
    const int payload = m_core->EncodeAccessUnit(
        m_gathered, std::span<std::uint8_t>(m_frame).subspan(kAdtsHeaderBytes, kAacMaxPayloadBytes));
    if (payload < 0) {
        EngineLog(GeneralLog(), "[info] AacEncEncode CEaacplusEnc::EncodeFrame failed, error no. is %d\n",
                  payload);
        return false;
    }
    if (payload == 0) {
        return true;  // the core has nothing to emit for this unit
    }
    const int length = payload + kAdtsHeaderBytes;
    std::copy(m_adtsTemplate.begin(), m_adtsTemplate.end(), m_frame.begin());
    // The 13-bit length counts header and payload: bits 12-11 go to byte 3, 10-3 to byte 4, 2-0 to
    // the top of byte 5. A payload of 293 bytes gives 300, hence 0x25 in byte 4 and 0x9F in byte
    // 5.
    m_frame[3] = static_cast<std::uint8_t>(m_frame[3] | (length >> 11));
    m_frame[4] = static_cast<std::uint8_t>(length >> 3);
    m_frame[5] = static_cast<std::uint8_t>((length << 5) | 0x1F);
    std::memcpy(out, m_frame.data(), static_cast<std::size_t>(length));
    *outLength = length;
    return true;
}

}  // namespace audiocodec
