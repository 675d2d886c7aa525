/*
 * Reads record 0xa: two integers, then a u16-counted UTF-8 text.
 */
#include "login/tlv/PloginTlv_0xa.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0xa::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wErrorVer, m_wErrorCode, tlv::text16(m_sErrorInfo));
}

}  // namespace login
