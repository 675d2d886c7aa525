#pragma once
// The new-version prompt over the whole window. GUI thread only.

#include <QWidget>

#include <memory>

#include "hall/update/UpdateController.h"

namespace hall {

class UpdatePromptView final : public QWidget {
public:
    UpdatePromptView(std::shared_ptr<UpdateController> controller, QWidget* parent);
    [[nodiscard]] UpdateController& controller() { return *m_controller; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<UpdateController> m_controller;
};

}  // namespace hall
