// Profile replies come from the proxy: lengths and counts inside them are the server's word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Account.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> payload(data, data + size);
    const auto users = core::parseProfileReply(payload);
    // Each user takes at least five bytes after the six of the head.
    if (users && size < 6 + users->size() * 5) {
        std::abort();
    }
    return 0;
}
