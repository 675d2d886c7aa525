/*
 * Reads record 0x173, a list of typed host and port pairs, and keeps the last usable pair of type
 * 1 and of type 2.
 */
#include "login/tlv/PloginTlv_0x173.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x173::decodeValue(ReadCursor& value) {
    // Cleared first, so a type absent from the list reads as an empty host and port 0.
    m_sBinHost.clear();
    m_sHttpHost.clear();
    m_wBinPort = 0;
    m_wHttpPort = 0;

    std::uint8_t version = 0;
    std::int8_t count = 0;
    if (tlv::readFields(value, version, count) != 0) {
        return -1;
    }
    // The count is signed: a byte of 0xFF reads as -1 and no entry is read.
    for (int i = 0; i < count; ++i) {
        std::uint8_t type = 0;
        std::string host;
        std::uint16_t port = 0;
        if (tlv::readFields(value, type, tlv::text16(host), port) != 0) {
            return -1;
        }
        if (host.size() > tlv::kMaxLoginHostLength) {
            continue;
        }
        if (type == 1) {
            m_sBinHost = std::move(host);
            m_wBinPort = port;
        } else if (type == 2) {
            m_sHttpHost = std::move(host);
            m_wHttpPort = port;
        }
    }
    return 0;
}

}  // namespace login
