/*
 * Writes record 0x124: u16-counted texts around one bare integer, then a zero u16; a text over
 * 65535 bytes fails it.
 */
#include "login/tlv/PloginTlv_0x124.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x124::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::text16(m_sOs), tlv::text16(m_sOsVer), m_wNetInfo,
                            tlv::text16(m_sNetDetail), tlv::text16(m_sAddr), tlv::Reserved16{});
}

}  // namespace login
