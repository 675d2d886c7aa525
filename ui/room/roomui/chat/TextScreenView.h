#pragma once
// The chat list's panel. The controller decides; this only shows. GUI thread only.

#include <QLabel>
#include <QWidget>

#include <memory>

#include "kit/Geometry.h"
#include "roomui/chat/TextScreenController.h"
#include "roomui/chat/TouchableTableView.h"

namespace roomui {

// The chat list's panel: fills its container (the room screen's chat container).
class TextScreenView final : public QWidget, public TextScreenDisplay {
public:
    TextScreenView(TextScreenController& controller, QWidget* container);
    ~TextScreenView() override;

    [[nodiscard]] kit::Rect containerFrame() const override;
    void setContainerFrame(const kit::Rect& frame) override;
    void transparentTableView() override;
    void reloadTable() override;
    void scrollToBottom() override;

    [[nodiscard]] TouchableTableView* table() const { return m_table; }
    [[nodiscard]] const TextScreenController& controller() const { return m_controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;

    TextScreenController& m_controller;
    QLabel* m_background = nullptr;
    TouchableTableView* m_table = nullptr;
    std::unique_ptr<Model> m_model;
    std::unique_ptr<Delegate> m_delegate;
};

}  // namespace roomui
