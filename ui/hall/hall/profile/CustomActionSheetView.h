#pragma once
// The number picker, shown as a layer of the shell over the whole window; it removes itself when
// dismissed. GUI thread only.

#include <QWidget>

#include <memory>

#include "hall/profile/CustomActionSheet.h"
#include "kit/widgets/Shell.h"

namespace hall {

class CustomActionSheetView final : public QWidget {
public:
    CustomActionSheetView(std::unique_ptr<CustomActionSheet> sheet, kit::Shell& shell);
    [[nodiscard]] CustomActionSheet& sheet() { return *m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CustomActionSheet> m_sheet;
};

}  // namespace hall
