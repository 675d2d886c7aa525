/*
 * Reads record 0x186: two bare integers, the version before the flag.
 */
#include "login/tlv/PloginTlv_0x186.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x186::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_cVer, m_cFlag);
}

}  // namespace login
