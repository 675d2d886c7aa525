/*
 * Reads a guidance message and a further info text, with a 16-bit type for each, from a reply
 * value.
 */
#pragma once
// Record 0x17d: Mobile guidance. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17d final : public PloginTlvRecord<PloginTlv_0x17d> {
public:
    PloginTlv_0x17d() : PloginTlvRecord(0x17d) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    // PloginTlv_0x17e also has a field named sMbGuideMsg, but that record carries no types.
    PLOGIN_TLV_FIELD(std::uint16_t, wMbGuideType, WMbGuideType)
    PLOGIN_TLV_FIELD(std::string, sMbGuideMsg, SMbGuideMsg)
    PLOGIN_TLV_FIELD(std::uint16_t, wMbGuideInfoType, WMbGuideInfoType)
    PLOGIN_TLV_FIELD(std::string, sMbGuideInfo, SMbGuideInfo)
};

}  // namespace login
