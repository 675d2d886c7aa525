#include "roomui/chat/TouchableTableView.h"

#include <QMouseEvent>

namespace roomui {

TouchableTableView::TouchableTableView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("text_table_view"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TouchableTableView::mousePressEvent(QMouseEvent* event) {
    m_tapCount = 1;
    QListView::mousePressEvent(event);
}

void TouchableTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class may handle it as a press of its own; the count is set after it.
    QListView::mouseDoubleClickEvent(event);
    m_tapCount = 2;
}

void TouchableTableView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (onTouchesEnded) {
        onTouchesEnded(m_tapCount);
    }
}

}  // namespace roomui
