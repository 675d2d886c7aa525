// Feeds arbitrary bytes to the stream parser in chunks whose sizes come from the input itself.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ManualLoop.h"
#include "video/StreamFrameExtractor.h"
#include "video/StreamMetadata.h"

namespace {

struct Sink : video::FrameExtractorDelegate {
    bool onMetaPrepared(std::span<const std::uint8_t> meta) override {
        (void)video::StreamMetadata::parse(meta);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One extractor for the whole run: making its fixed buffer for every input would cost more
    // than the parsing. Ending the stream after each input empties it for the next.
    static platform::ManualLoop loop;
    static video::StreamFrameExtractor& extractor = []() -> video::StreamFrameExtractor& {
        static video::StreamFrameExtractor made(loop);
        made.setDelegate(std::make_shared<Sink>());
        return made;
    }();
    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        const std::size_t n = std::min<std::size_t>(((rest[0] << 8) | rest[1]) + 1, rest.size() - 2);
        const int result = extractor.onReceiveData(rest.subspan(2, n));
        if (result == video::StreamFrameExtractor::FormatError) {
            extractor.onCompleted(result);
        }
        rest = rest.subspan(2 + n);
    }
    extractor.onCompleted(0);
    return 0;
}
