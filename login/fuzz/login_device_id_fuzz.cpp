// The files that keep the device's identifiers, as a damaged disk or another program may leave
// them: the login library's configuration (its GUID and device digest), the GUID list the maker's
// applications share (the list's bytes, and the pasteboard file whole), the file store of the ksid
// and the file key, and the platform's advertising identifier. The first input byte picks the
// file; the rest is its content. Whatever they hold, the library starts with a 16-byte GUID and a
// file key, and the device has an advertising identifier of 36 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "FuzzPlatformData.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace {

void writeOrDie(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    if (!platform::makeFolders(file.parent_path(), 0700).ok() ||
        !platform::writeFileAtomically(file, bytes, 0600).ok()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static loginfuzz::FuzzPlatformData rig("login-device-id");
    static platform::SeededRandom random(11);
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    // Each input starts from a device that has never run the library.
    for (const auto& folder : {rig.root.library(), rig.root.runtime(), rig.root.keychain()}) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const auto library = rig.root.library() / "PfloginConf";
    switch (data[0] % 5) {
        case 0:
            writeOrDie(library / login::kConfigFileName, content);
            break;
        case 1:
            if (!rig.pasteboards
                     .setData(login::kGuidListPasteboard, login::kGuidListType,
                              std::vector<std::uint8_t>(content.begin(), content.end()))
                     .ok()) {
                std::abort();
            }
            break;
        case 2:
            writeOrDie(rig.root.runtime() / "pasteboards" /
                           platform::Pasteboards::fileNameOf(login::kGuidListPasteboard),
                       content);
            break;
        case 3:
            writeOrDie(library / login::kKsidStoreName, content);
            break;
        default: {
            writeOrDie(rig.root.keychain() / "advertising-id", content);
            const platform::SystemDeviceIdentity device(rig.root, "com.example.fuzz", random);
            if (device.info().advertisingId.size() != 36) {
                std::abort();
            }
            return 0;
        }
    }
    const auto platformData = rig.makeData();
    if (platformData->guid().size() != 16 || !platformData->tgtgtKeyFromKeyChain()) {
        std::abort();
    }
    return 0;
}
