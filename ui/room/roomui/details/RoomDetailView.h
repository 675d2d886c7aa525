/*
 * Declares a widget that is the controlled view of a RoomDetailController and at the same time the
 * RoomDetailDisplay it is told through. Title, favour switch, logo and reload requests come in
 * through the display methods, while the private helpers deal with cards, sections and rows by
 * vertical position and height.
 */
#pragma once
// The room's details. The controller decides; this only shows. GUI thread only.

#include <QResizeEvent>

#include <cstddef>
#include <memory>
#include <string>

#include "kit/DragBack.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "roomui/details/RoomDetailController.h"

class QLabel;
class QScrollArea;

namespace roomui {

// The controller is shared: the room's services hold it weakly.
class RoomDetailView final : public kit::Controlled<RoomDetailController>, public RoomDetailDisplay {
public:
    RoomDetailView();
    ~RoomDetailView() override;
    void viewWillAppear() override;
    void setTitle(const std::string& title) override;
    void setFavorSwitch(bool on) override;
    void setLogo(const kit::PictureHandle& logo) override;
    void reloadData() override;

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* card(const char* name, int y, int height);
    void showLogo(QLabel& label, const kit::PictureHandle& logo) const;
    void addSection(std::size_t section, int y, int height);
    [[nodiscard]] int recentRowsBottom() const;
    [[nodiscard]] int sectionHeightOfRecentRows() const;
    void addSubRooms(int y, int height);

    // The four pointers start null, so a method that can run before they are assigned must check
    // them first.
    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
    kit::SwitchButton* m_favor = nullptr;
    QLabel* m_logo = nullptr;
};

}  // namespace roomui
