#pragma once
// Record 0x17: server time and the client's address as the server sees it. Reply record; never
// sent. Record 0x130 has the same layout.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17 : public PloginTlvRecord<PloginTlv_0x17> {
public:
    explicit PloginTlv_0x17(std::uint16_t tag = 0x17) : PloginTlvRecord(tag) {}

protected:
    // The wResvLen reserved bytes after the fields are skipped; more than the value holds fails.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wDataVer, WDataVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwTime, DwTime)
    PLOGIN_TLV_FIELD(std::uint32_t, dwClientIP, DwClientIP)
    PLOGIN_TLV_FIELD(std::uint16_t, wClientPort, WClientPort)
    PLOGIN_TLV_FIELD(std::uint16_t, wResvLen, WResvLen)
};

}  // namespace login
