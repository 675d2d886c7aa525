#pragma once
// Record 0x173: login server addresses by transport (type 1 binary over TCP, type 2 HTTP). Reply
// record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x173 final : public PloginTlvRecord<PloginTlv_0x173> {
public:
    PloginTlv_0x173() : PloginTlvRecord(0x173) {}

protected:
    // A later entry of a type wins. An entry of another type is skipped whole (host and port), and
    // one whose host exceeds 31 bytes is skipped too, so neither can shift the entries after it or
    // hand the server list a host it cannot hold.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sBinHost, SBinHost)
    PLOGIN_TLV_FIELD(std::uint16_t, wBinPort, WBinPort)
    PLOGIN_TLV_FIELD(std::string, sHttpHost, SHttpHost)
    PLOGIN_TLV_FIELD(std::uint16_t, wHttpPort, WHttpPort)
};

}  // namespace login
