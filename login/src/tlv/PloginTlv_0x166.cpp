/*
 * Writes record 0x166: a single bare integer with no length before it.
 */
#include "login/tlv/PloginTlv_0x166.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x166::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_cImgType);
}

}  // namespace login
