/*
 * Writes record 0x145 as the raw guid bytes with no length before them.
 */
#include "login/tlv/PloginTlv_0x145.h"

namespace login {

int PloginTlv_0x145::encodeValue(std::vector<std::uint8_t>& value) const {
    put_bytes(value, m_guid);
    return 0;
}

}  // namespace login
