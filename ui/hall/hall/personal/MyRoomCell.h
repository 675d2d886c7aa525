#pragma once
// One own room of the personal centre: the background by position, the head, the name, number,
// online count and vest. GUI thread only.

#include "hall/personal/PersonalController.h"
#include "kit/widgets/Controls.h"

namespace hall {

class MyRoomCell final : public kit::TableCell {
public:
    explicit MyRoomCell(QWidget* parent);
    void setRow(const MyRoomRow& row);
    void setHighlighted(bool highlighted) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MyRoomRow m_row;
};

}  // namespace hall
