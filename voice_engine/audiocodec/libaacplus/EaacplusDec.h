// AAC+ decoder of the engine (codec type 9): one ADTS frame per call in, one access unit of 8192 bytes
// of PCM out. A lost access unit produces nothing; more than three short outputs rebuild the
// platform decoder before the next frame.
#pragma once

#include <cstdint>
#include <memory>

#include "audiocodec/AudioCodec.h"
#include "audiocodec/libaacplus/AacPlatform.h"

namespace audiocodec {

class CEaacplusDecIOS final : public CAudioDec {
public:
    // Short outputs tolerated, counted since the platform decoder was built, before it is rebuilt.
    static constexpr int kShortOutputsBeforeRebuild = 3;

    explicit CEaacplusDecIOS(AacFrameDecoderFactory factory);
    CEaacplusDecIOS();

    // The bit rate is kept but not used. False when the platform cannot decode to this PCM format.
    [[nodiscard]] bool Init(int sampleRate, int bitRate, int channels, int bits) override;
    void Uninit() override;
    // data holds one ADTS frame; bytes past the frame length of its header are not read. The pcm
    // capacity must be at least 8192 bytes. Whenever the frame decodes to any PCM the length becomes
    // 8192 (a short output is completed with silence); otherwise - lost frame, refused frame - pcm and
    // its length stay as they were. True, unless a pending rebuild of the platform decoder fails.
    [[nodiscard]] bool Decode(const std::uint8_t* data, int length, std::uint8_t* pcm,
                              int* pcmLength) override;
    int GetFrameSize() override;
    int GetDataSize() override;
    // Drops the platform decoder's state.
    void Flush() override;

private:
    bool Usable() const { return m_initialised || m_rebuildPending; }
    void CountOutput(int bytes);

    AacFrameDecoderFactory m_factory;
    std::unique_ptr<IAacFrameDecoder> m_decoder;
    int m_shortOutputs = 0;
    bool m_rebuildPending = false;
};

}  // namespace audiocodec
