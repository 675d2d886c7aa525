/*
 * Reads record 0x179: one u16-counted text, left empty when not UTF-8.
 */
#include "login/tlv/PloginTlv_0x179.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x179::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, tlv::text16(m_sUnionVerifyUrl));
}

}  // namespace login
