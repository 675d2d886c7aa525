#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"
#include "hall/hall/HallController.h"
#include "hall/personal/PersonalController.h"
#include "hall/startup/StartupController.h"
#include "hall/web/PageController.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace hall {

// Told the number chosen in the picker sheet.
class GiftSelectDelegate {
public:
    virtual ~GiftSelectDelegate() = default;
    virtual void onSelectNum(std::int32_t number) = 0;
};

struct ActionSheetLayout {
    kit::Rect picker;
    kit::Rect bar;
};

// A picker of the numbers 0 to 9 under a bar with "取消" and "确定". No screen opens it yet; the
// widget and the tests reach it directly.
class CustomActionSheet {
public:
    static constexpr std::int32_t kRows = 10;
    static constexpr double kWidth = 320;
    static constexpr double kBarHeight = 40;

    // screenHeight: the main screen's height in points (568 or 480).
    CustomActionSheet(platform::Loop& loop, std::string title, double viewHeight, double screenHeight);

    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] ActionSheetLayout layout() const;
    [[nodiscard]] static std::string rowTitle(std::int32_t row);
    // The delegate is not owned: one that is gone by the next turn is not called.
    void setActionDelegate(std::weak_ptr<GiftSelectDelegate> delegate) { m_delegate = std::move(delegate); }
    void selectRow(std::int32_t row);
    [[nodiscard]] std::int32_t selectedRow() const { return m_selected; }
    // Dismisses with button 0 and tells the delegate the row on the loop's next turn.
    void done();
    // Dismisses with button 1; nobody is told.
    void docancel();
    // The button the sheet was dismissed with; none while shown.
    [[nodiscard]] std::optional<std::int32_t> dismissedWith() const { return m_dismissedWith; }

private:
    platform::Loop& m_loop;
    std::string m_title;
    double m_viewHeight;
    double m_baseHeight;
    std::int32_t m_selected = 0;
    std::weak_ptr<GiftSelectDelegate> m_delegate;
    std::optional<std::int32_t> m_dismissedWith;
};

}  // namespace hall
