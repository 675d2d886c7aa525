#pragma once
// The gift picker sheet of video rooms: a paged grid of gift cells under a balance title. Plain
// C++: the view draws the layout computed here. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "room/Gifts.h"
#include "roomui/common/TextSizer.h"

namespace roomui {

// Where the picker puts its cells (56 x 80 each) for n gifts: nine to a page, three to a row.
struct GiftPickerLayout {
    static constexpr double kPageWidth = 320;
    static constexpr kit::Size kCellSize{56, 80};

    std::int32_t rows = 0;
    // Line feeds that make the sheet tall enough for the grid.
    std::string title;
    kit::Rect grid;
    double divisor = 0;
    double contentWidth = 0;
    std::int32_t pages = 0;
    // The page dots, for ten gifts or more.
    std::optional<kit::Rect> pageControl;
    // The centre of each cell in the grid's content.
    std::vector<kit::Point> centers;
};
[[nodiscard]] GiftPickerLayout layoutGiftPicker(std::int32_t n);

// The picker's cell: the gift's picture over its price.
struct GiftPickerCell {
    std::int32_t index = 0;
    std::uint32_t price = 0;
    std::string priceText;
    room::GiftImage image;
};

// The balance above the grid, icon and text centred together in 320 points.
struct GiftPickerTitle {
    static constexpr double kFontSize = 18;
    kit::Rect lumo{0, 0, 18, 18};
    kit::Rect balance{19, 0, 100, 18};
    std::string text = "余额:0";
    void setBalanceNum(std::int32_t n, const TextSizer& sizer);
};

// The picker while it shows: its layout, page and cells; a tap answers the chooser after the
// current step and closes the sheet.
class GiftPickerSheet {
public:
    using Choose = std::function<void(std::int32_t index)>;
    GiftPickerSheet(platform::Loop& loop, const std::vector<room::GiftInfo>& gifts, std::int32_t balance,
                    const TextSizer& sizer, Choose choose);

    void tapItem(std::int32_t index);
    void cancel() { m_shown = false; }
    void scrollTo(double offsetX);
    void changePage(std::int32_t page);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] const GiftPickerLayout& layout() const { return m_layout; }
    [[nodiscard]] const std::vector<GiftPickerCell>& cells() const { return m_cells; }
    [[nodiscard]] const GiftPickerTitle& title() const { return m_title; }
    [[nodiscard]] std::int32_t currentPage() const { return m_page; }
    [[nodiscard]] double offsetX() const { return m_offsetX; }

private:
    platform::Loop& m_loop;
    GiftPickerLayout m_layout;
    std::vector<GiftPickerCell> m_cells;
    GiftPickerTitle m_title;
    Choose m_choose;
    std::int32_t m_page = 0;
    double m_offsetX = 0;
    bool m_shown = true;
};

}  // namespace roomui
