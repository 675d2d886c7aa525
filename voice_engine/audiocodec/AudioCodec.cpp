/*
 * The base Init methods only store the format; their result stays false unless a derived codec
 * sets m_initialised.
 */
#include "audiocodec/AudioCodec.h"

namespace audiocodec {

bool CAudioDec::Init(int sampleRate, int bitRate, int channels, int bits) {
    StoreFormat(sampleRate, bitRate, channels, bits);
    return m_initialised;
}

bool CAudioEnc::Init(int sampleRate, int bitRate, int channels, int bits) {
    StoreFormat(sampleRate, bitRate, channels, bits);
    return m_initialised;
}

}  // namespace audiocodec
