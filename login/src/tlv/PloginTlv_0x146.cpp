/*
 * Reads record 0x146: two integers, two u16-counted texts, another integer and a last counted
 * text.
 */
#include "login/tlv/PloginTlv_0x146.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x146::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wErrorVer, m_wErrorCode, tlv::text16(m_sErrorTitle),
                           tlv::text16(m_sErrorMsg), m_wErrorInfoType, tlv::text16(m_sErrorInfo));
}

}  // namespace login
