/*
 * Models a level meter of vertical bars: the frame decides how many bars fit, and each new level
 * gives them random heights around it. Levels come through setEnergy(), either from a caller or
 * from the timer that simulate() runs, and observers are notified to redraw.
 */
#include "roomui/talk/VoiceStatusLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace roomui {

VoiceStatusLabel::VoiceStatusLabel(platform::Loop& loop, platform::Random& random, kit::Rect frame, Made made)
    : m_loop(loop), m_random(random), m_frame(frame) {
    if (made == Made::InLayout) {
        m_padding = 2;
        m_pillarWidth = 6;
    }
    m_topMargin = 2;
    m_pillarHeightMax = frame.height - 2 * m_topMargin;
    genAttribute(true);
}

void VoiceStatusLabel::setFrame(kit::Rect frame) {
    if (frame == m_frame) {
        return;
    }
    m_frame = frame;
    genAttribute(false);
    changed();
}

void VoiceStatusLabel::genAttribute(bool atCreation) {
    const auto oldCols = m_cols;
    const auto oldMax = m_pillarHeightMax;
    // The last bar needs no gap after it, so one padding is added to the width before dividing.
    // With bars of 6, gaps of 2 and a width of 100, 102 / 8 gives 12 bars, and the remainder 6
    // leaves a left margin of 3.
    const auto step = static_cast<std::int32_t>(m_pillarWidth + m_padding);
    const auto width = static_cast<std::int32_t>(static_cast<std::int32_t>(m_frame.width) + m_padding);
    m_cols = step != 0 ? width / step : 0;
    m_leftMargin = step != 0 ? (width % step) / 2 : width / 2;
    if (atCreation) {
        return;
    }
    m_topMargin = 2;
    m_pillarHeightMax = m_frame.height - 4;
    if (m_cols != oldCols || m_pillarHeightMax != oldMax) {
        genMatrix();
    }
}

void VoiceStatusLabel::genMatrix() {
    if (m_cols < 1) {
        return;
    }
    const std::int32_t level = levelPercent(m_energy);
    const std::int32_t low = std::max(level - 10, 0);
    const std::int32_t high = level < 40 ? level + 60 : 100;
    // Never below 10, so the modulo is valid: level 20 draws from 10 to 79 percent, level 100 from
    // 90 to 99.
    const auto span = static_cast<std::uint32_t>(high - low);
    const auto bars = std::min<std::size_t>(static_cast<std::size_t>(m_cols), kLevelColumnsMax);
    for (std::size_t i = 0; i < bars; ++i) {
        const auto percent = static_cast<std::int32_t>(m_random.next32() % span) + low;
        const auto height = static_cast<std::int32_t>(percent * m_pillarHeightMax / 100);
        // At least 1, so a bar stays visible at silence; 0 is left to clearEnergy().
        m_matrix[i] = height <= 0 ? 1 : height;
    }
}

void VoiceStatusLabel::setEnergy(std::int32_t energy) {
    if (energy == m_energy) {
        return;
    }
    m_energy = energy;
    genMatrix();
    changed();
}

void VoiceStatusLabel::simulate() {
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<platform::RepeatingTimer>(m_loop, kSimulateEvery, [this] {
        setEnergy(static_cast<std::int32_t>(m_random.next32() % kFullLevel));
    });
    m_timer->start();
}

void VoiceStatusLabel::stop() {
    // Dropped before clearing, so no later tick fills the bars again.
    m_timer.reset();
    clearEnergy();
}

void VoiceStatusLabel::clearEnergy() {
    m_energy = 0;
    m_matrix.fill(0);
    changed();
}

void VoiceStatusLabel::changed() {
    m_changes.notify();
}

}  // namespace roomui
