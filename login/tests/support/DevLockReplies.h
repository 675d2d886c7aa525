#pragma once
// Device-lock replies laid out by hand in hex: the 110-byte head (uin 10001, sequence 77, language
// 0x0804, version 1) and a TLV list.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Hex.h"

namespace login::testing {

inline std::string hex16(std::size_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(v));
    return text;
}

inline std::string hex32(std::uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

inline std::string counted(const std::string& text) {
    return hex16(text.size()) + toHex(bytesOf(text));
}

// Length and value of a record written in hex.
inline std::string withLength(const std::string& valueHex) {
    return hex16(fromHex(valueHex).size()) + valueHex;
}

inline std::string devLockReply(std::uint16_t type, const std::string& tlvs, std::uint32_t appid = 0x10) {
    const std::string head = hex32(10001) + "0000" + hex16(type) + hex32(appid) + std::string(24, '0') +
                             hex32(77) + std::string(16, '0') + "0804 0000 0001 00 00" +
                             std::string(128, '0');
    return "02" + hex16(fromHex(head).size() + fromHex(tlvs).size() + 4) + head + tlvs + "03";
}

}  // namespace login::testing
