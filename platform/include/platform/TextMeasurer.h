#pragma once

#include <memory>
#include <string_view>

namespace platform {

// Sizes of texts as the screens lay them out in the system font. The screens install a measurer
// that asks their toolkit; until then (and in tests) a plain estimate stands in. Sizes are in
// points; text is UTF-8.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The height of the text in the system font of that size, wrapped at word boundaries within
    // the width, with no limit on the height.
    [[nodiscard]] virtual double wrappedHeight(std::string_view text, double fontSize,
                                               double width) const = 0;
    // The height of the text laid out on one line with no width limit.
    [[nodiscard]] virtual double lineHeight(std::string_view text, double fontSize) const = 0;
    // The size of the text laid out on one line, cut to the bound. The plain estimate unless the
    // measurer knows better.
    struct Extent {
        double width = 0;
        double height = 0;
    };
    [[nodiscard]] virtual Extent boundedSize(std::string_view text, double fontSize, double maxWidth,
                                             double maxHeight) const;
};

// The estimate: a CJK (wide) character is one em wide, any other character half an em; a line is
// 1.2 em high. Lines break at spaces and line feeds, between wide characters, and inside a word
// that is wider than the whole width.
class PlainTextMeasurer final : public TextMeasurer {
public:
    [[nodiscard]] double wrappedHeight(std::string_view text, double fontSize, double width) const override;
    [[nodiscard]] double lineHeight(std::string_view text, double fontSize) const override;
};

// The measurer the process uses: the installed one, else a PlainTextMeasurer. Installing happens
// once at start-up, on the main thread, before anything measures.
[[nodiscard]] const TextMeasurer& installedTextMeasurer();
void installTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);

}  // namespace platform
