/*
 * Writes record 0x168: an entry count, the size of one entry, then the guids back to back.
 */
#include "login/tlv/PloginTlv_0x168.h"

#include <algorithm>
#include <limits>

namespace login {

int PloginTlv_0x168::encodeValue(std::vector<std::uint8_t>& value) const {
    const auto isGuid = [](const std::vector<std::uint8_t>& entry) { return entry.size() == kGuidSize; };
    // Counts with the same test as the write loop, so the count matches what follows: three
    // entries, one of a wrong size, give 2.
    const auto count =
        static_cast<std::size_t>(std::count_if(m_guidArray.begin(), m_guidArray.end(), isGuid));
    if (count > std::numeric_limits<std::uint16_t>::max()) {
        return -1;
    }
    put_u16(value, static_cast<std::uint16_t>(count));
    put_u16(value, kGuidSize);
    for (const auto& entry : m_guidArray) {
        if (isGuid(entry)) {
            put_bytes(value, entry);
        }
    }
    return 0;
}

}  // namespace login
