// Room directory replies come from the proxy: every count, length and packed block in them is the
// server's word. The first byte picks the reader; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/RoomList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    switch (data[0] % 10) {
        case 0:
            if (const auto reply = core::parseRoomListReply(payload)) {
                for (const auto& tlvs : reply->rooomTLVS) {
                    (void)core::roomFromListTlvs(tlvs);
                }
            }
            break;
        case 1:
            (void)core::parseOnlineCounts(payload);
            break;
        case 2:
            (void)core::parseRoomInfoReply(payload);
            break;
        case 3:
            (void)core::parseAdminRightsReply(payload);
            break;
        case 4:
            (void)core::parseBelongRoomsReply(payload);
            break;
        case 5:
            (void)core::parseTopoReply(payload);
            break;
        case 6:
            (void)core::parseMemberReply(payload);
            break;
        case 7: {
            const auto result = core::parseVideoUrlNewReply(payload);
            // Every video server takes six bytes of the reply.
            if (result && result->videoList.size() * 6 > payload.size()) {
                std::abort();
            }
            break;
        }
        case 8:
            (void)core::parseVideoUrlReply(payload);
            break;
        default:
            (void)core::parseAudioConfigReply(payload, (data[0] & 0x80) != 0);
            break;
    }
    return 0;
}
