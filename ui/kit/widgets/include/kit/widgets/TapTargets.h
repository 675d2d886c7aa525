#pragma once
// What a user can tap in a widget that Qt cannot see by itself: a plain widget that acts as one
// control (a table row, a label that opens a page), and the areas that a custom-drawn view paints
// and hit-tests itself (the action bar's buttons, the menu's tiles). Both are told to Qt's
// accessibility, so that assistive tools and the window's own tests find every control the way
// they find a push button: by role, name, place and whether it answers now. GUI thread only.

#include <QAccessible>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace kit {

// A part of a custom-drawn view: its name, where it lies in the view, whether it answers now, and
// what it is (a button that answers a tap, or a text it paints, such as a bar of figures).
struct TapArea {
    QString name;
    QRect rect;
    bool enabled = true;
    QAccessible::Role role = QAccessible::Button;
};

// The widget is one control of that role (a row: ListItem; a tappable label: Link or Button),
// named after name, or after its own text when name is empty.
void setControl(QWidget& widget, QAccessible::Role role, QString name = {});

// The view hit-tests these areas itself; asked again each time assistive tools look, so that
// the list follows the view's state. The areas come after the view's child widgets.
void setTapAreas(QWidget& widget, std::function<std::vector<TapArea>()> areas);

}  // namespace kit
