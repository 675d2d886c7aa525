#pragma once
// Record 0x179: Union verification page. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x179 final : public PloginTlvRecord<PloginTlv_0x179> {
public:
    PloginTlv_0x179() : PloginTlvRecord(0x179) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sUnionVerifyUrl, SUnionVerifyUrl)
};

}  // namespace login
