// The update server's reply reaches the head check and the XML reader unchecked.
#include <cstddef>
#include <cstdint>

#include "hall/update/UpdateManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = hall::updateReplyDocument({data, size});
    if (!document) {
        return 0;
    }
    if (document->size() > hall::kUpdateDocumentLimit) {
        __builtin_trap();
    }
    (void)hall::parseUpdateDocument(*document, false);
    (void)hall::parseUpdateDocument(*document, true);
    return 0;
}
