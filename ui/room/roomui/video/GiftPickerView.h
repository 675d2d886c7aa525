#pragma once
// The gift picker's view over the window. GUI thread only.

#include <QRect>
#include <QWidget>

#include <cstddef>
#include <memory>

#include "roomui/video/GiftPickerSheet.h"

namespace roomui {

// The gift picker over the window: dimmed screen, the sheet at the bottom with the balance, the
// paged grid, its dots and the cancel button.
class GiftPickerView final : public QWidget {
public:
    // The sheet keeps its place; the view follows it until it closes.
    GiftPickerView(std::shared_ptr<GiftPickerSheet> sheet, QWidget* parent);
    [[nodiscard]] const GiftPickerSheet& sheet() const { return *m_sheet; }
    [[nodiscard]] QRect sheetRect() const;
    [[nodiscard]] QRect cellRect(std::size_t index) const;
    [[nodiscard]] QRect cancelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void closeWithSheet();
    std::shared_ptr<GiftPickerSheet> m_sheet;
};

}  // namespace roomui
