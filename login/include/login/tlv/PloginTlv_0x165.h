#pragma once
// Record 0x165: prompt texts of a picture check, by key. Reply record; never sent.

#include <cstdint>
#include <map>
#include <string>

#include "login/PloginTlv.h"
#include "login/PloginWording.h"

namespace login {

class PloginTlv_0x165 final : public PloginTlv {
public:
    // Keys and texts pass through fixed 132-byte fields, so neither may exceed 131 bytes.
    static constexpr std::size_t kMaxEntryBytes = 131;
    static constexpr int kKeyTooLong = -50;
    static constexpr int kTextTooLong = -57;

    // The wording table gives the default prompt when the server sends no entry; without one the
    // default is the key text.
    explicit PloginTlv_0x165(const PloginWording* wording = nullptr) : PloginTlv(0x165), m_wording(wording) {}

    const std::map<std::string, std::string>& picWordings() const { return m_picWordings; }

    [[nodiscard]] std::unique_ptr<PloginTlv> copy() const override;

protected:
    // 0, -1 when short, kKeyTooLong or kTextTooLong; entries read before a failure stay. Key and
    // text end at their first zero byte; an entry that is not valid UTF-8 is skipped.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

private:
    const PloginWording* m_wording;
    std::map<std::string, std::string> m_picWordings;
};

}  // namespace login
