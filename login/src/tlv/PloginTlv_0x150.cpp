/*
 * Reads record 0x150: two bare integers, the bitmap first.
 */
#include "login/tlv/PloginTlv_0x150.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x150::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_dwBitmap, m_cNet);
}

}  // namespace login
