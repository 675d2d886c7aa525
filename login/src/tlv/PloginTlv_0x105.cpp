/*
 * Reads record 0x105 as two byte parts, each behind its own u16 length.
 */
#include "login/tlv/PloginTlv_0x105.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x105::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, tlv::bytes16(m_acSig), tlv::bytes16(m_acPicData));
}

}  // namespace login
