#pragma once
// The sub-room tree. The controller decides; this only shows. GUI thread only.

#include <QResizeEvent>

#include <cstddef>
#include <memory>
#include <string>

#include "kit/DragBack.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "roomui/tree/RoomTopoController.h"

class QScrollArea;

namespace roomui {

// The controller is shared: the room's services hold it weakly.
class RoomTopoView final : public kit::Controlled<RoomTopoController>, public RoomTopoDisplay {
public:
    RoomTopoView();
    ~RoomTopoView() override;
    void viewWillAppear() override;
    void OnPrePopFromNav(kit::DragBackController& navigation) override;
    void setTitle(const std::string& title) override;
    void reloadData() override;
    // For the window drivers: what the tree knows of the user's rights.
    [[nodiscard]] const RoomTopoController& topo() const { return controller(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addRow(std::size_t index, const TopoCellLook& look);

    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
};

}  // namespace roomui
