/*
 * Reads record 0x126: an integer, then bytes behind a u16 length.
 */
#include "login/tlv/PloginTlv_0x126.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x126::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wVer, tlv::bytes16(m_randData));
}

}  // namespace login
