/*
 * Reads record 0x167: two integers, then a u16-counted UTF-8 text.
 */
#include "login/tlv/PloginTlv_0x167.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x167::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_cImgType, m_cImgFormat, tlv::text16(m_sImgUrl));
}

}  // namespace login
