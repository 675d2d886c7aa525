/*
 * Copies out the signature bytes, giving an empty vector when the record or its bytes are missing.
 */
#include "hall/profile/ProfilePorts.h"

namespace ports {

std::vector<std::uint8_t> ProfilePorts::stSignature() const {
    const auto& st = m_account.getStSig();
    if (!st || !st->sig) {
        return {};
    }
    return *st->sig;
}

}  // namespace ports
