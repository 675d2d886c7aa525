#pragma once
// The voice and video sections of the World's file.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "servers/World.h"

namespace servers {

struct WorldMediaFault {
    std::string path;
    std::string what;
};

// Reads "voice" and "video" (both optional) into world; the first bad entry otherwise.
[[nodiscard]] std::optional<WorldMediaFault> parseMediaSections(const nlohmann::json& root, World& world);

}  // namespace servers
