#pragma once
// What the sub-room screens and the room menu draw with: fills, pictures and the scrolling column
// of rows. GUI thread only.

#include <QRect>

#include <string_view>

#include "kit/widgets/Palette.h"

class QLabel;
class QScrollArea;
class QWidget;

namespace roomui::subroomparts {

// The window is phone-sized: a column is as wide as the screen.
inline constexpr int kColumnWidth = 320;

void fillWith(QWidget& widget, kit::Palette::Role role);
// A named picture at the frame that lets taps through to what is under it.
QLabel* picture(const char* name, std::string_view image, QRect frame, QWidget* parent);
// A picture stretched over the whole widget, behind its children.
void backdrop(QWidget& widget, std::string_view image);
// A scrolling column of fixed rows under the navigation bar.
QWidget* scrollColumn(QWidget& screen, QScrollArea*& area);
// A fresh column of the height in place of the old one.
void replaceColumn(QScrollArea& area, QWidget*& column, int height);

}  // namespace roomui::subroomparts
