#pragma once
// Record 0x11d: Signature of one application with its 16-byte key. Reply record; never sent.

#include <array>
#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x11d final : public PloginTlvRecord<PloginTlv_0x11d> {
public:
    using SigKey = std::array<std::uint8_t, 16>;

    PloginTlv_0x11d() : PloginTlvRecord(0x11d) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwAppid, DwAppid)
    PLOGIN_TLV_FIELD(SigKey, acSigKey, AcSigKey)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acSig, AcSig)
};

}  // namespace login
