#include "login/PloginTlv_Buff.h"

namespace login {

int PloginTlv_Buff::encodeValue(std::vector<std::uint8_t>& value) const {
    put_bytes(value, m_acSigBuff);
    return 0;
}

int PloginTlv_Buff::decodeValue(ReadCursor& value) {
    const auto bytes = value.rest();
    m_acSigBuff.assign(bytes.begin(), bytes.end());
    return value.skip(bytes.size()) ? 0 : -1;
}

}  // namespace login
