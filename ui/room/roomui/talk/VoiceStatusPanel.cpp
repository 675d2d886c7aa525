/*
 * Turns a level into column heights for a grid of cells that fills a frame. A new frame is stored
 * first and then refitted by genAttribute, which draws new heights only if the column or row count
 * changed; a new energy goes straight to genMatrix. One timer at a time feeds setEnergy, from a
 * caller's source or from random numbers, until stop drops it and empties the columns. Listeners
 * are told once the new state is in place.
 */
#include "roomui/talk/VoiceStatusPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace roomui {

namespace {

// Cells that fit along one side and the margin that centres them.
std::pair<std::int32_t, std::int32_t> fit(double frameLength, double cellLength) {
    std::int32_t divisor = static_cast<std::int32_t>(cellLength);
    if (divisor == 0) {
        divisor = 5;
    }
    // The extra point lets the last cell's one-point gap fall outside the frame. A frame of 100
    // and a cell of 9 give 101 / 9 = 11 cells and a margin of 2 / 2 = 1.
    const std::int32_t length = static_cast<std::int32_t>(frameLength) + 1;
    return {length / divisor, (length % divisor) / 2};
}

}  // namespace

VoiceStatusPanel::VoiceStatusPanel(platform::Loop& loop, platform::Random& random, kit::Rect frame,
                                   kit::Size imageSize)
    : m_loop(loop),
      m_random(random),
      m_frame(frame),
      m_imageSize(imageSize),
      m_cellSize{imageSize.width + 1, imageSize.height + 1} {
    genAttribute(true);
}

void VoiceStatusPanel::setFrame(kit::Rect frame) {
    if (frame == m_frame) {
        return;
    }
    m_frame = frame;
    genAttribute(false);
    changed();
}

void VoiceStatusPanel::genAttribute(bool atCreation) {
    const auto oldCols = m_cols;
    const auto oldRows = m_rows;
    std::tie(m_cols, m_leftMargin) = fit(m_frame.width, m_cellSize.width);
    std::tie(m_rows, m_topMargin) = fit(m_frame.height, m_cellSize.height);
    // A frame lower than one cell has no rows to divide by.
    m_radius = m_rows > 0 ? m_cols * m_cols / (m_rows * 8) + m_rows / 2 + 2 : 2;
    // Construction leaves the heights at zero, and a resize that keeps both counts keeps the
    // heights too.
    if (!atCreation && (m_cols != oldCols || m_rows != oldRows)) {
        genMatrix();
    }
}

// The grid can have more columns than the array holds, so loops over m_matrix are bounded here and
// not by m_cols.
std::size_t VoiceStatusPanel::storedColumns() const {
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(m_cols, 0)), kLevelColumnsMax);
}

void VoiceStatusPanel::genMatrix() {
    if (m_cols < 1) {
        return;
    }
    const std::int32_t level = levelPercent(m_energy);
    // Level 30 draws 20 to 79 percent, which is 2 to 7 cells of 10 rows. At level 100 the span is
    // still 10, so the modulo has a divisor.
    const std::int32_t low = std::max(level - 10, 0);
    const std::int32_t high = level < 50 ? level + 50 : 100;
    const auto span = static_cast<std::uint32_t>(high - low);
    for (std::size_t i = 0; i < storedColumns(); ++i) {
        const auto percent = static_cast<std::int32_t>(m_random.next32() % span) + low;
        m_matrix[i] = percent * m_rows / 100;
    }
}

void VoiceStatusPanel::genMatrixInCircle() {
    const std::int32_t c = m_cols / 2;
    const std::int32_t v = levelPercent(m_energy) * m_rows / 100;
    const auto columns = static_cast<std::int32_t>(storedColumns());
    if (c >= columns) {
        return;
    }
    m_matrix[static_cast<std::size_t>(c)] = v;
    for (std::int32_t i = 0; c + i < columns; ++i) {
        // Beyond the radius the difference is negative, and the clamp keeps the square root
        // defined.
        const double inside = std::max(0, m_radius * m_radius - i * i);
        const auto value = v + static_cast<std::int32_t>(std::sqrt(inside) + 0.5) - m_radius;
        m_matrix[static_cast<std::size_t>(c + i)] = value;
        if (c >= i) {
            m_matrix[static_cast<std::size_t>(c - i)] = value;
        }
    }
    changed();
}

void VoiceStatusPanel::setEnergy(std::int32_t energy) {
    // A steady level keeps its random heights instead of redrawing them on each tick.
    if (energy == m_energy) {
        return;
    }
    m_energy = energy;
    genMatrix();
    changed();
}

void VoiceStatusPanel::start(std::function<std::int32_t()> level) {
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(
        m_loop, kRefreshEvery, [this, level = std::move(level)] { setEnergy(level()); });
    m_timer->start();
}

void VoiceStatusPanel::simulate() {
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(m_loop, kRefreshEvery, [this] {
        setEnergy(static_cast<std::int32_t>(m_random.next32() % kFullLevel));
    });
    m_timer->start();
}

void VoiceStatusPanel::stop() {
    m_timer.reset();
    clearEnergy();
}

void VoiceStatusPanel::clearEnergy() {
    m_energy = 0;
    m_matrix.fill(0);
    changed();
}

void VoiceStatusPanel::changed() {
    m_changes.notify();
}

}  // namespace roomui
