#pragma once
// Record 0x16b: the domains whose keys the client asks for. Request record; received ones are
// skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x16b final : public PloginTlvRecord<PloginTlv_0x16b> {
public:
    PloginTlv_0x16b() : PloginTlvRecord(0x16b) {}

    const std::vector<std::string>& domainArray() const { return m_domainArray; }
    // Keeps a copy of the list; the previous one is dropped.
    void setArray(std::vector<std::string> domains) { m_domainArray = std::move(domains); }

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

private:
    std::vector<std::string> m_domainArray;
};

}  // namespace login
