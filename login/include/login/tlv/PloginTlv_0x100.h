#pragma once
// Record 0x100: Application and the signatures asked for. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x100 final : public PloginTlvRecord<PloginTlv_0x100> {
public:
    PloginTlv_0x100() : PloginTlvRecord(0x100) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wDBBufVer, WDBBufVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSSOVer, DwSSOVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppID, DwAppID)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSubAppID, DwSubAppID)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppClientVer, DwAppClientVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwGetSig, DwGetSig)
};

}  // namespace login
