#pragma once
// A text measurer that gives every character 11 x 15 points and records what it was asked, so
// that a second measurement of a character shows.

#include <string>
#include <vector>

#include "platform/TextMeasurer.h"

namespace roomuitest {

class FixedTextMeasurer final : public platform::TextMeasurer {
public:
    static constexpr double kWidth = 11;
    static constexpr double kHeight = 15;
    [[nodiscard]] double wrappedHeight(std::string_view, double, double) const override { return kHeight; }
    [[nodiscard]] double lineHeight(std::string_view, double) const override { return kHeight; }
    [[nodiscard]] Extent boundedSize(std::string_view text, double, double, double) const override {
        asked.emplace_back(text);
        return {kWidth, kHeight};
    }
    mutable std::vector<std::string> asked;
};

}  // namespace roomuitest
