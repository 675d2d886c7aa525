#include "kit/Screens.h"

namespace kit {

std::string canonicalImageName(std::string_view name) {
    std::string canonical(name);
    constexpr std::string_view kPng = ".png";
    if (canonical.size() >= kPng.size() && canonical.ends_with(kPng)) {
        canonical.resize(canonical.size() - kPng.size());
    }
    constexpr std::string_view kRetina = "@2x";
    if (canonical.ends_with(kRetina)) {
        canonical.resize(canonical.size() - kRetina.size());
    }
    return canonical;
}

}  // namespace kit
