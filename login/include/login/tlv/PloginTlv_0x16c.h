#pragma once
// Record 0x16c: keys of the domains asked for in request record 0x16b. Reply record; never sent.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x16c final : public PloginTlvRecord<PloginTlv_0x16c> {
public:
    using PskeyTable = std::map<std::string, std::vector<std::uint8_t>>;

    PloginTlv_0x16c() : PloginTlvRecord(0x16c) {}

    const PskeyTable& pskeyDic() const { return m_pskeyDic; }

    // The table starts empty on every read, even one that fails at once.
    [[nodiscard]] int decode(ReadCursor& list) override;

protected:
    // A later entry for a domain replaces an earlier one; an entry whose domain is not valid
    // UTF-8 names no domain and is skipped.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

private:
    PskeyTable m_pskeyDic;
};

}  // namespace login
