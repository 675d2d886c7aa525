/*
 * Works out where each gift stands on the picker sheet and keeps the sheet's page and whether it
 * is open. The constructor lays out once and builds the cells in the order of the gifts, so cell i
 * belongs at centre i and a tapped index names the same gift in the caller's list. Page and offset
 * describe one position: scrollTo and changePage each set both.
 */
#include "roomui/video/GiftPickerSheet.h"

#include <cstddef>
#include <utility>

namespace roomui {

namespace {

std::string lineFeeds(std::int32_t rows) {
    return std::string(static_cast<std::size_t>(rows) * 6, '\n');
}

}  // namespace

GiftPickerLayout layoutGiftPicker(std::int32_t n) {
    GiftPickerLayout layout;
    layout.rows = n <= 3 ? 1 : n <= 6 ? 2 : 3;
    const double height = layout.rows * 100.0;
    layout.title = lineFeeds(layout.rows);
    layout.grid = {0, 25, GiftPickerLayout::kPageWidth, height};
    // Ten is the first count that needs a second page. The full grid spans 25 to 325, and the dots
    // start right below it.
    if (n >= 10) {
        layout.pageControl = kit::Rect{0, height + 25, 0, 20};
    }
    if (n < 1) {
        return layout;
    }
    if (n <= 3) {
        layout.title = lineFeeds(1);
        layout.grid = {0, 10, GiftPickerLayout::kPageWidth, 105};
        layout.divisor = 2;
    } else if (n <= 6) {
        layout.title = lineFeeds(2);
        layout.grid = {0, 10, GiftPickerLayout::kPageWidth, 210};
        layout.divisor = 4;
    } else {
        layout.divisor = 6;
    }
    // Whole pages only: nine gifts fill one page and add no empty one.
    layout.pages = (n + 8) / 9;
    layout.contentWidth = layout.pages * GiftPickerLayout::kPageWidth;
    const auto width = static_cast<float>(layout.grid.width);
    const auto gridHeight = static_cast<float>(layout.grid.height);
    for (std::int32_t i = 0; i < n; ++i) {
        // The divisor is twice the rows, so a centre lies an odd number of half cells from the
        // edge. Of twelve gifts, i = 10 is column 1, row 0 of page 1: x = 320 + 3 * 320 / 6 = 480,
        // y = 300 / 6 = 50.
        const std::int32_t onPage = i % 9;
        const float x = static_cast<float>((i / 9) * GiftPickerLayout::kPageWidth) +
                        static_cast<float>(2 * (onPage % 3) + 1) * width / 6.0F;
        const float y =
            static_cast<float>(2 * (onPage / 3) + 1) * gridHeight / static_cast<float>(layout.divisor);
        layout.centers.push_back({x, y});
    }
    return layout;
}

void GiftPickerTitle::setBalanceNum(std::int32_t n, const TextSizer& sizer) {
    text = "余额:" + std::to_string(n);
    const kit::Size size = sizer(text, kFontSize);
    // 19 is the icon's 18 points and a gap of 1. A text 101 wide gives x = 160 - 120 / 2 = 100,
    // which leaves 100 points on both sides.
    const float x = 160.0F - static_cast<float>(size.width + 19) / 2.0F;
    lumo = {x, 0, 18, 18};
    balance = {lumo.x + 19, 0, size.width, size.height};
}

GiftPickerSheet::GiftPickerSheet(platform::Loop& loop, const std::vector<room::GiftInfo>& gifts,
                                 std::int32_t balance, const TextSizer& sizer, Choose choose)
    : m_loop(loop),
      m_layout(layoutGiftPicker(static_cast<std::int32_t>(gifts.size()))),
      m_choose(std::move(choose)) {
    m_title.setBalanceNum(balance, sizer);
    for (std::size_t i = 0; i < gifts.size(); ++i) {
        m_cells.push_back({static_cast<std::int32_t>(i), gifts[i].dwPrice, std::to_string(gifts[i].dwPrice),
                           gifts[i].bigImage});
    }
}

void GiftPickerSheet::tapItem(std::int32_t index) {
    if (!m_shown) {
        return;
    }
    // Cleared before the post, so a second tap returns above and the chooser is called once at
    // most.
    m_shown = false;
    // The chooser hears of the tap after the sheet has closed; it holds what it calls weakly.
    m_loop.post([choose = m_choose, index] { choose(index); });
}

void GiftPickerSheet::scrollTo(double offsetX) {
    m_offsetX = offsetX;
    // The cast drops the fraction: offset 319 is still page 0, 320 is page 1.
    m_page = static_cast<std::int32_t>(offsetX / GiftPickerLayout::kPageWidth);
}

void GiftPickerSheet::changePage(std::int32_t page) {
    m_page = page;
    m_offsetX = page * GiftPickerLayout::kPageWidth;
}

}  // namespace roomui
