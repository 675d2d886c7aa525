/*
 * Keeps the state behind a small number picker: its geometry, the selected row and the button it
 * was dismissed with. Callers change the row through selectRow and finish with done or docancel;
 * only done passes the row on, through the loop.
 */
#include "hall/profile/CustomActionSheet.h"

#include "hall/profile/ProfileEditor.h"
#include "hall/profile/SettingController.h"

#include "hall/HallRoutes.h"

#include <utility>

namespace hall {

namespace {

// The sheet's base line on a tall screen and on any other.
constexpr double kTallScreen = 568;
constexpr double kTallBase = 548;
constexpr double kShortBase = 460;

}  // namespace

CustomActionSheet::CustomActionSheet(platform::Loop& loop, std::string title, double viewHeight,
                                     double screenHeight)
    : m_loop(loop),
      m_title(std::move(title)),
      m_viewHeight(viewHeight),
      m_baseHeight(screenHeight == kTallScreen ? kTallBase : kShortBase) {}

ActionSheetLayout CustomActionSheet::layout() const {
    // The picker ends at the base line and the bar rests on its top: with base 548 and a view
    // height of 216, they start at 332 and 292.
    const double pickerY = m_baseHeight - m_viewHeight;
    return {kit::Rect{0, pickerY, kWidth, m_viewHeight},
            kit::Rect{0, pickerY - kBarHeight, kWidth, kBarHeight}};
}

std::string CustomActionSheet::rowTitle(std::int32_t row) {
    return std::to_string(row);
}

// A row outside the range, such as a list's -1 for no current row, leaves the selection as it was.
void CustomActionSheet::selectRow(std::int32_t row) {
    if (row >= 0 && row < kRows) {
        m_selected = row;
    }
}

void CustomActionSheet::done() {
    m_dismissedWith = 0;
    // Copies only: the sheet may be gone by the next turn.
    m_loop.post([delegate = m_delegate, row = m_selected] {
        if (auto target = delegate.lock()) {
            target->onSelectNum(row);
        }
    });
}

void CustomActionSheet::docancel() {
    m_dismissedWith = 1;
}

}  // namespace hall
