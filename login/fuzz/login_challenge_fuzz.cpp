// The server's challenge: record 0x122 as received, and the search over its numbers. Moduli are
// kept small here so that each input's search (up to 10001 exponentiations) stays quick.
#include <cstddef>
#include <cstdint>
#include <span>

#include "login/PloginBytes.h"
#include "login/client/PloginChallenge.h"
#include "login/tlv/PloginTlv_0x122.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    login::ReadCursor cursor(std::span(data, size));
    login::PloginTlv_0x122 record;
    if (record.decode(cursor) != 0 || record.N().size() > 8) {
        return 0;
    }
    const auto answer = login::solveChallenge(record.G(), record.N(), record.Y(), record.S());
    if (answer && !answer->x.empty() && answer->x.front() == 0) {
        __builtin_trap();
    }
    return 0;
}
