/*
 * Reads record 0x122: four u16-counted byte parts, then a fifth that must be complete but is
 * dropped.
 */
#include "login/tlv/PloginTlv_0x122.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x122::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, tlv::bytes16(m_G), tlv::bytes16(m_N), tlv::bytes16(m_Y), tlv::bytes16(m_S),
                           tlv::SkippedBytes16{});
}

}  // namespace login
