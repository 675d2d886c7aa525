// Route notices are datagrams the kernel writes; their lengths are read as outside input all the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "RouteNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)platform::detail::announcesChange(std::span(data, size));
    return 0;
}
