/*
 * Keeps the chosen count as text and derives the total price from it. A picked row, minus and plus
 * all go through setCount, which rewrites both texts and measures the price again. Titles have to
 * be built before plus can step, since titleForRow is what raises m_maxCount from 0. Confirming
 * sends the gift, queues its animation and closes the screen for good.
 */
#include "roomui/video/CountConfirmController.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "roomui/video/GiftCountDescription.h"

namespace roomui {

CountConfirmController::CountConfirmController(Environment environment, room::GiftInfo gift,
                                               std::int32_t balance, std::uint32_t anchorUin)
    : m_env(std::move(environment)), m_gift(std::move(gift)), m_anchorUin(anchorUin) {
    m_balanceText = "余额: " + std::to_string(balance);
    const kit::Size size = m_env.sizer(m_balanceText, kBalanceFontSize);
    m_balanceFrame.width = size.width;
    m_balanceFrame.height = size.height;
    // The picture follows the text by 4 points: a text 50 wide puts it at 20 + 50 + 4 = 74.
    m_balanceLumo.x = m_balanceFrame.x + size.width + 4;
    m_priceText = std::to_string(m_gift.dwPrice);
    resizePriceLabel();
}

std::int32_t CountConfirmController::numberOfRows() const {
    return GiftCountDescription::getCountCountByPrice(m_gift.dwPrice);
}

std::string CountConfirmController::titleForRow(std::int32_t row) {
    const std::int32_t rowCount = GiftCountDescription::getCountByIndex(row);
    if (rowCount > m_maxCount) {
        m_maxCount = rowCount;
    }
    std::array<char, 16> countText{};
    // Left-aligned in ten columns, so "10" gets eight spaces after it. Sixteen chars hold any
    // 32-bit number and the terminator.
    std::snprintf(countText.data(), countText.size(), "%-10d", rowCount);
    return std::string(countText.data()) + " " +
           std::string(GiftCountDescription::getDescriptionByIndex(row));
}

void CountConfirmController::didSelectRow(std::int32_t row) {
    m_selectedRow = row;
    setCount(GiftCountDescription::getCountByIndex(row));
}

std::int32_t CountConfirmController::count() const {
    // The text is the only store of the count, so what is shown and what is sent cannot differ.
    return std::atoi(m_countText.c_str());
}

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
    m_priceLumo.x = m_priceFrame.x + size.width + 4;
}

void CountConfirmController::clickReduce() {
    const std::int32_t c = count();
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

// Moves the highlight to the row with the current count. A count between rows, such as 11, matches
// none and leaves the last selection standing.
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
    // A second tap on confirm, or one after cancel, sends nothing.
    if (m_closed) {
        return;
    }
    m_env.gifts.presentChargeGift(m_anchorUin, m_gift.dwGiftId, static_cast<std::uint32_t>(count()));
    // After this screen has gone; the animation holds its bar weakly.
    m_env.loop.post([animate = m_env.animate, gift = m_gift] { animate(gift); });
    m_closed = true;
}

}  // namespace roomui
