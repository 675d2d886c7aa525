#pragma once
// The drag-back of the navigation stack: the user drags the top screen to the right over a
// picture of the screen beneath, and a drag of more than 50 points pops it. Plain C++: the view
// layer feeds it the drag's events and shows what it answers. Main loop only.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kit/Geometry.h"

namespace kit {

class DragBackController;

// Asked, optionally, of the screen on top of the stack.
class MLNavigationDelegate {
public:
    virtual ~MLNavigationDelegate() = default;
    // False forbids the drag; asked at every event of it.
    virtual bool ControllerCanBeDrag(DragBackController& /*navigation*/) { return true; }
    // Just before a drag ends in a pop.
    virtual void OnPrePopFromNav(DragBackController& /*navigation*/) {}
};

// A captured picture of a screen; the view layer derives its own.
class ScreenShot {
public:
    virtual ~ScreenShot() = default;
};

// What the drag needs of the navigation view.
class DragBackHost {
public:
    virtual ~DragBackHost() = default;
    [[nodiscard]] virtual std::size_t stackDepth() const = 0;
    // The screen on top, when it answers the delegate's questions.
    [[nodiscard]] virtual MLNavigationDelegate* topDelegate() = 0;
    // A picture of the whole stack view as it is shown; nothing when it cannot be made.
    [[nodiscard]] virtual std::shared_ptr<const ScreenShot> capture() = 0;
    // Shows the state of the drag: the top view's origin, the picture beneath and its mask.
    virtual void showDrag(double viewX, const ScreenShot* beneath, double shotScale, double maskAlpha,
                          bool backgroundVisible) = 0;
    // Moves the top view to x over 0.3 seconds, then calls done.
    virtual void animateTo(double viewX, std::function<void()> done) = 0;
    // Pops the top screen without animation.
    virtual void popWithoutAnimation() = 0;
};

enum class DragPhase { Began, Moved, Ended, Cancelled };

class DragBackController {
public:
    static constexpr double kWidth = 320;
    static constexpr double kPopDistance = 50;

    explicit DragBackController(DragBackHost& host);

    // Screenshot bookkeeping around the stack's own operations.
    void viewDidAppear();
    void willPush();
    void willPop();

    // The drag recogniser's question before a drag starts.
    [[nodiscard]] bool shouldBegin() const;
    // One event of the drag, x in window coordinates.
    void onDrag(DragPhase phase, Point touch);

    void moveViewWithX(double x);

    [[nodiscard]] bool canDragBack() const { return m_canDragBack; }
    void setCanDragBack(bool can) { m_canDragBack = can; }
    [[nodiscard]] bool isMoving() const { return m_isMoving; }
    [[nodiscard]] Point startTouch() const { return m_startTouch; }
    [[nodiscard]] const std::vector<std::shared_ptr<const ScreenShot>>& screenShotsList() const {
        return m_screenShots;
    }
    [[nodiscard]] double viewX() const { return m_viewX; }
    [[nodiscard]] double shotScale() const { return m_shotScale; }
    [[nodiscard]] double maskAlpha() const { return m_maskAlpha; }
    [[nodiscard]] bool backgroundVisible() const { return m_backgroundVisible; }

    // The scale and the mask of the picture beneath for a view at x, in single precision.
    [[nodiscard]] static float shotScaleAt(double x);
    [[nodiscard]] static float maskAlphaAt(double x);

private:
    void show();
    void finishReturn();
    void finishPop();

    DragBackHost& m_host;
    std::vector<std::shared_ptr<const ScreenShot>> m_screenShots;
    std::shared_ptr<const ScreenShot> m_beneath;
    Point m_startTouch;
    double m_viewX = 0;
    double m_shotScale = 1;
    double m_maskAlpha = 0;
    bool m_canDragBack = true;
    bool m_isMoving = false;
    bool m_backgroundVisible = false;
    bool m_animating = false;
};

}  // namespace kit
