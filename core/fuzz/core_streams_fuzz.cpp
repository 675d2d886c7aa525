// Received payloads read field by field: the stream codecs, the fixed payload buffer and TLVs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/RVXBuffer.h"
#include "core/StreamUtil.h"

// Feeds one input to two readers in turn, first the stream codecs and then the payload buffer,
// both starting at its second byte. The first byte sets the byte order and text encoding for the
// stream and the getter the buffer starts with. Results are dropped, so a run fails only if a
// reader crashes, hangs or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A first byte of 5 gives endian 1, encoding 2 and getCStrBuffer as the first buffer getter.
    const auto script = data[0];
    const auto bytes = std::span(data + 1, size - 1);

    // The stream readers, in an order picked by the bytes themselves.
    core::ByteArrayInputStream in(bytes);
    const int endian = script & 1;
    const auto encoding = static_cast<platform::TextEncoding>((script >> 1) % 3);
    // Each pass consumes at least the op byte, so the loop ends even when the chosen reader takes
    // nothing.
    while (in.available() > 0) {
        const int op = in.read();
        switch (op % 9) {
            // The width stays within 1 to 8: op 63 lands here and asks for 1 + 7 = 8 bytes.
            case 0:
                (void)core::StreamUtil::readNumber(in, 1 + op / 9 % 8, endian);
                break;
            case 1:
                (void)core::StreamUtil::readShort(in, endian);
                break;
            case 2:
                (void)core::StreamUtil::readCString(in, encoding);
                break;
            case 3:
                (void)core::StreamUtil::readWString(in, endian, encoding);
                break;
            case 4:
                (void)core::StreamUtil::readCLenData(in);
                break;
            case 5:
                (void)core::StreamUtil::readWLenData(in, endian);
                break;
            case 6: {
                const core::TLV tlv = core::TLV::read(in, endian);
                if (tlv.length() > 0) {
                    (void)tlv.int64Value();
                    (void)tlv.shortValue();
                    (void)tlv.stringValue();
                }
                break;
            }
            // The skip runs from 0 (op 7) to 27 (op 250) and may ask for more than is left.
            case 7:
                (void)in.skip(op / 9);
                break;
            default:
                (void)core::StreamUtil::readInt64(in, endian);
                break;
        }
    }

    // The payload buffer over the same bytes.
    auto buffer = std::make_unique<core::RVXBuffer>(bytes);
    // Eight consecutive steps reach every getter once, so the extra eight exercise them all even
    // when no payload follows the first byte.
    for (std::size_t step = 0; step < bytes.size() + 8; ++step) {
        switch ((script + step) % 8) {
            case 0:
                (void)buffer->getChar();
                break;
            case 1:
                (void)buffer->getShort();
                break;
            case 2:
                (void)buffer->getInt();
                break;
            case 3:
                (void)buffer->getCString();
                break;
            case 4:
                (void)buffer->getWString();
                break;
            case 5:
                (void)buffer->getCStrBuffer();
                break;
            case 6:
                (void)buffer->getWStrBuffer();
                break;
            default: {
                const core::TLV tlv = buffer->getTLV();
                if (tlv.length() > 0) {
                    (void)tlv.intValue();
                }
                break;
            }
        }
    }
    return 0;
}
