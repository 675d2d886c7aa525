/*
 * Reads record 0x149: an integer and three u16-counted texts, each left empty when it is not
 * UTF-8.
 */
#include "login/tlv/PloginTlv_0x149.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x149::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wTipsType, tlv::text16(m_sTipsTitle), tlv::text16(m_sTipsContent),
                           tlv::text16(m_sOtherInfo));
}

}  // namespace login
