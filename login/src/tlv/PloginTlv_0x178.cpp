/*
 * Reads record 0x178: two u16-counted UTF-8 texts, then three bare integers in the listed order.
 */
#include "login/tlv/PloginTlv_0x178.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x178::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, tlv::text16(m_sCountryCode), tlv::text16(m_sPhoneNo), m_dwMbPhoneStatus,
                           m_wAvailMsgCnt, m_wTimeLimit);
}

}  // namespace login
