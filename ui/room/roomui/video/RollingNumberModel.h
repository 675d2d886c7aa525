#pragma once
// The gift board's rolling numbers: a row of digit windows, each a clipped window over a vertical
// strip of digits that slides up to the new digit like a mechanical counter. Plain C++: the view
// draws the windows and slides each strip from its first line to the offset given here. Main loop
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "kit/Geometry.h"
#include "roomui/common/TextSizer.h"

namespace roomui {

// One digit window. The strip's lines are digits, top to bottom; stripY is where the strip stands
// in the window once the roll is done (0: its first line fills the window).
class DigitWindow {
public:
    DigitWindow(kit::Rect frame, double fontSize, const TextSizer& sizer);

    void setDigitAndCommit(std::uint64_t digit);
    // Builds the strip from `from` up to `to`, through 9 and 0 when it has to; the first line shows.
    void setDigit(std::uint64_t to, std::uint64_t from);
    void setDigitFromLast(std::uint64_t digit) { setDigit(digit, m_digit); }
    // Moves the strip so that its last line fills the window.
    void commitChange() {
        m_stripY = m_oneDigitHeight - m_oneDigitHeight * static_cast<double>(m_strip.size());
    }

    [[nodiscard]] std::uint64_t digit() const { return m_digit; }
    [[nodiscard]] const std::vector<std::uint8_t>& strip() const { return m_strip; }
    [[nodiscard]] double stripY() const { return m_stripY; }
    [[nodiscard]] double oneDigitHeight() const { return m_oneDigitHeight; }
    // The clipping container, centred in the window.
    [[nodiscard]] kit::Rect clip() const { return m_clip; }

    kit::Rect frame;
    bool hidden = true;

private:
    double m_oneDigitHeight = 0;
    kit::Rect m_clip;
    std::vector<std::uint8_t> m_strip{0};
    double m_stripY = 0;
    std::uint64_t m_digit = 0;
};

// A number of at most `windows` digits; window 0 is the units digit.
class RollingNumberModel {
public:
    RollingNumberModel(kit::Rect frame, std::uint64_t windows, double fontSize, TextSizer sizer);

    [[nodiscard]] static std::uint64_t digitFromNum(std::uint64_t number, std::uint64_t index);
    // Shows n: its digit count decides the windows shown and their centring; every window rolls
    // from its last digit over `seconds`.
    void setNumber(std::uint64_t n, double seconds);
    // Centres the first `count` windows in the view; nothing for 0 or more than the windows.
    void changeNumViewPosition(std::int64_t count);

    [[nodiscard]] std::uint64_t numberValue() const { return m_value; }
    [[nodiscard]] const std::vector<DigitWindow>& windows() const { return m_windows; }
    // Seconds of the last roll, and a count of rolls so that a view knows when to animate.
    [[nodiscard]] double rollSeconds() const { return m_rollSeconds; }
    [[nodiscard]] std::uint64_t rolls() const { return m_rolls; }

    kit::Rect frame;

private:
    std::vector<DigitWindow> m_windows;
    std::uint64_t m_value = 0;
    double m_rollSeconds = 0;
    std::uint64_t m_rolls = 0;
};

}  // namespace roomui
