#pragma once
// Record 0x17e: device-lock protection information as text. The factory reads 0x17e as opaque
// bytes; this class reads the same value as a text. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17e final : public PloginTlvRecord<PloginTlv_0x17e> {
public:
    PloginTlv_0x17e() : PloginTlvRecord(0x17e) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sMbGuideMsg, SMbGuideMsg)
};

}  // namespace login
