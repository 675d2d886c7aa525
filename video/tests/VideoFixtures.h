#pragma once
// The recorded streams under tests/fixtures/video.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace video::fixtures {

// The whole file, or nothing when it cannot be read.
inline std::vector<std::uint8_t> read(const std::string& name) {
    std::ifstream in(std::string(VIDEO_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace video::fixtures
