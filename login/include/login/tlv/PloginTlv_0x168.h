#pragma once
// Record 0x168: the GUID list that sibling applications on the device share, 16 bytes an entry. Request
// record; received ones are skipped.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x168 final : public PloginTlvRecord<PloginTlv_0x168> {
public:
    static constexpr std::size_t kGuidSize = 16;

    PloginTlv_0x168() : PloginTlvRecord(0x168) {}

    const std::vector<std::vector<std::uint8_t>>& guidArray() const { return m_guidArray; }
    void setGuidArray(std::vector<std::vector<std::uint8_t>> guids) { m_guidArray = std::move(guids); }

protected:
    // Entries that are not 16 bytes are left out of both the count and the entries, so that the
    // record stays framed.
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

private:
    std::vector<std::vector<std::uint8_t>> m_guidArray;
};

}  // namespace login
