#pragma once
// The animated bars that mark "in a room" on the hall's navigation button. Plain C++, main loop
// only.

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

// Bars of a simulated level, never lower than one point.
class VoiceStatusLabel {
public:
    static constexpr platform::Millis kSimulateEvery{400};
    // Made in code (the navigation button's mark) or laid out by a screen.
    enum class Made { InCode, InLayout };

    VoiceStatusLabel(platform::Loop& loop, platform::Random& random, kit::Rect frame,
                     Made made = Made::InCode);
    VoiceStatusLabel(const VoiceStatusLabel&) = delete;
    VoiceStatusLabel& operator=(const VoiceStatusLabel&) = delete;

    void setFrame(kit::Rect frame);
    void setEnergy(std::int32_t energy);
    void simulate();
    void stop();
    void clearEnergy();

    [[nodiscard]] bool running() const { return m_timer != nullptr; }
    [[nodiscard]] std::int32_t energy() const { return m_energy; }
    [[nodiscard]] std::int32_t cols() const { return m_cols; }
    [[nodiscard]] double leftMargin() const { return m_leftMargin; }
    [[nodiscard]] double topMargin() const { return m_topMargin; }
    [[nodiscard]] double pillarWidth() const { return m_pillarWidth; }
    [[nodiscard]] double padding() const { return m_padding; }
    [[nodiscard]] double pillarHeightMax() const { return m_pillarHeightMax; }
    [[nodiscard]] kit::Rect frame() const { return m_frame; }
    // Height of the bar in points.
    [[nodiscard]] std::int32_t bar(std::size_t index) const { return m_matrix.at(index); }
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void genAttribute(bool atCreation);
    void genMatrix();
    void changed();

    platform::Loop& m_loop;
    platform::Random& m_random;
    kit::Rect m_frame;
    double m_pillarWidth = 4;
    double m_pillarHeightMax = 0;
    double m_leftMargin = 0;
    double m_topMargin = 2;
    double m_padding = 1;
    std::int32_t m_energy = 0;
    std::int32_t m_cols = 0;
    std::array<std::int32_t, kLevelColumnsMax> m_matrix{};
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    kit::Changes m_changes;
};

}  // namespace roomui
