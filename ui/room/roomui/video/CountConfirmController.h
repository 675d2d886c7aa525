#pragma once
// The count confirmation of a paid gift in video rooms, which sends the gift. Plain C++: the view
// draws its texts and frames. Main loop only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "room/Gifts.h"
#include "roomui/common/TextSizer.h"

namespace roomui {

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
