/*
 * Reads record 0x140 and steps over the trailing bytes that its last field counts.
 */
#include "login/tlv/PloginTlv_0x140.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x140::decodeValue(ReadCursor& value) {
    if (tlv::readFields(value, m_wDataVer, tlv::text16(m_sLoginHost), m_wLoginPort, m_wResvLen) != 0) {
        return -1;
    }
    // A host of 32 bytes or more becomes empty, yet the record still decodes.
    if (m_sLoginHost.size() > tlv::kMaxLoginHostLength) {
        m_sLoginHost.clear();
    }
    return value.skip(m_wResvLen) ? 0 : -1;
}

}  // namespace login
