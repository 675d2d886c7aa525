#pragma once
// Record 0x138: validity times of signature types. It keeps no fields: reading it stores each
// received time in the platform information where it differs from the stored one. Reply record;
// never sent.

#include <cstdint>

#include "login/PfloginPlatformInfo.h"
#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x138 final : public PloginTlv {
public:
    // Without platform information the entries are read and not applied.
    explicit PloginTlv_0x138(PfloginPlatformInfo* platform = nullptr)
        : PloginTlv(0x138), m_platform(platform) {}

    [[nodiscard]] std::unique_ptr<PloginTlv> copy() const override;

protected:
    // Entries are applied as they are read, so a value that runs short later keeps the earlier
    // updates.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

private:
    PfloginPlatformInfo* m_platform;
};

}  // namespace login
