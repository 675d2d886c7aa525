/*
 * Writes record 0x185: two bare integers, the version before the flag.
 */
#include "login/tlv/PloginTlv_0x185.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x185::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_cVer, m_cFlag);
}

}  // namespace login
