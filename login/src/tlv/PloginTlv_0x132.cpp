/*
 * Reads record 0x132: two u16-counted byte parts with an integer between them.
 */
#include "login/tlv/PloginTlv_0x132.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x132::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, tlv::bytes16(m_accessToken), m_dwExpireTime, tlv::bytes16(m_openId));
}

}  // namespace login
