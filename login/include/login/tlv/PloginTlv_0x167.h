#pragma once
// Record 0x167: Picture by URL. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x167 final : public PloginTlvRecord<PloginTlv_0x167> {
public:
    PloginTlv_0x167() : PloginTlvRecord(0x167) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint8_t, cImgType, CImgType)
    PLOGIN_TLV_FIELD(std::uint8_t, cImgFormat, CImgFormat)
    PLOGIN_TLV_FIELD(std::string, sImgUrl, SImgUrl)
};

}  // namespace login
