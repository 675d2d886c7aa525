// QR-code replies: the four commands' decoders (heads, bodies, records, the confirmation's A1
// block) and the login code texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "../src/client/ClientLog.h"
#include "FuzzPlatformData.h"
#include "login/qrcode/QRCodeCmd.h"
#include "login/qrcode/QRCodeSdk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static loginfuzz::FuzzPlatformData platform{"qrcode"};
    // Refusals are logged per input; the console would be the bottleneck.
    static const bool quiet = [] {
        login::client::setClientConsoleLevel(0);
        return true;
    }();
    (void)quiet;
    // Each confirmed account a reply names joins the store; one input's accounts are enough.
    platform.data->sigDictionary().clear();
    if (size < 1) {
        return 0;
    }
    // The first byte picks the command; an odd one gets the right length and command in the head,
    // so that most inputs reach the bodies.
    static constexpr std::uint16_t kCommands[] = {0x31, 0x12, 0x13, 0x14};
    const std::uint16_t command = kCommands[(data[0] >> 1) & 3];
    std::vector<std::uint8_t> packet(data + 1, data + size);
    if ((data[0] & 1) != 0 && packet.size() >= 5) {
        packet[1] = static_cast<std::uint8_t>(packet.size() >> 8);
        packet[2] = static_cast<std::uint8_t>(packet.size());
        packet[3] = static_cast<std::uint8_t>(command >> 8);
        packet[4] = static_cast<std::uint8_t>(command);
    }
    if ((data[0] & 8) != 0) {
        platform.data->setScan_A1Key(std::vector<std::uint8_t>(16, 0x5A));
    }
    std::unique_ptr<login::QRCodeCmd> cmd;
    switch (command) {
        case 0x31:
            cmd = std::make_unique<login::QRCodeCmd_0x31>(*platform.data);
            break;
        case 0x12:
            cmd = std::make_unique<login::QRCodeCmd_0x12>(*platform.data);
            break;
        case 0x13:
            cmd = std::make_unique<login::QRCodeCmd_0x13>(*platform.data);
            break;
        default:
            cmd = std::make_unique<login::QRCodeCmd_0x14>(*platform.data);
            break;
    }
    login::ReadCursor cur(packet);
    (void)cmd->decode(cur);

    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)login::QRCodeSdk::getAppidByLoginQRCode(text);
    (void)login::QRCodeSdk::parseQRCodeOnHost(text, login::kQRCodeDefaultLoginHost);
    return 0;
}
