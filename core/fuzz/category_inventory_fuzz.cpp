// Cache files lie on a disk that other programs or a crash may have damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/CacheFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto inventory = core::decodeCategoryInventory(std::span(data, size));
    if (inventory) {
        // What was read writes again and reads back the same.
        const auto bytes = core::encodeCategoryInventory(*inventory);
        const auto again = core::decodeCategoryInventory(bytes);
        if (!again || core::encodeCategoryInventory(*again) != bytes) {
            std::abort();
        }
    }
    return 0;
}
