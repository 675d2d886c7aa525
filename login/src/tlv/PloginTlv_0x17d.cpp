/*
 * Reads record 0x17d: two pairs, each an integer followed by a u16-counted text.
 */
#include "login/tlv/PloginTlv_0x17d.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17d::decodeValue(ReadCursor& value) {
    return tlv::readFields(value, m_wMbGuideType, tlv::text16(m_sMbGuideMsg), m_wMbGuideInfoType,
                           tlv::text16(m_sMbGuideInfo));
}

}  // namespace login
