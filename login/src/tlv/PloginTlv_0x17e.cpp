/*
 * Takes the whole value of record 0x17e as one UTF-8 text, with no length field.
 */
#include "login/tlv/PloginTlv_0x17e.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17e::decodeValue(ReadCursor& value) {
    tlv::assignText(m_sMbGuideMsg, value.rest(), tlv::TextKind::Utf8);
    return value.skip(value.remaining()) ? 0 : -1;
}

}  // namespace login
