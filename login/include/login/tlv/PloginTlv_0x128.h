#pragma once
// Record 0x128: Device GUID record with the flags of how the GUID was obtained. Request record; received ones
// are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x128 final : public PloginTlvRecord<PloginTlv_0x128> {
public:
    PloginTlv_0x128() : PloginTlvRecord(0x128) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wVer, WVer)
    PLOGIN_TLV_FIELD(std::uint8_t, cNewInstall, CNewInstall)
    PLOGIN_TLV_FIELD(std::uint8_t, cReadGuid, CReadGuid)
    PLOGIN_TLV_FIELD(std::uint8_t, cGuidChg, CGuidChg)
    PLOGIN_TLV_FIELD(std::uint8_t, cGUIDSrc, CGUIDSrc)
    PLOGIN_TLV_FIELD(std::uint8_t, cReadFailFlag, CReadFailFlag)
    PLOGIN_TLV_FIELD(std::uint8_t, cDevChgFlag, CDevChgFlag)
    PLOGIN_TLV_FIELD(std::uint8_t, cResvFlag, CResvFlag)
    PLOGIN_TLV_FIELD(std::string, deviceType, DeviceType)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, guid, Guid)
};

}  // namespace login
