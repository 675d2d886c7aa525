#pragma once
// Record 0x140: the next login server's address. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x140 final : public PloginTlvRecord<PloginTlv_0x140> {
public:
    PloginTlv_0x140() : PloginTlvRecord(0x140) {}

protected:
    // A host of more than 31 bytes is refused (left empty): the server list cannot hold it. The
    // wResvLen reserved bytes after the fields are skipped.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wDataVer, WDataVer)
    PLOGIN_TLV_FIELD(std::string, sLoginHost, SLoginHost)
    PLOGIN_TLV_FIELD(std::uint16_t, wLoginPort, WLoginPort)
    PLOGIN_TLV_FIELD(std::uint16_t, wResvLen, WResvLen)
};

}  // namespace login
