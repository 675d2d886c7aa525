/*
 * Reads record 0x129: two integers, then a u16-counted UTF-8 text.
 */
#include "login/tlv/PloginTlv_0x129.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x129::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwTimeout, m_dwHoldTime, tlv::text16(m_phoneNo));
}

}  // namespace login
