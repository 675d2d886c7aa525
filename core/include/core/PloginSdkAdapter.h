#pragma once
// The login library's interface object as the login chain sees it (IPloginSdk). Requests pass
// through; the library's callbacks reach the chain's delegate on the loop the request was made from.
// The library holds no delegate, so the adapter keeps one bridge per delegate it was given for as
// long as it lives.

#include <memory>

#include "core/PloginSdk.h"

namespace login {
class PloginSdk_v2;
}

namespace core {

[[nodiscard]] std::unique_ptr<IPloginSdk> makePloginSdk(std::shared_ptr<login::PloginSdk_v2> sdk);

}  // namespace core
