/*
 * Writes record 0x17a: one bare integer with no length before it.
 */
#include "login/tlv/PloginTlv_0x17a.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17a::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_dwSmsAppId);
}

}  // namespace login
