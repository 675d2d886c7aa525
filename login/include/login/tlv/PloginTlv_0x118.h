#pragma once
// Record 0x118: Account name. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x118 final : public PloginTlvRecord<PloginTlv_0x118> {
public:
    PloginTlv_0x118() : PloginTlvRecord(0x118) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwFlag, DwFlag)
    PLOGIN_TLV_FIELD(std::string, sName, SName)
};

}  // namespace login
