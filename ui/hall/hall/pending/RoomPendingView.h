#pragma once
// The away panel over the room screen: how long the user has been away and what it cost, with the
// button that brings the room back. GUI thread only.

#include <QWidget>

#include "hall/pending/RoomPendingController.h"
#include "platform/Clock.h"
#include "platform/Loop.h"

class QLabel;

namespace hall {

class RoomPendingView final : public QWidget {
public:
    RoomPendingView(platform::Loop& loop, const platform::WallClock& clock,
                    RoomPendingEnvironment& environment, QWidget* parent);
    [[nodiscard]] RoomPendingController& controller() { return m_controller; }

private:
    RoomPendingController m_controller;
    QLabel* m_time = nullptr;
    QLabel* m_flow = nullptr;
};

}  // namespace hall
