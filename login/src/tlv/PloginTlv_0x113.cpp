/*
 * Reads record 0x113: two integers, then a u16-counted name kept only when it is ASCII.
 */
#include "login/tlv/PloginTlv_0x113.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x113::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwUin, m_wNameTag, tlv::text16(m_sName, tlv::TextKind::Ascii));
}

}  // namespace login
