#pragma once
// The paid-gift screens of video rooms: the gift picker sheet (a paged grid of gift cells under a
// balance title), the fixed gift counts with their captions, and the count confirmation that
// sends the gift. Plain C++: the views draw the layouts computed here. Main loop only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "room/Gifts.h"
#include "roomui/modes/FreeModeController.h"

namespace roomui {

// The fixed counts a gift can be given in, each with its caption.
class GiftCountDescription {
public:
    // A whole order of gifts is kept below this many currency units.
    static constexpr std::int64_t kPriceLimit = 15000;

    [[nodiscard]] static std::int32_t getCountCount();
    // The rows offered for a price: the counts whose total stays below the limit. The totals are
    // taken in 64 bits: a large price must not wrap round to a small total.
    [[nodiscard]] static std::int32_t getCountCountByPrice(std::int64_t price);
    [[nodiscard]] static std::int32_t getCountByIndex(std::int32_t index);
    [[nodiscard]] static std::string_view getDescriptionByIndex(std::int32_t index);
};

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

// What the count confirmation sends a paid gift through.
class ChargeGiftPort {
public:
    virtual ~ChargeGiftPort() = default;
    virtual void presentChargeGift(std::uint32_t anchorUin, std::uint32_t giftId, std::uint32_t count) = 0;
};

// The count confirmation of one gift: a picker of the fixed counts, - and + buttons, the total
// price, and the confirm button that sends the gift to the shown anchor.
class CountConfirmController {
public:
    static constexpr double kBalanceFontSize = 14;
    static constexpr double kPriceFontSize = 12;

    struct Environment {
        platform::Loop& loop;
        ChargeGiftPort& gifts;
        TextSizer sizer;
        // Plays the gift's animation; posted after the send.
        std::function<void(const room::GiftInfo&)> animate;
    };
    // The presenter gives the gift, the balance and the anchor shown on video.
    CountConfirmController(Environment environment, room::GiftInfo gift, std::int32_t balance,
                           std::uint32_t anchorUin);

    [[nodiscard]] std::int32_t numberOfRows() const;
    // "%-10d %s"; also lets + step up to the row's count.
    [[nodiscard]] std::string titleForRow(std::int32_t row);
    void didSelectRow(std::int32_t row);
    void clickReduce();
    void clickAdd();
    void clickConfirm();
    void clickCancel() { m_closed = true; }

    [[nodiscard]] const std::string& balanceText() const { return m_balanceText; }
    [[nodiscard]] kit::Rect balanceFrame() const { return m_balanceFrame; }
    [[nodiscard]] kit::Rect balanceLumoFrame() const { return m_balanceLumo; }
    [[nodiscard]] const std::string& countText() const { return m_countText; }
    [[nodiscard]] const std::string& priceText() const { return m_priceText; }
    [[nodiscard]] kit::Rect priceFrame() const { return m_priceFrame; }
    [[nodiscard]] kit::Rect priceLumoFrame() const { return m_priceLumo; }
    [[nodiscard]] std::optional<std::int32_t> selectedRow() const { return m_selectedRow; }
    [[nodiscard]] std::int32_t maxCount() const { return m_maxCount; }
    [[nodiscard]] bool closed() const { return m_closed; }
    [[nodiscard]] const room::GiftInfo& gift() const { return m_gift; }

private:
    [[nodiscard]] std::int32_t count() const;
    void setCount(std::int32_t count);
    void resizePriceLabel();
    void reChoosePickViewNum();

    Environment m_env;
    room::GiftInfo m_gift;
    std::uint32_t m_anchorUin = 0;
    std::string m_balanceText;
    kit::Rect m_balanceFrame{20, 20, 100, 20};
    kit::Rect m_balanceLumo{124, 21, 18, 18};
    std::string m_countText = "1";
    std::string m_priceText;
    kit::Rect m_priceFrame{130, 350, 60, 16};
    kit::Rect m_priceLumo{194, 350, 16, 16};
    std::optional<std::int32_t> m_selectedRow;
    std::int32_t m_maxCount = 0;
    bool m_closed = false;
};

}  // namespace roomui
