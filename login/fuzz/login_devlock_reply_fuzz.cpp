// Device-lock replies: the packet head and the record list into one packet object, then the
// getters that read the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "FuzzPlatformData.h"
#include "login/devlock/DevLockCmd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static loginfuzz::FuzzPlatformData platform{"devlock"};
    login::DevLockCmd cmd(*platform.data, 0x10, 1, 1);
    // An odd first byte gets a right start byte and length, so that most inputs reach the records.
    std::vector<std::uint8_t> packet(data, data + size);
    if (size >= 3 && (data[0] & 1) != 0) {
        packet[0] = 0x02;
        packet[1] = static_cast<std::uint8_t>(size >> 8);
        packet[2] = static_cast<std::uint8_t>(size);
    }
    login::ReadCursor cur(packet);
    if (cmd.decodeDevLockHead(cur) == 0) {
        (void)cmd.decodeDevLockTlvList(cur);
    }
    std::uint16_t left = 0;
    std::uint16_t limit = 0;
    (void)cmd.getSmsInfo(&left, &limit);
    (void)cmd.getSppKey();
    (void)cmd.getQuerySig();
    std::uint32_t result = 0;
    login::PloginErrInfo error;
    (void)cmd.getServerResult(&result, &error);
    return 0;
}
