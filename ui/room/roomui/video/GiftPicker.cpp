/*
 * Lays out the sheet of gifts, follows its scrolling and its one tap, and runs the count
 * confirmation for a gift. The number of gifts fixes the grid, the pages and the cell centres; a
 * tap closes the sheet and posts the chosen index to the callback. The confirmation takes its rows
 * from the count table, keeps count and total price in step, and sends the gift once.
 */
#include "roomui/video/GiftPicker.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace roomui {

namespace {

struct CountRow {
    std::int32_t count;
    std::string_view caption;
};
// The ascending order is relied on: the row count for a price is used as the end of a loop from
// row 0.
constexpr std::array<CountRow, 7> kCountRows{{
    {1, "一心一意"},
    {10, "十全十美"},
    {33, "想要亲亲"},
    {66, "顺顺利利"},
    {199, "长长久久"},
    {521, "真的爱你"},
    {1314, "一生一世"},
}};

// Six line feeds for each row of gifts, so two rows give twelve.
std::string lineFeeds(std::int32_t rows) {
    return std::string(static_cast<std::size_t>(rows) * 6, '\n');
}

}  // namespace

std::int32_t GiftCountDescription::getCountCount() {
    return static_cast<std::int32_t>(kCountRows.size());
}

std::int32_t GiftCountDescription::getCountCountByPrice(std::int64_t price) {
    std::int32_t rows = 0;
    for (const auto& row : kCountRows) {
        // The comparison is strict: at price 1500, ten gifts come to exactly 15000 and are left
        // out, leaving one row.
        if (row.count * price < kPriceLimit) {
            ++rows;
        }
    }
    return rows;
}

std::int32_t GiftCountDescription::getCountByIndex(std::int32_t index) {
    return index >= 0 && index < getCountCount() ? kCountRows[static_cast<std::size_t>(index)].count : 0;
}

std::string_view GiftCountDescription::getDescriptionByIndex(std::int32_t index) {
    return index >= 0 && index < getCountCount() ? kCountRows[static_cast<std::size_t>(index)].caption
                                                 : std::string_view{};
}

GiftPickerLayout layoutGiftPicker(std::int32_t n) {
    GiftPickerLayout layout;
    // Three gifts to a row and at most three rows: 4 gifts take two rows, and 10 still take three,
    // as the rest goes to another page.
    layout.rows = n <= 3 ? 1 : n <= 6 ? 2 : 3;
    const double height = layout.rows * 100.0;
    layout.title = lineFeeds(layout.rows);
    layout.grid = {0, 25, GiftPickerLayout::kPageWidth, height};
    // One page holds nine gifts, so the page control appears from the tenth on.
    if (n >= 10) {
        layout.pageControl = kit::Rect{0, height + 25, 0, 20};
    }
    // With no gifts there is nothing to place, so pages, content width and centres are left as
    // they were built.
    if (n < 1) {
        return layout;
    }
    if (n <= 3) {
        layout.title = lineFeeds(1);
        layout.grid = {0, 10, GiftPickerLayout::kPageWidth, 105};
        // The divisor is twice the number of rows. It splits the grid into half rows, and the odd
        // multiples of a half row are the row centres.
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
    // Gifts fill a page row by row. Gift 13 is slot 4 of the second page, in the middle column and
    // middle row: x is one page width plus 3/6 of the grid's width, and y is 3 * 300 / 6 = 150.
    for (std::int32_t i = 0; i < n; ++i) {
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
    // Picture and text are centred together about x 160, where 19 is the picture's 18 points and a
    // gap of 1. A text 61 wide puts the picture at 120 and the text from 139 to 200.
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
    // Cells are made in the order of the gifts, so cell i belongs to centre i of the layout, and
    // its index is the gift's place in the list.
    for (std::size_t i = 0; i < gifts.size(); ++i) {
        m_cells.push_back({static_cast<std::int32_t>(i), gifts[i].dwPrice, std::to_string(gifts[i].dwPrice),
                           gifts[i].bigImage});
    }
}

void GiftPickerSheet::tapItem(std::int32_t index) {
    // Only the first tap counts; a second one before the posted call has run is dropped.
    if (!m_shown) {
        return;
    }
    m_shown = false;
    // The chooser hears of the tap after the sheet has closed; it holds what it calls weakly.
    m_loop.post([choose = m_choose, index] { choose(index); });
}

void GiftPickerSheet::scrollTo(double offsetX) {
    m_offsetX = offsetX;
    // The fraction is cut off, so the page changes only when a full page width has been scrolled:
    // an offset of 1.9 widths is still page 1.
    m_page = static_cast<std::int32_t>(offsetX / GiftPickerLayout::kPageWidth);
}

// The reverse of scrollTo: the page is given and the offset follows, so the two stay in step.
void GiftPickerSheet::changePage(std::int32_t page) {
    m_page = page;
    m_offsetX = page * GiftPickerLayout::kPageWidth;
}

CountConfirmController::CountConfirmController(Environment environment, room::GiftInfo gift,
                                               std::int32_t balance, std::uint32_t anchorUin)
    : m_env(std::move(environment)), m_gift(std::move(gift)), m_anchorUin(anchorUin) {
    m_balanceText = "余额: " + std::to_string(balance);
    const kit::Size size = m_env.sizer(m_balanceText, kBalanceFontSize);
    m_balanceFrame.width = size.width;
    m_balanceFrame.height = size.height;
    m_balanceLumo.x = m_balanceFrame.x + size.width + 4;
    // The price of a single gift, which fits the count text's starting value of "1".
    m_priceText = std::to_string(m_gift.dwPrice);
    resizePriceLabel();
}

std::int32_t CountConfirmController::numberOfRows() const {
    return GiftCountDescription::getCountCountByPrice(m_gift.dwPrice);
}

std::string CountConfirmController::titleForRow(std::int32_t row) {
    const std::int32_t rowCount = GiftCountDescription::getCountByIndex(row);
    // The highest count only grows as titles are asked for. Once the row of 66 has been titled,
    // plus can step up to 66.
    if (rowCount > m_maxCount) {
        m_maxCount = rowCount;
    }
    std::array<char, 16> countText{};
    std::snprintf(countText.data(), countText.size(), "%-10d", rowCount);
    return std::string(countText.data()) + " " +
           std::string(GiftCountDescription::getDescriptionByIndex(row));
}

void CountConfirmController::didSelectRow(std::int32_t row) {
    // The row is set directly, as it is already known; the step buttons have to search for it
    // instead.
    m_selectedRow = row;
    setCount(GiftCountDescription::getCountByIndex(row));
}

std::int32_t CountConfirmController::count() const {
    return std::atoi(m_countText.c_str());
}

// Every change of the count passes through here, so the price text and its frame never lag behind
// the count.
void CountConfirmController::setCount(std::int32_t newCount) {
    m_countText = std::to_string(newCount);
    // A large price times a large count passes 32 bits.
    m_priceText = std::to_string(static_cast<std::int64_t>(m_gift.dwPrice) * newCount);
    resizePriceLabel();
}

void CountConfirmController::resizePriceLabel() {
    const kit::Size size = m_env.sizer(m_priceText, kPriceFontSize);
    m_priceFrame.width = size.width;
    m_priceFrame.height = size.height;
    // The picture is placed from the new text width, since a longer price would otherwise run into
    // it.
    m_priceLumo.x = m_priceFrame.x + size.width + 4;
}

void CountConfirmController::clickReduce() {
    const std::int32_t c = count();
    // One is the least that minus can reach; at 1 the tap changes no text.
    if (c > 1) {
        setCount(c - 1);
    }
    reChoosePickViewNum();
}

void CountConfirmController::clickAdd() {
    const std::int32_t c = count();
    if (c < m_maxCount) {
        setCount(c + 1);
    }
    reChoosePickViewNum();
}

// Stepping from 9 to 10 selects the row of 10, while stepping on to 11 finds no row and leaves it
// selected.
void CountConfirmController::reChoosePickViewNum() {
    const std::int32_t c = count();
    for (std::int32_t row = 0; row < numberOfRows(); ++row) {
        if (GiftCountDescription::getCountByIndex(row) == c) {
            m_selectedRow = row;
            return;
        }
    }
}

void CountConfirmController::clickConfirm() {
    // Once closed, by sending or by cancelling, the controller sends no more, so a double tap pays
    // for one order.
    if (m_closed) {
        return;
    }
    // The gift is sent at once, while the animation waits for the loop. The posted task has its
    // own copies of the callback and the gift, so it does not need this controller to be alive.
    m_env.gifts.presentChargeGift(m_anchorUin, m_gift.dwGiftId, static_cast<std::uint32_t>(count()));
    // After this screen has gone; the animation holds its bar weakly.
    m_env.loop.post([animate = m_env.animate, gift = m_gift] { animate(gift); });
    m_closed = true;
}

}  // namespace roomui
