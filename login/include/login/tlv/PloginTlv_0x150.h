#pragma once
// Record 0x150: Log upload request: bit i asks for the log of i days ago; cNet 1 means WiFi only. Reply
// record; never sent.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x150 final : public PloginTlvRecord<PloginTlv_0x150> {
public:
    PloginTlv_0x150() : PloginTlvRecord(0x150) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwBitmap, DwBitmap)
    PLOGIN_TLV_FIELD(std::int8_t, cNet, CNet)
};

}  // namespace login
