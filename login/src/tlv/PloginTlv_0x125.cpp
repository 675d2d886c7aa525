/*
 * Reads record 0x125; encoding it is refused and leaves the buffer untouched.
 */
#include "login/tlv/PloginTlv_0x125.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x125::encodeValue(std::vector<std::uint8_t>&) const {
    return -1;
}

int PloginTlv_0x125::decodeValue(ReadCursor& value) {
    std::vector<std::uint8_t> key;
    // The key is read into a local, so a short value never reaches setAcSigBuff.
    const int result = tlv::readFields(value, tlv::bytes16(m_openId), tlv::bytes16(key));
    if (result == 0) {
        setAcSigBuff(std::move(key));
    }
    return result;
}

}  // namespace login
