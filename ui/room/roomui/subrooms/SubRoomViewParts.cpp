/*
 * Sets up the plain Qt pieces that screens are drawn from: filled backgrounds, picture labels that
 * let taps through, and a scroll area whose content is one column widget. scrollColumn makes the
 * area with an empty column, and replaceColumn later swaps in a new one of a given height, to
 * which the caller then adds its rows.
 */
#include "roomui/subrooms/SubRoomViewParts.h"

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace roomui::subroomparts {

using kit::Palette::Role;

void fillWith(QWidget& widget, Role role) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(role));
    widget.setPalette(palette);
}

QLabel* picture(const char* name, std::string_view image, QRect frame, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::UIUtil::showImage(*label, image);
    return label;
}

void backdrop(QWidget& widget, std::string_view image) {
    auto* back = new QLabel(&widget);
    back->setObjectName(QStringLiteral("backdrop"));
    // The frame is taken once and does not follow later resizes, so the widget must have its final
    // size first.
    back->setGeometry(widget.rect());
    back->setPixmap(kit::QtImageStore::shared().stretched(image, widget.size()));
    back->setProperty("image", QString::fromLatin1(image.data(), static_cast<int>(image.size())));
    back->setAttribute(Qt::WA_TransparentForMouseEvents);
    back->lower();
}

QWidget* scrollColumn(QWidget& screen, QScrollArea*& area) {
    area = new QScrollArea(&screen);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillWith(*area->viewport(), Role::Background);
    auto* column = new QWidget;
    fillWith(*column, Role::Background);
    area->setWidget(column);
    return column;
}

void replaceColumn(QScrollArea& area, QWidget*& column, int height) {
    auto* fresh = new QWidget;
    fillWith(*fresh, Role::Background);
    // As wide as the screen, whatever the area's layout.
    fresh->resize(kColumnWidth, height);
    column = fresh;
    // takeWidget gives up ownership, so the old column is deleted here with its rows; pointers
    // into it are dead afterwards.
    delete area.takeWidget();
    area.setWidget(fresh);
}

}  // namespace roomui::subroomparts
