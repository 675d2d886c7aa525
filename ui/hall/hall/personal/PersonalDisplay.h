#pragma once
// What the personal centre's view does for its controller. GUI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/Geometry.h"

namespace hall {

class PersonalDisplay {
public:
    virtual ~PersonalDisplay() = default;
    virtual void showProgress(const std::string& text) = 0;
    virtual void hideProgress() = 0;
    virtual void setNavigation(const std::string& title, const std::string& rightButtonImage) = 0;
    virtual void setSignature(const std::string& text) = 0;
    virtual void setUserName(const std::string& text) = 0;
    virtual void setScore(const std::string& text) = 0;
    virtual void setLevel(const std::string& text) = 0;
    virtual void setCoupon(const std::string& text) = 0;
    // Which section button is selected.
    virtual void selectSection(bool myRooms) = 0;
    virtual void showRoomTable(bool shown) = 0;
    // The empty-section label with its text; nothing hides it.
    virtual void showEmpty(const std::optional<std::string>& text) = 0;
    virtual void showGrid(bool shown) = 0;
    virtual void reloadGrid() = 0;
    // The own-room table reads its rows from the screen's MyRoomController.
    virtual void reloadRooms() = 0;
    // The grid's own height for its anchors; the grid lays itself out.
    [[nodiscard]] virtual double gridHeight() const = 0;
    [[nodiscard]] virtual kit::Point tableOrigin() const = 0;
    [[nodiscard]] virtual kit::Point gridOrigin() const = 0;
    virtual void setTableFrame(kit::Rect frame) = 0;
    virtual void setGridFrame(kit::Rect frame) = 0;
    virtual void setScrollContent(kit::Size size) = 0;
    virtual void setAttentionBadge(bool shown) = 0;
    virtual void setTabBadge(bool shown) = 0;
    [[nodiscard]] virtual std::int32_t hallSelectedTab() const = 0;
    virtual void pullLoadingFinished() = 0;
};

}  // namespace hall
