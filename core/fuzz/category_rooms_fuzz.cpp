// Cache files lie on a disk that other programs or a crash may have damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/CacheFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rooms = core::decodeCategoryRooms(std::span(data, size));
    if (rooms) {
        // What was read writes again and reads back the same.
        const auto bytes = core::encodeCategoryRooms(rooms->timestamp, rooms->rooms);
        const auto again = core::decodeCategoryRooms(bytes);
        if (!again || core::encodeCategoryRooms(again->timestamp, again->rooms) != bytes) {
            std::abort();
        }
    }
    return 0;
}
