/*
 * Packs and unpacks G.718 frames between the codec's G.192 form, where a sync word and a bit count
 * are followed by one 16-bit word per bit, and a compact payload. The payload holds the first two
 * words in little-endian order and then the bits, eight to a byte, lowest bit first. Encoder and
 * decoder share the hooks that open and close the codec, and each handles one 20-ms mono frame per
 * call. The decoder keeps its last frame of words, since a lost frame is concealed by running the
 * codec on it again with a bad sync word.
 */
#include "audiocodec/libg718/G718Codec.h"

#include <cstring>

#include "libOSCpp/SysLog.h"

namespace audiocodec {
namespace {

void AssertG718Format(int rate, int bitRate, int channels, int bits) {
    const bool rateOk = rate == 8000 || rate == 16000;
    const bool bitRateOk =
        bitRate == 8000 || bitRate == 12000 || bitRate == 16000 || bitRate == 24000 || bitRate == 32000;
    if (bits != 16 || !rateOk || !bitRateOk || channels != 1) {
        ENGINE_ASSERT(false && "unsupported format");
    }
}

std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t BitWord(unsigned bit) {
    return bit != 0 ? kG192BitOne : kG192BitZero;
}

int SamplesPerFrame(int rate) {
    // Samples in 20 ms: 160 at 8000 Hz, 320 at 16000 Hz.
    return rate / 50;
}

}  // namespace

bool CG718Hooks::OpenCodec(int sampleRate, int bitRate, int channels, int bits) {
    AssertG718Format(sampleRate, bitRate, channels, bits);
    if (CodecCreate() != 0) {
        return false;
    }
    // The codec takes the rate in kHz, so 16000 is passed as 16. If it refuses, what CodecCreate
    // made is freed here, because CloseCodec runs only after a successful Init.
    if (CodecInit(sampleRate / 1000, bitRate) != 0) {
        CodecFree();
        return false;
    }
    return true;
}

void CG718Hooks::CloseCodec() {
    CodecReset();
    CodecFree();
}

bool CG718Enc::Init(int sampleRate, int bitRate, int channels, int bits) {
    if (m_initialised) {
        return true;
    }
    if (!OpenCodec(sampleRate, bitRate, channels, bits)) {
        return false;
    }
    m_initialised = true;
    StoreFormat(sampleRate, bitRate, 1, 16);
    return true;
}

void CG718Enc::Uninit() {
    if (!m_initialised) {
        return;
    }
    CloseCodec();
    m_initialised = false;
}

bool CG718Enc::Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int* outLength) {
    if (!m_initialised || pcm == nullptr || out == nullptr || outLength == nullptr || length <= 0) {
        return false;
    }
    // The division accepts slightly long input, 320 to 335 samples at 16000 Hz; only the first 320
    // are encoded.
    if (*outLength < kG718MinOutCapacity || length / (m_channels * 2) * 1000 / m_sampleRate != kFrameMs) {
        return false;
    }
    const int samples = SamplesPerFrame(m_sampleRate);
    std::memcpy(m_samples.data(), pcm, static_cast<std::size_t>(samples) * 2);
    if (CodecFrame(std::span<const std::int16_t>(m_samples.data(), static_cast<std::size_t>(samples)),
                   m_frame) != 0) {
        return false;
    }
    const int bitCount = m_frame[1];
    const int payloadBytes = kG718PayloadHeaderBytes + (bitCount + 7) / 8;
    // Checked before any bit word is read; the 2 stands for the sync and count words. 160 bits
    // need 20 bytes after the header, 161 need 21.
    if (bitCount + 2 > kG192FrameWords || payloadBytes > *outLength) {
        return false;
    }
    WriteLe16(out, m_frame[0]);
    WriteLe16(out + 2, static_cast<std::uint16_t>(bitCount));
    // The byte being filled is not cleared between bytes: the unused high bits of a trailing partial
    // byte repeat the byte before it, as every sender of this payload does.
    std::uint8_t pending = 0;
    for (int i = 0; i < bitCount; ++i) {
        const std::uint16_t word = m_frame[static_cast<std::size_t>(i) + 2];
        ENGINE_ASSERT(word == kG192BitZero || word == kG192BitOne);
        // Bit 10, for example, goes to byte 1 under mask 0x04.
        const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
        pending = word == kG192BitOne ? static_cast<std::uint8_t>(pending | mask)
                                      : static_cast<std::uint8_t>(pending & ~mask);
        if (i % 8 == 7) {
            out[kG718PayloadHeaderBytes + i / 8] = pending;
        }
    }
    if (bitCount % 8 != 0) {
        out[kG718PayloadHeaderBytes + bitCount / 8] = pending;
    }
    *outLength = payloadBytes;
    return true;
}

bool CG718Dec::Init(int sampleRate, int bitRate, int channels, int bits) {
    if (m_initialised) {
        return true;
    }
    if (!OpenCodec(sampleRate, bitRate, channels, bits)) {
        return false;
    }
    // Concealment needs an earlier frame, so a new decoder refuses losses until one has been
    // decoded.
    m_frameDecoded = false;
    m_initialised = true;
    StoreFormat(sampleRate, bitRate, 1, 16);
    return true;
}

void CG718Dec::Uninit() {
    if (!m_initialised) {
        return;
    }
    CloseCodec();
    m_initialised = false;
}

bool CG718Dec::Unpack(const std::uint8_t* data, int length) {
    if (length < kG718PayloadHeaderBytes) {
        return false;
    }
    const int bitCount = ReadLe16(data + 2);
    // A payload may be short but hardly long: 160 bits fit in 24 bytes, and 25 is the most
    // accepted. This bound also keeps the whole-byte loop below from unpacking more than bitCount
    // bits. A bare header is valid only with a count of 0. All tests come before the first write,
    // so a refused payload leaves the previous frame intact for concealment.
    if (bitCount > kG192MaxBits || length > 5 + bitCount / 8 || (length < 5 && bitCount != 0)) {
        return false;
    }
    m_frame[0] = ReadLe16(data);
    m_frame[1] = static_cast<std::uint16_t>(bitCount);
    std::size_t word = 2;
    for (int byte = kG718PayloadHeaderBytes; byte < length - 1; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            m_frame[word++] = BitWord((data[byte] >> bit) & 1u);
        }
    }
    // The rest comes from the last byte; bits a short payload does not carry read as 0.
    const int remaining = bitCount - static_cast<int>(word - 2);
    const unsigned last = length > kG718PayloadHeaderBytes ? data[length - 1] : 0u;
    for (int bit = 0; bit < remaining; ++bit) {
        m_frame[word++] = bit < 8 ? BitWord((last >> bit) & 1u) : kG192BitZero;
    }
    return true;
}

bool CG718Dec::Decode(const std::uint8_t* data, int length, std::uint8_t* pcm, int* pcmLength) {
    if (!m_initialised || pcm == nullptr || pcmLength == nullptr || *pcmLength < 1) {
        return false;
    }
    const int samples = SamplesPerFrame(m_sampleRate);
    if (*pcmLength / 2 < samples) {
        ENGINE_ASSERT(0 && "not enough pcm buffer.");
    }
    // A missing packet, an empty one and one that Unpack refuses are all treated as a loss.
    const bool received = data != nullptr && length != 0 && Unpack(data, length);
    if (!received) {
        if (!m_frameDecoded) {
            return false;
        }
        // Only the sync word changes; it tells the codec to conceal, while count and bits stay
        // those of the last unpacked frame.
        m_frame[0] = kG192SyncBad;
    }
    if (CodecFrame(m_frame, std::span<std::int16_t>(m_samples.data(), static_cast<std::size_t>(samples))) !=
        0) {
        return false;
    }
    std::memcpy(pcm, m_samples.data(), static_cast<std::size_t>(samples) * 2);
    *pcmLength = samples * 2;
    // Set only after the codec has succeeded, so a failed first frame does not enable concealment.
    m_frameDecoded = true;
    return true;
}

}  // namespace audiocodec
