/*
 * Turns a received value into a 16-bit number, two single-byte numbers and a text; decodeValue is
 * the one hook overridden here, so the fields have their received contents only after it runs.
 */
#pragma once
// Record 0x11a: User information. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x11a final : public PloginTlvRecord<PloginTlv_0x11a> {
public:
    PloginTlv_0x11a() : PloginTlvRecord(0x11a) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wFaceId, WFaceId)
    PLOGIN_TLV_FIELD(std::uint8_t, cAge, CAge)
    PLOGIN_TLV_FIELD(std::uint8_t, cGender, CGender)
    PLOGIN_TLV_FIELD(std::string, sNickName, SNickName)
};

}  // namespace login
