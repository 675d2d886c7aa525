/*
 * Takes the access token, its expiry time and the open id out of a reply value through
 * decodeValue.
 */
#pragma once
// Record 0x132: Access token. Reply record; never sent.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x132 final : public PloginTlvRecord<PloginTlv_0x132> {
public:
    PloginTlv_0x132() : PloginTlvRecord(0x132) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    // Token and openId are byte vectors, not strings, so zero bytes are legal in them.
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, accessToken, AccessToken)
    PLOGIN_TLV_FIELD(std::uint32_t, dwExpireTime, DwExpireTime)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, openId, OpenId)
};

}  // namespace login
