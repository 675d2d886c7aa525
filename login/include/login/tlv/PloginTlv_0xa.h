/*
 * Reads the version, code and text of an error from a reply value.
 */
#pragma once
// Record 0xa: Error. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0xa final : public PloginTlvRecord<PloginTlv_0xa> {
public:
    PloginTlv_0xa() : PloginTlvRecord(0xa) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    // PloginTlv_0x146 has these three fields too and adds a title, a message and an info type.
    PLOGIN_TLV_FIELD(std::uint16_t, wErrorVer, WErrorVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wErrorCode, WErrorCode)
    PLOGIN_TLV_FIELD(std::string, sErrorInfo, SErrorInfo)
};

}  // namespace login
