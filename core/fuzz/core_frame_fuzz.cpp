// Received TCP and UDP frames: the stream cutter and the frame parser, with a body codec that reads
// a uin, a W-length block and a TLV, as the channels' codecs do.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ProtocolDriver.h"
#include "core/RVXBuffer.h"
#include "core/StreamUtil.h"
#include "core/UdpProtocolDriver.h"
#include "platform/ManualLoop.h"

namespace {

class FuzzCodec final : public core::ProtocolDelegate {
public:
    std::uint32_t length(core::Request& request) override {
        return static_cast<std::uint32_t>(request.payload.size());
    }
    void pack(const core::Request& request, core::OutputStream& out) override {
        out.writeData(request.payload);
    }
    bool unpack(core::InputStream& in, core::Message& message) override {
        const std::int64_t uin = core::StreamUtil::readInt32(in, core::kBigEndian);
        if (uin < 0) {
            return false;
        }
        message.dwUin = static_cast<std::uint32_t>(uin);
        if (auto block = core::StreamUtil::readWLenData(in, core::kBigEndian)) {
            message.payload = std::move(*block);
        }
        const core::TLV tlv = core::TLV::read(in, core::kLittleEndian);
        return tlv.typeId() != 0;
    }
    void onReceive(core::Message& message) override {
        total += message.payload.size() + message.extra.size();
    }
    std::optional<std::uint8_t> getProtocolHeader() override { return 0x04; }

    std::size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::ManualLoop loop;
    static platform::NetworkService network;
    if (size == 0) {
        return 0;
    }
    const auto bytes = std::span(data, size);
    FuzzCodec codec;
    {
        core::ProtocolDriver driver(loop, network, &codec);
        // The first byte picks the size of the reads the stream arrives in.
        const std::size_t chunk = 1 + data[0] % 64;
        for (std::size_t off = 1; off < size; off += chunk) {
            driver.receive(bytes.subspan(off, std::min(chunk, size - off)));
        }
        loop.runUntilIdle();
    }
    {
        core::UdpProtocolDriver driver(loop, network, &codec);
        (void)driver.unpack(bytes.subspan(1));
    }
    loop.runUntilIdle();
    return 0;
}
