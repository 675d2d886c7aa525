/*
 * Lays out one cell of the gift board. Both public constructors pass a window count and a leftward
 * shift to the private one, which centres the picture and the number below it.
 */
#include "roomui/video/GiftBoardCell.h"

namespace roomui {

GiftBoardCell::GiftBoardCell(kit::Rect cellFrame, std::uint64_t windows, double shift, const TextSizer& sizer)
    : frame(cellFrame),
      m_giftFrame{(cellFrame.width - 25) * 0.5 - shift, 6, 25, 25},
      m_num(
          [&] {
              // One digit's width serves for all: five windows of 7 make 35, which starts at x 20
              // in a cell 75 wide.
              const kit::Size s = sizer("8", kNumberFontSize);
              const double width = static_cast<float>(static_cast<double>(windows) * s.width);
              return kit::Rect{(cellFrame.width - width) * 0.5 - shift, 33, width, s.height};
          }(),
          windows, kNumberFontSize, sizer) {}

// A negative maximum becomes 0 windows; cast directly, it would wrap to a huge unsigned count.
GiftBoardCell::GiftBoardCell(kit::Rect cellFrame, std::int32_t maxNum, const TextSizer& sizer)
    : GiftBoardCell(cellFrame, maxNum > 0 ? static_cast<std::uint64_t>(maxNum) : 0, 10, sizer) {}

GiftBoardCell::GiftBoardCell(kit::Rect cellFrame, const TextSizer& sizer)
    : GiftBoardCell(cellFrame, kDefaultWindows, 0, sizer) {}

}  // namespace roomui
