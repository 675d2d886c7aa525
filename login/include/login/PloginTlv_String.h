#pragma once
// Text record: the value as UTF-8 text (tag 0x112, the account name).

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_String final : public PloginTlvRecord<PloginTlv_String> {
public:
    explicit PloginTlv_String(std::uint16_t tag = 0) : PloginTlvRecord(tag) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sString, SString)
};

}  // namespace login
