#pragma once
// Record 0x130: server time, laid out as record 0x17; only its time is used. Reply record; never
// sent.

#include "login/tlv/PloginTlv_0x17.h"

namespace login {

class PloginTlv_0x130 final : public PloginTlvRecord<PloginTlv_0x130, PloginTlv_0x17> {
public:
    PloginTlv_0x130() : PloginTlvRecord(0x130) {}
};

}  // namespace login
