/*
 * Drives the drag that goes back one screen, sliding the top view aside over a picture of the one
 * beneath. Pushes and pops keep a stack of pictures, and a drag shows the last of them. A released
 * or cancelled drag hands over to the host's animation, whose callback finishes the pop or the
 * return; until then further touches are ignored.
 */
#include "kit/DragBack.h"

#include <algorithm>

namespace kit {

DragBackController::DragBackController(DragBackHost& host) : m_host(host) {
    m_screenShots.reserve(2);
}

// Captures only while no picture is held, so repeated appearances do not grow the stack.
void DragBackController::viewDidAppear() {
    if (m_screenShots.empty()) {
        if (auto shot = m_host.capture()) {
            m_screenShots.push_back(std::move(shot));
        }
    }
}

void DragBackController::willPush() {
    auto shot = m_host.capture();
    if (shot) {
        m_screenShots.push_back(std::move(shot));
    } else if (!m_screenShots.empty()) {
        // Every push keeps one picture, so that pops stay paired with pictures.
        m_screenShots.push_back(m_screenShots.back());
    }
}

void DragBackController::willPop() {
    if (!m_screenShots.empty()) {
        m_screenShots.pop_back();
    }
}

bool DragBackController::shouldBegin() const {
    return m_host.stackDepth() > 1 && m_canDragBack;
}

void DragBackController::onDrag(DragPhase phase, Point touch) {
    if (!shouldBegin() || m_animating) {
        return;
    }
    if (auto* top = m_host.topDelegate(); top != nullptr && !top->ControllerCanBeDrag(*this)) {
        return;
    }
    const double x = touch.x;
    switch (phase) {
        case DragPhase::Began:
            m_isMoving = true;
            m_startTouch = touch;
            m_backgroundVisible = true;
            // Keeps its own reference, so the picture stays alive for the drag even if the stack
            // drops it.
            m_beneath = m_screenShots.empty() ? nullptr : m_screenShots.back();
            moveViewWithX(x - m_startTouch.x);
            return;
        case DragPhase::Ended:
            if (x - m_startTouch.x > kPopDistance) {
                // Set before the animation starts, so a host that calls back at once still ends
                // with the flag cleared.
                m_animating = true;
                m_host.animateTo(kWidth, [this] { finishPop(); });
            } else {
                m_animating = true;
                m_host.animateTo(0, [this] { finishReturn(); });
            }
            return;
        case DragPhase::Cancelled:
            m_animating = true;
            m_host.animateTo(0, [this] { finishReturn(); });
            return;
        case DragPhase::Moved:
            // A move with no begun drag has no start point to measure from.
            if (m_isMoving) {
                moveViewWithX(x - m_startTouch.x);
            }
            return;
    }
}

// Grows the picture from 0.95 at x = 0 to full size at x = 320.
float DragBackController::shotScaleAt(double x) {
    return static_cast<float>(x) / 6400.0F + 0.95F;
}

// Fades the mask from 0.4 at x = 0 to nothing at x = 320.
float DragBackController::maskAlphaAt(double x) {
    return 0.4F - static_cast<float>(x) / 800.0F;
}

void DragBackController::moveViewWithX(double x) {
    // Dragging left of the start point leaves the view at 0.
    x = std::clamp(x, 0.0, kWidth);
    m_viewX = x;
    m_shotScale = shotScaleAt(x);
    m_maskAlpha = maskAlphaAt(x);
    show();
}

void DragBackController::show() {
    m_host.showDrag(m_viewX, m_beneath.get(), m_shotScale, m_maskAlpha, m_backgroundVisible);
}

void DragBackController::finishReturn() {
    m_animating = false;
    moveViewWithX(0);
    m_isMoving = false;
    m_backgroundVisible = false;
    m_beneath.reset();
    show();
}

void DragBackController::finishPop() {
    m_animating = false;
    moveViewWithX(kWidth);
    // Told before the pop, while the outgoing screen's delegate is still the top one.
    if (auto* top = m_host.topDelegate()) {
        top->OnPrePopFromNav(*this);
    }
    m_host.popWithoutAnimation();
    // Reset only after the pop, so the outgoing view does not jump back into place first.
    m_viewX = 0;
    m_isMoving = false;
    m_backgroundVisible = false;
    m_beneath.reset();
    show();
}

}  // namespace kit
