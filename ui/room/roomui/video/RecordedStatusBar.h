#pragma once
// The video room's status bar on the desktop: a window has none, so it only records what it is
// told. Main loop only.

#include <cstdint>

#include "roomui/video/VideoServices.h"

namespace ports {

// What the window's status bar was last told.
class RecordedStatusBar final : public roomui::StatusBarPort {
public:
    void setHidden(bool hidden) override { m_hidden = hidden; }
    void setOrientation(std::int64_t orientation) override { m_orientation = orientation; }
    void setStyle(std::int32_t style) override { m_style = style; }
    [[nodiscard]] bool hidden() const { return m_hidden; }
    [[nodiscard]] std::int64_t orientation() const { return m_orientation; }
    [[nodiscard]] std::int32_t style() const { return m_style; }

private:
    bool m_hidden = false;
    std::int64_t m_orientation = 1;
    std::int32_t m_style = 0;
};

}  // namespace ports
