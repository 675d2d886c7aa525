/*
 * Keeps a number as digit windows and works out the strip of digits each one rolls through. For a
 * new number setNumber centres the windows in use, has each build its strip from its last digit,
 * then commits the strips to their end offsets. A view sees from the roll count that there is a
 * new roll to play.
 */
#include "roomui/video/RollingNumberModel.h"

#include <utility>

namespace roomui {

DigitWindow::DigitWindow(kit::Rect windowFrame, double fontSize, const TextSizer& sizer)
    : frame(windowFrame) {
    // The height of "8" stands for every digit: it is both the clip's height and the step between
    // the strip's lines.
    const kit::Size digitSize = sizer("8", fontSize);
    m_oneDigitHeight = digitSize.height;
    m_clip = {(frame.width - digitSize.width) * 0.5, (frame.height - digitSize.height) * 0.5, digitSize.width,
              digitSize.height};
    setDigitAndCommit(m_digit);
}

void DigitWindow::setDigitAndCommit(std::uint64_t digit) {
    m_strip = {static_cast<std::uint8_t>(digit % 10)};
    m_stripY = 0;
    m_digit = digit;
}

void DigitWindow::setDigit(std::uint64_t to, std::uint64_t from) {
    if (to == from) {
        setDigitAndCommit(to);
        return;
    }
    // The strip starts with the digit now showing. From 3 to 5 it reads 3, 4, 5; from 8 to 1 it
    // reads 8, 9, 0, 1, so the roll always runs upwards.
    m_strip = {static_cast<std::uint8_t>(from % 10)};
    if (from < to) {
        for (std::uint64_t d = from + 1; d <= to; ++d) {
            m_strip.push_back(static_cast<std::uint8_t>(d % 10));
        }
    } else {
        // The roll goes on through 9 and 0.
        for (std::uint64_t d = from + 1; d <= 9; ++d) {
            m_strip.push_back(static_cast<std::uint8_t>(d));
        }
        for (std::uint64_t d = 0; d <= to; ++d) {
            m_strip.push_back(static_cast<std::uint8_t>(d % 10));
        }
    }
    m_stripY = 0;
    m_digit = to;
}

RollingNumberModel::RollingNumberModel(kit::Rect viewFrame, std::uint64_t windows, double fontSize,
                                       TextSizer sizer)
    : frame(viewFrame) {
    // Returns before the width is divided by the number of windows.
    if (windows == 0) {
        return;
    }
    const double width = frame.width / static_cast<double>(windows);
    m_windows.reserve(windows);
    for (std::uint64_t i = 0; i < windows; ++i) {
        // Window 0, the units, stands at the right edge and each later one a width further left.
        DigitWindow window({frame.width - width * static_cast<double>(i + 1), 0, width, frame.height},
                           fontSize, sizer);
        window.setDigitAndCommit(digitFromNum(m_value, i));
        m_windows.push_back(std::move(window));
    }
    changeNumViewPosition(1);
}

std::uint64_t RollingNumberModel::digitFromNum(std::uint64_t number, std::uint64_t index) {
    // Past the leading digit the result is 0: for 305, index 1 gives 0, index 2 gives 3 and index
    // 3 gives 0.
    for (std::uint64_t i = 0; i < index && number != 0; ++i) {
        number /= 10;
    }
    return number % 10;
}

void RollingNumberModel::setNumber(std::uint64_t n, double seconds) {
    // The digit count reads the number as the signed 32-bit value it is on the board.
    const auto asSigned = static_cast<std::int32_t>(n);
    std::int64_t count = 0;
    for (std::int64_t rest = asSigned; rest >= 1; rest /= 10) {
        ++count;
    }
    changeNumViewPosition(count);
    // Hidden windows get their digit too, so one that shows again later rolls from the right
    // place.
    for (std::size_t i = 0; i < m_windows.size(); ++i) {
        m_windows[i].hidden = static_cast<std::int64_t>(i) >= count;
        m_windows[i].setDigitFromLast(digitFromNum(n, i));
    }
    // The offset depends on the finished strip's length: five lines of height 20 end at 20 - 100 =
    // -80.
    for (auto& window : m_windows) {
        window.commitChange();
    }
    m_rollSeconds = seconds;
    ++m_rolls;
    m_value = n;
}

void RollingNumberModel::changeNumViewPosition(std::int64_t count) {
    if (count < 1 || count > static_cast<std::int64_t>(m_windows.size())) {
        return;
    }
    const double p = frame.width / static_cast<double>(m_windows.size());
    // x starts at the right edge of the centred group, and each window steps left from it. In a
    // width of 100 with five windows, a count of 3 gives (100 + 60) / 2 = 80, so the windows start
    // at 60, 40 and 20.
    auto x = static_cast<float>((frame.width + static_cast<double>(count) * p) * 0.5);
    for (std::int64_t i = 0; i < count; ++i) {
        x = x - static_cast<float>(p);
        m_windows[static_cast<std::size_t>(i)].frame = {x, 0, p, frame.height};
    }
}

}  // namespace roomui
