/*
 * Reads record 0x11a: three integers, then a u8-counted nickname that must be UTF-8 to be kept.
 */
#include "login/tlv/PloginTlv_0x11a.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x11a::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wFaceId, m_cAge, m_cGender, tlv::text8(m_sNickName));
}

}  // namespace login
