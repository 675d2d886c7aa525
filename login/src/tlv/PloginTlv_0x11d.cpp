/*
 * Reads record 0x11d: an appid, a key with no length before it, then a u16-counted signature.
 */
#include "login/tlv/PloginTlv_0x11d.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x11d::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwAppid, m_acSigKey, tlv::bytes16(m_acSig));
}

}  // namespace login
