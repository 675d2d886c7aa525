/*
 * Decodes AAC+ packets, one ADTS frame per call, through a platform decoder made by a factory.
 * Init creates that decoder and Decode feeds it; output shorter than a full access unit is padded
 * with silence and counted. Once enough short outputs have been counted, the next Decode replaces
 * the platform decoder before using it.
 */
#include "audiocodec/libaacplus/EaacplusDec.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libaacplus/FfmpegAac.h"
#include "libOSCpp/SysLog.h"

namespace audiocodec {

CEaacplusDecIOS::CEaacplusDecIOS(AacFrameDecoderFactory factory) : m_factory(std::move(factory)) {
    m_conceal = true;
}

CEaacplusDecIOS::CEaacplusDecIOS() : CEaacplusDecIOS(MakeFfmpegAacFrameDecoder) {}

bool CEaacplusDecIOS::Init(int sampleRate, int bitRate, int channels, int bits) {
    // A repeated Init keeps the running decoder and its format, whatever the new arguments say.
    if (m_initialised) {
        return true;
    }
    if (bits != 16) {
        return false;
    }
    m_decoder = m_factory(sampleRate, channels);
    if (!m_decoder) {
        return false;
    }
    // Counter and format change only after the factory has succeeded, so a failed rebuild still
    // has the old format for its next try.
    m_shortOutputs = 0;
    m_initialised = true;
    StoreFormat(sampleRate, bitRate, channels, bits);
    return true;
}

void CEaacplusDecIOS::Uninit() {
    if (!m_initialised) {
        return;
    }
    m_decoder.reset();
    m_initialised = false;
}

int CEaacplusDecIOS::GetFrameSize() {
    ENGINE_ASSERT(Usable());
    return kAacAccessUnitBytes;
}

int CEaacplusDecIOS::GetDataSize() {
    ENGINE_ASSERT(Usable());
    return 0;
}

void CEaacplusDecIOS::Flush() {
    ENGINE_ASSERT(Usable());
    if (m_decoder) {
        m_decoder->Reset();
    }
}

bool CEaacplusDecIOS::Decode(const std::uint8_t* data, int length, std::uint8_t* pcm, int* pcmLength) {
    ENGINE_ASSERT(Usable());
    ENGINE_ASSERT(pcm != nullptr && pcmLength != nullptr && *pcmLength >= kAacAccessUnitBytes);
    if (m_rebuildPending) {
        // Uninit must come first, since Init returns early while m_initialised is set. It leaves
        // the format fields in place for Init to reuse.
        Uninit();
        // A rebuild that fails stays pending: every later call tries again and reports false until
        // the platform decoder is back.
        if (!Init(m_sampleRate, m_bitRate, m_channels, m_bitsPerSample)) {
            return false;
        }
        m_rebuildPending = false;
    }
    if (data == nullptr || length <= 0) {
        EngineLog(GeneralLog(), "aac decoder: lost packet\n");
        return true;
    }
    std::size_t frameLength = static_cast<std::size_t>(length);
    if (frameLength > kAdtsHeaderBytes) {
        // The header's 13-bit frame length, but never more than what was received.
        frameLength = std::min(frameLength, AdtsFrameLength(data));
    }
    const int produced = m_decoder->DecodeFrame(std::span<const std::uint8_t>(data, frameLength),
                                                std::span<std::uint8_t>(pcm, kAacAccessUnitBytes));
    if (produced <= 0) {
        return true;
    }
    CountOutput(produced);
    // A full unit is 8192 bytes, so 4096 produced bytes are followed by 4096 zero bytes.
    std::memset(pcm + produced, 0, static_cast<std::size_t>(kAacAccessUnitBytes - produced));
    *pcmLength = kAacAccessUnitBytes;
    return true;
}

void CEaacplusDecIOS::CountOutput(int bytes) {
    if (bytes == kAacAccessUnitBytes) {
        return;
    }
    // Full outputs don't clear the count, so short ones add up even when they aren't consecutive.
    // The rebuild is only flagged here because the current output still has to be delivered.
    if (m_shortOutputs >= kShortOutputsBeforeRebuild) {
        m_rebuildPending = true;
        m_shortOutputs = 0;
        EngineLog(GeneralLog(), "aac decoder Reset\n");
    } else {
        ++m_shortOutputs;
    }
}

}  // namespace audiocodec
