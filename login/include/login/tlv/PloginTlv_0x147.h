#pragma once
// Record 0x147: application version and signature text, each cut to 32 bytes. Request record;
// received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x147 final : public PloginTlvRecord<PloginTlv_0x147> {
public:
    static constexpr std::size_t kMaxTextBytes = 32;

    PloginTlv_0x147() : PloginTlvRecord(0x147) {}

    // The counts that are sent: the UTF-8 byte counts cut to 32. The cut may fall inside a
    // character; the server reads bytes.
    std::uint16_t wAppVerLen() const;
    std::uint16_t wAppSigLen() const;

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwAppVerID, DwAppVerID)
    PLOGIN_TLV_FIELD(std::string, sAppVer, SAppVer)
    PLOGIN_TLV_FIELD(std::string, sAppSig, SAppSig)
};

}  // namespace login
