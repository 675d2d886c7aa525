#pragma once
// Makes the record for a tag: the tag's own class, the opaque or text record, or the base record
// that only skips its value. Device records come filled from the platform information of the
// moment they are made.

#include <cstdint>
#include <memory>
#include <string_view>

#include "login/PfloginPlatformInfo.h"
#include "login/PloginTlv.h"
#include "login/PloginWording.h"

namespace login {

class PloginTlvFactory {
public:
    // Both collaborators must outlive the factory and the records it makes (records 0x138 and
    // 0x165 use them while they read).
    PloginTlvFactory(PfloginPlatformInfo& platform, const PloginWording& wording)
        : m_platform(platform), m_wording(wording) {}

    // Never empty; wTlvT is always the tag.
    [[nodiscard]] std::unique_ptr<PloginTlv> initTlvWithTag(std::uint16_t tag) const;
    // For 0x108 the opaque record of the account's stored ksid, or none when the account has no
    // ksid; for any other tag a base record.
    [[nodiscard]] std::unique_ptr<PloginTlv> initTlvWithTag(std::uint16_t tag,
                                                            std::string_view account) const;

private:
    PfloginPlatformInfo& m_platform;
    const PloginWording& m_wording;
};

}  // namespace login
