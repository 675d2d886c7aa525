#include "login/tlv/PloginTlv_0x138.h"

#include "tlv/TlvFields.h"

namespace login {

std::unique_ptr<PloginTlv> PloginTlv_0x138::copy() const {
    auto record = std::make_unique<PloginTlv_0x138>(m_platform);
    record->setWTlvT(wTlvT());
    return record;
}

int PloginTlv_0x138::decodeValue(ReadCursor& value) {
    std::uint32_t count = 0;
    if (tlv::readFields(value, count) != 0) {
        return -1;
    }
    // The count is checked entry by entry against the value, so a huge count ends at the first
    // short entry.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t sigType = 0;
        std::uint32_t time = 0;
        std::uint32_t unused = 0;
        if (tlv::readFields(value, sigType, time, unused) != 0) {
            return -1;
        }
        if (m_platform != nullptr && m_platform->sigVailidateBySigType(sigType) != time) {
            m_platform->setSigVailidateTime(time, sigType);
        }
    }
    return 0;
}

}  // namespace login
