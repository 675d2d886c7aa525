#include "login/PloginTlv_String.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_String::encodeValue(std::vector<std::uint8_t>& value) const {
    put_bytes(value, asBytes(m_sString));
    return 0;
}

int PloginTlv_String::decodeValue(ReadCursor& value) {
    tlv::assignText(m_sString, value.rest(), tlv::TextKind::Utf8);
    return value.skip(value.remaining()) ? 0 : -1;
}

}  // namespace login
