// Received frames through the decoder node with the engine's real codecs. The input is a series of
// frames, each [codec][flags][length high][length low] followed by up to that many payload bytes:
// codec selects 4102, 4106, 4108 or another id; the flag bits choose DBF_FIRST, DBF_LOST, end of
// stream, DBF_NOTNEED, a missing stream type and the stream's rate. Every frame the node passes on
// must be whole samples of its own format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DatBuf.h"
#include "Node.h"
#include "framework/AutoDec.h"

namespace {

constexpr std::int32_t kCodecIds[] = {4102, 4106, 4108, 4097};
constexpr std::int32_t kRates[] = {8000, 16000, 48000, 44100};

class CheckingSink final : public TNode {
public:
    CheckingSink() : TNode("PlayMix") {}

    int Process(CDatBuf* buffer) override {
        if (buffer == nullptr || buffer->GetLen() == 0) {
            return 0;
        }
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        buffer->GetFormat(&rate, &channels);
        const bool knownFormat =
            (rate == 8000 || rate == 16000) ? channels == 1 : rate == 48000 && channels == 2;
        if (!knownFormat || buffer->GetLen() % (channels * 2) != 0) {
            std::abort();
        }
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AutoDec decoder;
    CheckingSink sink;
    decoder.Link(0, &sink);
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint8_t codec = data[at];
        const std::uint8_t bits = data[at + 1];
        std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        length = length < size - at ? length : size - at;

        CRefPtr<CDatBuf> frame;
        CRefPtr<CDatBlk> block;
        if (CDatBuf::Create(frame) != 0 ||
            CDatBlk::Create(block, static_cast<std::int32_t>(length) + 1) != 0) {
            return 0;
        }
        if (length > 0) {
            std::memcpy(block->Data(), data + at, length);
        }
        frame->SetBlk(block.Get(), 0, static_cast<std::int32_t>(length));
        at += length;

        std::uint32_t flags = 0;
        flags |= (bits & 0x01) != 0 ? DBF_FIRST : 0;
        flags |= (bits & 0x02) != 0 ? DBF_LOST : 0;
        flags |= (bits & 0x04) != 0 ? DBF_EOS : 0;
        flags |= (bits & 0x08) != 0 ? DBF_NOTNEED : 0;
        frame->SetFlags(flags);
        if ((bits & 0x10) == 0) {
            CRefPtr<CParStrmType> type;
            const std::int32_t rate = kRates[(bits >> 5) & 0x03];
            if (CParStrmType::MakeAudioType(type, kCodecIds[codec & 0x03], rate, 1, 16, kFrameDuration20Ms,
                                            0) != 0) {
                return 0;
            }
            frame->SetStrmType(type.Get());
        }
        decoder.Process(frame.Get());
    }
    return 0;
}
