/*
 * Wraps libopus to encode and decode 16-bit PCM. Init checks the format, builds the library state
 * and sizes a sample buffer for 120 ms; Encode and Decode fail until it has succeeded. The encoder
 * turns one call's PCM into one packet at once. The decoder answers a call with the packet of the
 * call before, keeping two payloads in alternating slots, so that when a packet is missing the
 * following one is already there to supply its FEC data.
 */
#include "audiocodec/libopus/OpusCodec.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

#include "libOSCpp/SysLog.h"

namespace audiocodec {
namespace {

// 24000 Hz is left out although Opus supports it; 32000 Hz passes here but the library refuses it,
// so Init then returns false.
bool IsOpusRate(int rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 32000 || rate == 48000;
}

// The format checks shared by encoder and decoder; a failure is a caller's programming error.
void AssertOpusFormat(int rate, int bitRate, int channels, int bits, bool log) {
    ENGINE_ASSERT(IsOpusRate(rate));
    if (log) {
        EngineLog(GeneralLog(), "OPUS  encoder fs = %d. ", rate);
    }
    ENGINE_ASSERT(bitRate >= 8000 && bitRate <= 64000);
    if (log) {
        // Logs the rate the encoder will be set to, not the argument just checked.
        EngineLog(GeneralLog(), "OPUS  encoder bitrate = %d. ", kOpusBitRate);
    }
    ENGINE_ASSERT(channels == 1 || channels == 2);
    ENGINE_ASSERT(bits == 16);
}

// Counts samples per channel: 1920 at 16000 Hz, 5760 at 48000 Hz. The buffer sizes multiply it by
// the channel count.
int MaxPacketSamples(int rate) {
    return rate * kOpusMaxPacketMs / 1000;
}

}  // namespace

void ReleaseOpusEncoder(OpusEncoder* encoder) {
    opus_encoder_destroy(encoder);
}
void ReleaseOpusDecoder(OpusDecoder* decoder) {
    opus_decoder_destroy(decoder);
}

std::optional<OpusEncoderHandle> MakeOpusEncoder(int sampleRate, int channels, int application) {
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(sampleRate, channels, application, &error);
    if (encoder == nullptr || error != OPUS_OK) {
        if (encoder != nullptr) {
            opus_encoder_destroy(encoder);
        }
        return std::nullopt;
    }
    return OpusEncoderHandle(encoder);
}

std::optional<OpusDecoderHandle> MakeOpusDecoder(int sampleRate, int channels) {
    int error = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(sampleRate, channels, &error);
    if (decoder == nullptr || error != OPUS_OK) {
        if (decoder != nullptr) {
            opus_decoder_destroy(decoder);
        }
        return std::nullopt;
    }
    return OpusDecoderHandle(decoder);
}

bool COpusEnc::Init(int sampleRate, int bitRate, int channels, int bits) {
    AssertOpusFormat(sampleRate, bitRate, channels, bits, true);
    // A second Init returns here and keeps the running encoder with its old format, even if the
    // arguments differ; Uninit has to come first to change it.
    if (m_initialised) {
        return true;
    }
    // Voice tuning up to wideband; above it the engine carries music as well.
    const bool voice = sampleRate <= 16000;
    const int application = voice ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
    const int signal = voice ? OPUS_SIGNAL_VOICE : OPUS_SIGNAL_MUSIC;
    if (sampleRate <= 8000) {
        EngineLog(GeneralLog(), "OPUS  encoder  application = OPUS_APPLICATION_VOIP.");
        EngineLog(GeneralLog(), "OPUS  encoder  signaltype = OPUS_SIGNAL_VOICE.");
    }
    std::optional<OpusEncoderHandle> encoder = MakeOpusEncoder(sampleRate, channels, application);
    if (!encoder) {
        return false;
    }
    OpusEncoder* e = encoder->get();
    // The chain stops at the first setting the library refuses. m_encoder is assigned only after
    // the whole chain has passed, so a failed Init leaves the object uninitialised and can be
    // tried again.
    const bool configured =
        opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(10)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_VBR(1)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(0)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_FORCE_CHANNELS(channels)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_DTX(m_conceal ? 1 : 0)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_SIGNAL(signal)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_BITRATE(kOpusBitRate)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(m_fec)) == OPUS_OK &&
        opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(kOpusExpectedLossPercent)) == OPUS_OK;
    if (!configured) {
        return false;
    }
    m_encoder = std::move(encoder);
    m_samples.assign(static_cast<std::size_t>(MaxPacketSamples(sampleRate) * channels), 0);
    m_initialised = true;
    StoreFormat(sampleRate, kOpusBitRate, channels, bits);
    return true;
}

void COpusEnc::Uninit() {
    if (!m_initialised) {
        return;
    }
    m_encoder.reset();
    m_initialised = false;
}

bool COpusEnc::Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int* outLength) {
    ENGINE_ASSERT(pcm != nullptr && out != nullptr && outLength != nullptr && *outLength > 0);
    if (!m_initialised) {
        return false;
    }
    // Bytes in 20 ms: rate / 50 samples times channels times 2 bytes, shortened to rate * channels
    // / 25. Mono at 16000 Hz gives 640, so 1280 bytes pass as 40 ms, or 640 samples per channel.
    const int frameBytes = m_sampleRate * m_channels / 25;
    ENGINE_ASSERT(length > 0 && length % frameBytes == 0);
    const int samplesPerChannel = length / (m_channels * 2);
    if (samplesPerChannel > MaxPacketSamples(m_sampleRate)) {
        return false;  // no Opus packet is that long
    }
    OpusEncoder* e = m_encoder->get();
    // SetParam only stores the switch, so it is handed to the library before each packet; a change
    // needs no new Init.
    if (opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(m_fec)) != OPUS_OK) {
        return false;
    }
    std::memcpy(m_samples.data(), pcm, static_cast<std::size_t>(length));
    // *outLength goes in as the capacity of out and is overwritten only on success.
    const opus_int32 written = opus_encode(e, m_samples.data(), samplesPerChannel, out, *outLength);
    if (written < 0) {
        return false;
    }
    // A packet of only its table-of-contents byte carries nothing to send.
    *outLength = written == 1 ? 0 : written;
    return true;
}

int COpusEnc::SetParam(int id, int value) {
    switch (id) {
        case kParamFec:
            m_fec = value;
            return 0;
        case kParamLossRate:
            m_lossRate = value;
            return 0;
        default:
            return -1;
    }
}

bool COpusDec::Init(int sampleRate, int bitRate, int channels, int bits) {
    AssertOpusFormat(sampleRate, bitRate, channels, bits, false);
    if (m_initialised) {
        return true;
    }
    std::optional<OpusDecoderHandle> decoder = MakeOpusDecoder(sampleRate, channels);
    if (!decoder) {
        return false;
    }
    m_decoder = std::move(decoder);
    m_samples.assign(static_cast<std::size_t>(MaxPacketSamples(sampleRate) * channels), 0);
    // Both slots must be empty after a repeated Init, or the first call would decode a payload
    // left from the earlier session.
    ClearSlots();
    m_nothingDecoded = true;
    m_initialised = true;
    StoreFormat(sampleRate, bitRate, channels, bits);
    return true;
}

void COpusDec::Uninit() {
    if (!m_initialised) {
        return;
    }
    m_decoder.reset();
    m_initialised = false;
}

void COpusDec::ClearSlots() {
    for (Slot& slot : m_slots) {
        slot.length = 0;
    }
    m_current = 0;
    m_previousLost = false;
}

// Example with packets A, B (lost) and C: the call with A finds the other slot empty and returns
// 20 ms of concealment; the call for B decodes A; the call with C rebuilds B from the FEC data in
// C; the next call decodes C itself. If C is lost too, the null payload makes the library conceal
// B instead.
bool COpusDec::Decode(const std::uint8_t* data, int length, std::uint8_t* pcm, int* pcmLength) {
    ENGINE_ASSERT(pcm != nullptr && pcmLength != nullptr);
    if (!m_initialised) {
        return false;
    }
    const int frameSamples = m_sampleRate / 50;
    const int bytesPerSample = m_channels * 2;
    ENGINE_ASSERT(*pcmLength >= frameSamples * bytesPerSample);

    // A payload that does not fit a slot cannot be an engine packet; it is handled as a loss.
    const bool lost = data == nullptr || length <= 0 || length > kSlotSize;
    if (lost && m_nothingDecoded) {
        return false;
    }
    Slot& current = m_slots[static_cast<std::size_t>(m_current)];
    // Length 0 alone marks a lost packet; the old bytes stay in the slot but are not read.
    current.length = lost ? 0 : length;
    if (!lost) {
        std::memcpy(current.bytes.data(), data, static_cast<std::size_t>(length));
    }

    // Concealment and FEC rebuild exactly one frame; a normal packet may cover up to 120 ms but never
    // more than the caller can take.
    const int normalSamples = std::min(*pcmLength / bytesPerSample, MaxPacketSamples(m_sampleRate));
    int decoded;
    if (m_previousLost) {
        decoded = opus_decode(m_decoder->get(), current.length > 0 ? current.bytes.data() : nullptr,
                              current.length, m_samples.data(), frameSamples, 1);
    } else {
        const Slot& previous = m_slots[static_cast<std::size_t>(1 - m_current)];
        decoded = opus_decode(m_decoder->get(), previous.length > 0 ? previous.bytes.data() : nullptr,
                              previous.length, m_samples.data(),
                              previous.length > 0 ? normalSamples : frameSamples, 0);
    }
    // The slot and loss state advance before the result is checked, so a packet the library
    // rejects is dropped and the next call moves on to its successor.
    m_previousLost = lost;
    m_current = 1 - m_current;
    m_nothingDecoded = false;

    if (decoded < 0) {
        return false;
    }
    const int bytes = decoded * bytesPerSample;
    std::memcpy(pcm, m_samples.data(), static_cast<std::size_t>(bytes));
    *pcmLength = bytes;
    return true;
}

}  // namespace audiocodec
