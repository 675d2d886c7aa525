// What the client side reads back from files and from other applications: the signature store's
// serialisation, the plain shared account list and the one-signature buffers. A store read back
// must keep its content through every later save (texts lose what follows a zero byte on the
// first save, since property-list texts end there; nothing changes after that).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "login/MemSig.h"
#include "login/PloginUserInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(data, size);

    if (const auto store = login::unarchiveSigDictionary(bytes)) {
        const auto once = login::unarchiveSigDictionary(login::archiveSigDictionary(*store));
        if (!once) {
            std::abort();
        }
        const auto twice = login::unarchiveSigDictionary(login::archiveSigDictionary(*once));
        if (!twice || *twice != *once) {
            std::abort();
        }
    }

    std::vector<login::PloginUserInfo> records;
    (void)login::PloginUserListCodec::parsePlainList(bytes, records);

    std::uint32_t uin = 0;
    login::MemSig record;
    if (login::MemUserAppidSig::unpackSigBuffer(bytes, uin, record) == 0) {
        const auto packed = login::MemUserAppidSig::packSigBuffer(uin, record);
        login::MemSig again;
        std::uint32_t againUin = 0;
        if (login::MemUserAppidSig::unpackSigBuffer(packed, againUin, again) != 0 || againUin != uin ||
            again != record) {
            std::abort();
        }
    }
    return 0;
}
