/*
 * Writes the version numbers, application id, uin and redirect count that were set on the record
 * into a request value.
 */
#pragma once
// Record 0x18: Ping and version block. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x18 final : public PloginTlvRecord<PloginTlv_0x18> {
public:
    PloginTlv_0x18() : PloginTlvRecord(0x18) {}

protected:
    // Const: encoding leaves the fields as they were, so they must be set beforehand.
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    // dwUin has 32 bits, so it holds at most 4294967295.
    PLOGIN_TLV_FIELD(std::uint16_t, wPingVer, WPingVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSSOVer, DwSSOVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppID, DwAppID)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppClientVer, DwAppClientVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwUin, DwUin)
    PLOGIN_TLV_FIELD(std::uint16_t, wRedirectCount, WRedirectCount)
    PLOGIN_TLV_FIELD(std::uint16_t, wResvLen, WResvLen)
};

}  // namespace login
