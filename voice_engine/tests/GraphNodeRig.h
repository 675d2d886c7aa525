// A node of the capture or playback graph wired as the engine wires it, and PCM frame helpers for
// the mixer, packer and capture-processing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "CodecNodeFakes.h"
#include "framework/EngineContext.h"

namespace graphrig {

// The node with the context and settings the engine gives it, index 0, and a recording node on
// link 0.
template <class Node>
struct NodeRig {
    template <class... Args>
    explicit NodeRig(Args&&... args) : node(std::forward<Args>(args)...) {
        context.SetSettings(&settings);
        node.SetContext(&context);
        node.SetIndex(0);
        node.Register(&node);
        node.Link(0, &sink);
    }

    EngineSettings settings;
    EngineContext context;
    Node node;
    codecnode::SinkNode sink;
};

// The parameter block of ENG_EVT_SET_FORMAT.
inline std::vector<std::uint8_t> FormatBlock(std::int32_t rate, std::int32_t channels) {
    std::vector<std::uint8_t> block(8);
    std::memcpy(block.data(), &rate, 4);
    std::memcpy(block.data() + 4, &channels, 4);
    return block;
}

// A PCM frame of these samples in this format, in a block of at least capacity bytes.
inline CRefPtr<CDatBuf> PcmFrame(std::int32_t rate, std::int32_t channels,
                                 const std::vector<std::int16_t>& samples, std::int32_t capacity = 10240) {
    CRefPtr<CDatBuf> buffer;
    EXPECT_EQ(CDatBuf::Create(buffer), 0);
    const auto bytes = static_cast<std::int32_t>(2 * samples.size());
    CRefPtr<CDatBlk> block;
    EXPECT_EQ(CDatBlk::Create(block, std::max(capacity, bytes)), 0);
    if (bytes > 0) {
        std::memcpy(block->Data(), samples.data(), static_cast<std::size_t>(bytes));
    }
    buffer->SetBlk(block.Get(), 0, bytes);
    buffer->SetFormat(rate, channels);
    return buffer;
}

// A frame of bytes / 2 samples, all of one value.
inline CRefPtr<CDatBuf> ConstantFrame(std::int32_t rate, std::int32_t channels, int bytes,
                                      std::int16_t sample) {
    return PcmFrame(rate, channels, std::vector<std::int16_t>(static_cast<std::size_t>(bytes / 2), sample));
}

// An empty buffer carrying only flags.
inline CRefPtr<CDatBuf> Notice(std::uint32_t flags) {
    return codecnode::MakeFrame({}, flags);
}

inline std::vector<std::int16_t> SamplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    }
    return samples;
}

}  // namespace graphrig
