/*
 * Reads record 0x17: five integers, the last counting trailing bytes that must be present and are
 * skipped.
 */
#include "login/tlv/PloginTlv_0x17.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17::decodeValue(ReadCursor& value) {
    if (tlv::readFields(value, m_wDataVer, m_dwTime, m_dwClientIP, m_wClientPort, m_wResvLen) != 0) {
        return -1;
    }
    return value.skip(m_wResvLen) ? 0 : -1;
}

}  // namespace login
