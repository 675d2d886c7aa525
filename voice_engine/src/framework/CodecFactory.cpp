/*
 * Maps a numeric codec type to a newly allocated encoder or decoder, and wraps such objects in
 * owning pointers. The Create functions hand out a bare object on which Init has not been called
 * yet. The Build functions call a factory of that shape, run Init and return null on failure,
 * while CodecDeleter shuts a codec down before destroying it.
 */
#include "framework/CodecFactory.h"

#include <new>

#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libg718/G718Fp.h"
#include "audiocodec/libopus/OpusCodec.h"
#include "libOSCpp/SysLog.h"

namespace {

// Types 3, 7 and 8 create nothing and, unlike other unknown types, leave the caller's out as it was.
bool IsRetiredType(int type) {
    return type == 3 || type == 7 || type == 8;
}

// The assignment converts to the interface pointer; a failed nothrow allocation ends as null in
// out and a result of 0.
template <class Made, class Interface>
int Deliver(Made* made, Interface** out) {
    *out = made;
    return made != nullptr ? 1 : 0;
}

// The codec's class must also implement IDestroy, which the cast looks up at run time. Uninit goes
// first because the object must not be used after Destroy.
template <class Codec>
void DestroyThroughSecondInterface(Codec* codec) {
    if (codec == nullptr) {
        return;
    }
    codec->Uninit();
    auto* destroy = dynamic_cast<audiocodec::IDestroy*>(codec);
    ENGINE_ASSERT(destroy != nullptr);
    destroy->Destroy();
}

template <class Owned, class Factory>
Owned Build(const Factory& factory, int type, int sampleRate, int bitRate, int channels) {
    typename Owned::pointer made = nullptr;
    if (factory(type, &made) != 1 || made == nullptr) {
        return nullptr;
    }
    // Ownership is taken before Init, so a codec whose Init fails is still released, which also
    // calls Uninit on it.
    Owned codec(made);
    if (!codec->Init(sampleRate, bitRate, channels, 16)) {
        return nullptr;
    }
    return codec;
}

}  // namespace

int CreateAudioEncoder(int type, audiocodec::IAudioEnc** encoder) {
    // Null is ruled out before anything is written, and retired types leave before the default
    // case would clear the caller's pointer.
    if (encoder == nullptr || IsRetiredType(type)) {
        return 0;
    }
    switch (type) {
        case audiocodec::kCodecTypeOpus:
            return Deliver(new (std::nothrow) audiocodec::COpusEnc, encoder);
        case audiocodec::kCodecTypeAacPlus:
            return Deliver(new (std::nothrow) audiocodec::CEaacplusEnc, encoder);
        case audiocodec::kCodecTypeG718:
            return Deliver(new (std::nothrow) audiocodec::CG718EncFp, encoder);
        default:
            *encoder = nullptr;
            return 0;
    }
}

int CreateAudioDecoder(int type, audiocodec::IAudioDec** decoder) {
    if (decoder == nullptr || IsRetiredType(type)) {
        return 0;
    }
    switch (type) {
        case audiocodec::kCodecTypeOpus:
            return Deliver(new (std::nothrow) audiocodec::COpusDec, decoder);
        case audiocodec::kCodecTypeAacPlus:
            return Deliver(new (std::nothrow) audiocodec::CEaacplusDecIOS, decoder);
        case audiocodec::kCodecTypeG718:
            return Deliver(new (std::nothrow) audiocodec::CG718DecFp, decoder);
        default:
            *decoder = nullptr;
            return 0;
    }
}

void CodecDeleter::operator()(audiocodec::IAudioEnc* codec) const {
    DestroyThroughSecondInterface(codec);
}

void CodecDeleter::operator()(audiocodec::IAudioDec* codec) const {
    DestroyThroughSecondInterface(codec);
}

// With CreateAudioEncoder as the factory, type 3 yields 0, so the result is null and Init is never
// tried.
EncoderPtr BuildEncoder(const EncoderFactory& factory, int type, int sampleRate, int bitRate, int channels) {
    return Build<EncoderPtr>(factory, type, sampleRate, bitRate, channels);
}

DecoderPtr BuildDecoder(const DecoderFactory& factory, int type, int sampleRate, int bitRate, int channels) {
    return Build<DecoderPtr>(factory, type, sampleRate, bitRate, channels);
}
