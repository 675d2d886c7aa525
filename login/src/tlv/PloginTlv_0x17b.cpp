/*
 * Reads record 0x17b: two bare integers, the message count first.
 */
#include "login/tlv/PloginTlv_0x17b.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17b::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wAvailMsgCnt, m_wTimeLimit);
}

}  // namespace login
