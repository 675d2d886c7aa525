/*
 * Reads record 0x118: an integer, then a u8-counted name that non-ASCII bytes leave empty.
 */
#include "login/tlv/PloginTlv_0x118.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x118::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwFlag, tlv::text8(m_sName, tlv::TextKind::Ascii));
}

}  // namespace login
