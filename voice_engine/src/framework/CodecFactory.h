// The codec factories by type number, the codec ids of the engine's streams, and the owner of one
// created codec.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audiocodec/AudioCodec.h"
#include "format/Codecs.h"

// 1 with a new codec in *encoder for type 6 (Opus), 9 (AAC+) or 10 (G.718); 0 otherwise: for a null
// out, for types 3, 7 and 8 (out untouched), for any other type (out set to null), and when memory
// is short (out set to null).
int CreateAudioEncoder(int type, audiocodec::IAudioEnc** encoder);
int CreateAudioDecoder(int type, audiocodec::IAudioDec** decoder);

// The factories an adapter creates its codec with; tests pass their own.
using EncoderFactory = std::function<int(int type, audiocodec::IAudioEnc** encoder)>;
using DecoderFactory = std::function<int(int type, audiocodec::IAudioDec** decoder)>;

struct CodecFactories {
    EncoderFactory encoder = CreateAudioEncoder;
    DecoderFactory decoder = CreateAudioDecoder;
};

// Uninit, then Destroy through the codec's second interface. Every codec of the engine derives from
// CAudioEnc or CAudioDec and so has one.
struct CodecDeleter {
    void operator()(audiocodec::IAudioEnc* codec) const;
    void operator()(audiocodec::IAudioDec* codec) const;
};
using EncoderPtr = std::unique_ptr<audiocodec::IAudioEnc, CodecDeleter>;
using DecoderPtr = std::unique_ptr<audiocodec::IAudioDec, CodecDeleter>;

// A codec of this type from the factory, initialised with the format (16 bits per sample); null
// when it cannot be created or initialised.
EncoderPtr BuildEncoder(const EncoderFactory& factory, int type, int sampleRate, int bitRate, int channels);
DecoderPtr BuildDecoder(const DecoderFactory& factory, int type, int sampleRate, int bitRate, int channels);
