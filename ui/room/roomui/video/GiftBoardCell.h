#pragma once
// A cell of the video panel's gift board: a gift picture over the rolling number of gifts
// received. Plain C++, main loop only.

#include <cstdint>
#include <string>
#include <utility>

#include "kit/Geometry.h"
#include "roomui/common/TextSizer.h"
#include "roomui/video/RollingNumberModel.h"

namespace roomui {

// A cell of the gift board: the gift picture (25 x 25) over the rolling number of gifts received.
class GiftBoardCell {
public:
    static constexpr double kNumberFontSize = 12;
    static constexpr double kRollSeconds = 0.5;
    static constexpr std::uint64_t kDefaultWindows = 5;

    // The number has maxNum windows and, like the picture, sits 10 points left of the centre.
    GiftBoardCell(kit::Rect frame, std::int32_t maxNum, const TextSizer& sizer);
    // Five windows, both centred.
    GiftBoardCell(kit::Rect frame, const TextSizer& sizer);

    void setGiftInfo(std::string image) { giftImage = std::move(image); }
    // Stored, not shown until changeGiftNum.
    void setGiftNum(std::int32_t n) { giftNum = n; }
    void addGiftNum(std::int32_t n) { giftNum += n; }
    void changeGiftNum() { m_num.setNumber(static_cast<std::uint64_t>(giftNum), kRollSeconds); }

    [[nodiscard]] const RollingNumberModel& num() const { return m_num; }
    [[nodiscard]] kit::Rect giftFrame() const { return m_giftFrame; }

    kit::Rect frame;
    std::int32_t index = 0;
    std::int32_t giftId = 0;
    std::int32_t giftNum = 0;
    bool hidden = false;
    std::string giftImage;

private:
    GiftBoardCell(kit::Rect frame, std::uint64_t windows, double shift, const TextSizer& sizer);

    kit::Rect m_giftFrame;
    RollingNumberModel m_num;
};

}  // namespace roomui
