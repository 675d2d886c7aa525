/*
 * Draws the controller's rows as a scrolling column of fixed-height widgets and sends taps back to
 * it by row index. The controller changes its rows and calls reloadData, which replaces the whole
 * column and asks cell() for each row's look. No row state is kept here, so the indexes held by
 * the tap handlers match the rows only as long as each change to the list is followed by a reload.
 */
#include "roomui/tree/RoomTopoView.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/subrooms/SubRoomViewParts.h"

namespace roomui {

namespace {

using kit::qs;

using kit::Palette::Role;
using subroomparts::backdrop;
using subroomparts::fillWith;
using subroomparts::picture;
using subroomparts::replaceColumn;
using subroomparts::scrollColumn;

}  // namespace

RoomTopoView::RoomTopoView() {
    fillWith(*this, Role::Background);
    m_column = scrollColumn(*this, m_area);
    setTitle(std::string(kTopoTitle));
}

RoomTopoView::~RoomTopoView() {
    // The controller holds a plain pointer to its display, so it is cleared here before the view
    // is gone.
    if (hasController()) {
        controller().setDisplay(nullptr);
    }
}

void RoomTopoView::viewWillAppear() {
    controller().viewWillAppear();
}

void RoomTopoView::OnPrePopFromNav(kit::DragBackController& /*navigation*/) {
    controller().OnPrePopFromNav();
}

void RoomTopoView::setTitle(const std::string& title) {
    setWindowTitle(qs(title));
}

void RoomTopoView::reloadData() {
    const auto& rows = controller().rows();
    // The column is as tall as all its rows, for example 10 rows give 390 points, which is what
    // the area scrolls over.
    replaceColumn(*m_area, m_column, static_cast<int>(rows.size() * kTopoRowHeight));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        addRow(i, controller().cell(i));
    }
}

// Only the scroll area follows the window; the rows keep their width of 320.
void RoomTopoView::resizeEvent(QResizeEvent* /*event*/) {
    m_area->setGeometry(rect());
}

void RoomTopoView::addRow(std::size_t index, const TopoCellLook& look) {
    auto* row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("topoRow_%1").arg(look.roomId));
    row->setProperty("focused", look.focused);
    const int height = static_cast<int>(kTopoRowHeight);
    // Rows are placed by hand and not by a layout: index 3 starts at 3 * 39 = 117.
    row->setGeometry(0, static_cast<int>(index) * height, 320, height);
    backdrop(*row, look.background);
    // Second-level rooms, depth 3, are indented to 30 and first-level ones to 8; the icon, name
    // and lock all shift with it.
    const int indent = look.depth > 2 ? 30 : 8;
    if (look.leaf) {
        picture("topoType", "topo_leaf_type_unlock", QRect(indent, 11, 16, 16), row);
    } else {
        auto* toggle = new QPushButton(row);
        toggle->setObjectName(QStringLiteral("topoToggle"));
        toggle->setGeometry(indent - 4, 5, 28, 28);
        toggle->setFlat(true);
        // The optional holds a value here because cell() fills it for each row that is not a leaf.
        toggle->setIcon(QIcon(kit::QtImageStore::shared().named(*look.toggleImage)));
        toggle->setProperty("image", qs(*look.toggleImage));
        QObject::connect(toggle, &QPushButton::clicked, this, [this, index] { controller().toggle(index); });
    }
    auto* name =
        kit::UIUtil::label("topoName", qs(look.name), 15, look.focused ? Role::Primary : Role::Text, row);
    name->setGeometry(indent + 24, 0, 190, height);
    // Lets a tap on the text reach the row below it, which carries the select handler.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lock = picture("topoLock", "topo_lock", QRect(indent + 220, 11, 16, 16), row);
    lock->setVisible(look.locked);
    auto* online = kit::UIUtil::label("topoOnline", qs(look.online), 12, Role::TextMuted, row);
    online->setGeometry(250, 0, 60, height);
    online->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    online->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::UIUtil::addTouchEventToView(*row, [this, index] { controller().select(index); });
    // Named by the room alone (its count changes) and whether the user is in it.
    kit::setControl(*row, QAccessible::Button,
                    qs(look.name) + (look.focused ? QStringLiteral("（当前所在）") : QString()));
    // Qt keeps a child hidden when it is added to a parent that is already visible, so a row built
    // during a reload has to be shown explicitly.
    row->show();
}

}  // namespace roomui
