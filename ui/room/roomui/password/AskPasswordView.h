#pragma once
// The password dialog as a layer over the window. GUI thread only.

#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "roomui/password/AskPasswordController.h"

class QLineEdit;

namespace roomui {

// The dimmed window, the box with the field and its two buttons. A tap on the dimmed part closes it
// without an answer.
class AskPasswordView final : public kit::Controlled<AskPasswordController> {
public:
    explicit AskPasswordView(QWidget* parent = nullptr);
    using Controlled::controller;
    [[nodiscard]] QLineEdit* field() const { return m_field; }

protected:
    void attached() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_box = nullptr;
    QLineEdit* m_field = nullptr;
};

}  // namespace roomui
