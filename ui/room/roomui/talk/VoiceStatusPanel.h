#pragma once
// The talk panel's level view: the microphone level as a grid of cells. Plain C++, main loop only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "platform/RepeatingTimer.h"
#include "roomui/talk/VoiceLevel.h"

namespace roomui {

// The microphone level as a grid of cells, filled from the bottom; each column's height is drawn
// at random around the level.
class VoiceStatusPanel {
public:
    static constexpr platform::Millis kRefreshEvery{300};

    // The cell picture's size comes from "voice_energy_empty".
    VoiceStatusPanel(platform::Loop& loop, platform::Random& random, kit::Rect frame, kit::Size imageSize);
    VoiceStatusPanel(const VoiceStatusPanel&) = delete;
    VoiceStatusPanel& operator=(const VoiceStatusPanel&) = delete;

    void setFrame(kit::Rect frame);
    void setEnergy(std::int32_t energy);
    // Polls the level every 0.3 s while no timer runs.
    void start(std::function<std::int32_t()> level);
    void simulate();
    void stop();
    void clearEnergy();
    // Kept for a round profile; nothing shows it.
    void genMatrixInCircle();

    [[nodiscard]] bool running() const { return m_timer != nullptr; }
    [[nodiscard]] std::int32_t energy() const { return m_energy; }
    [[nodiscard]] std::int32_t rows() const { return m_rows; }
    [[nodiscard]] std::int32_t cols() const { return m_cols; }
    [[nodiscard]] std::int32_t leftMargin() const { return m_leftMargin; }
    [[nodiscard]] std::int32_t topMargin() const { return m_topMargin; }
    [[nodiscard]] kit::Size cellSize() const { return m_cellSize; }
    [[nodiscard]] kit::Size imageSize() const { return m_imageSize; }
    [[nodiscard]] kit::Rect frame() const { return m_frame; }
    // Filled cells of the column.
    [[nodiscard]] std::int32_t column(std::size_t index) const { return m_matrix.at(index); }
    // Told after every change the view must redraw.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void genAttribute(bool atCreation);
    void genMatrix();
    void changed();
    [[nodiscard]] std::size_t storedColumns() const;

    platform::Loop& m_loop;
    platform::Random& m_random;
    kit::Rect m_frame;
    kit::Size m_imageSize;
    kit::Size m_cellSize;
    std::int32_t m_leftMargin = 0;
    std::int32_t m_topMargin = 0;
    std::int32_t m_energy = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_cols = 0;
    std::int32_t m_radius = 0;
    std::array<std::int32_t, kLevelColumnsMax> m_matrix{};
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    kit::Changes m_changes;
};

}  // namespace roomui
