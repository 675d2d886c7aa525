// The decoder node of one playback channel: turns each frame or concealment request that the jitter
// node pulls into PCM for the play mixer, with the decoder chosen by the frame's codec id.
//
// Codec id 4102 uses Opus (8000 Hz when the stream's rate is 8000, else 16000 Hz), 4108 G.718, and
// every other id AAC+ (48000 Hz stereo). The PCM format of the output follows the decoder, never the
// packet. A decoder whose codec cannot be built plays silence for its frames until a reset - a codec
// change, a first frame after a jitter reset, an end of stream - rebuilds it.
//
// Owner: the render thread; Process runs inside the jitter node's pull.
#pragma once

#include <cstdint>
#include <memory>

#include "Node.h"
#include "framework/DecAdapter.h"

class AutoDec final : public TNode {
public:
    static constexpr const char* kName = "AutoDec";
    // Block size of the node's output pool: the largest decoded frame with room to spare.
    static constexpr std::int32_t kBlockSize = 10240;

    AutoDec();
    explicit AutoDec(const CodecFactories& factories);
    ~AutoDec() override;

    // 0 when something was passed on, -1 when no output buffer could be had.
    int Process(CDatBuf* buffer) override;
    // Acts on no command; passes every record on.
    int DoCmd(CDatBuf* command) override;

    // The decoder in use and its codec id (0 before the first frame).
    const IDecBase* Current() const { return m_current; }
    std::int32_t CurrentCodecId() const { return m_codecId; }

private:
    IDecBase* Choose(std::int32_t codecId, const CParStrmType& type) const;
    // Decodes the frame into an output buffer and passes it on.
    int DecodeAndPass(CDatBuf* buffer);
    int PassOn(CDatBuf* buffer);

    std::unique_ptr<CEAACPLUSDec> m_aac;
    std::unique_ptr<COPUSDec> m_opus16k;
    std::unique_ptr<CITUG718Dec> m_g718;
    std::unique_ptr<COPUSDec> m_opus8k;
    IDecBase* m_current = nullptr;
    std::int32_t m_codecId = 0;
    std::uint32_t m_lastFlags = 0;
};
