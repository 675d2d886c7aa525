#pragma once
// A request record of a login process, found among its basic records or made and added there.

#include <cstdint>

#include "login/PloginTlvFactory.h"
#include "login/process/UserLoginProcess.h"
#include "login/protocol/PloginProtocol.h"

namespace login::client {

template <typename Record>
Record* basicRecord(UserLoginProcess& process, std::uint16_t tag, const PloginTlvFactory& factory) {
    PloginProtocol& engine = process.ploginProtocol();
    if (auto* found = dynamic_cast<Record*>(engine.basicTlvByTag(tag))) {
        return found;
    }
    auto made = factory.initTlvWithTag(tag);
    auto* typed = dynamic_cast<Record*>(made.get());
    if (typed == nullptr) {
        return nullptr;
    }
    engine.addBasicTlv(std::move(made));
    return dynamic_cast<Record*>(engine.basicTlvByTag(tag));
}

}  // namespace login::client
