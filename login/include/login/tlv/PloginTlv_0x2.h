#pragma once
// Record 0x2: the typed picture code with the picture signature of the last reply record 0x105.
// Request record; received ones are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x2 final : public PloginTlvRecord<PloginTlv_0x2> {
public:
    PloginTlv_0x2() : PloginTlvRecord(0x2) {}

protected:
    // The code is sent as its UTF-8 bytes with their count, so a code is never cut inside a
    // character (typed codes are ASCII, where bytes and characters agree).
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wPicSigVer, WPicSigVer)
    PLOGIN_TLV_FIELD(std::string, sCode, SCode)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acEncryptKey, AcEncryptKey)
};

}  // namespace login
