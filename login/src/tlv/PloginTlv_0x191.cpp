/*
 * Writes record 0x191: a single bare integer with no length before it.
 */
#include "login/tlv/PloginTlv_0x191.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x191::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_cCanWebVerify);
}

}  // namespace login
