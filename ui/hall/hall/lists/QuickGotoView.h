/*
 * Declares one widget in three roles: the screen tied to its controller, the source of the table's
 * rows, and the display the controller reads and refreshes.
 */
#pragma once
// Join by number: the number field, its button, and the numbers joined from here before. GUI
// thread only.

#include <QString>

#include <memory>
#include <string>

#include "hall/lists/QuickGotoController.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"

// Declared ahead because the class holds just pointers to them.
class QLabel;
class QPushButton;

namespace hall {

class QuickGotoView final : public kit::Controlled<QuickGotoController>,
                            public kit::TableDataSource,
                            public QuickGotoDisplay {
public:
    QuickGotoView();

    void viewWillAppear() override;
    [[nodiscard]] bool ControllerCanBeDrag(kit::DragBackController& drag) override;

    [[nodiscard]] std::string text() const override;
    void resignFocus() override;
    void reloadData() override;

    int numberOfRows(kit::TableView& table, int section) override;
    kit::TableCell* cellForRow(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath path) override;

protected:
    // Runs once the controller is in place; the constructor must not call controller().
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;
    void viewWillDisappear() override;

private:
    // The constructor makes these four as children of the view, so Qt deletes them with it.
    QLabel* m_panel = nullptr;
    kit::InsetsTextField* m_input = nullptr;
    QPushButton* m_button = nullptr;
    kit::TableView* m_table = nullptr;
};

}  // namespace hall
