/*
 * Reads record 0x182: three bare integers in the listed order.
 */
#include "login/tlv/PloginTlv_0x182.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x182::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_cVer, m_wMsgCnt, m_wTimeOut);
}

}  // namespace login
