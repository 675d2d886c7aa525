/*
 * Reads record 0x11f: two integers, then a u16 that must be present but is dropped.
 */
#include "login/tlv/PloginTlv_0x11f.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x11f::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwExchangeTime, m_dwPriority, tlv::Reserved16{});
}

}  // namespace login
