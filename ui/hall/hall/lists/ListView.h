#pragma once
// The table under a list screen, with a line above it for the loading, empty and pulling states.
// GUI thread only.

#include <QString>

#include <any>
#include <memory>
#include <string>

#include "hall/lists/ListDisplay.h"
#include "kit/AsyncImageLoader.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/Shell.h"

class QLabel;

namespace hall {

// The base of the list screens. Their controllers are made shared: the room list and the
// pictures hold them weakly.
class ListView : public kit::ScreenWidget, public kit::TableDataSource, public ListDisplay {
public:
    // top: where the note and the table begin, under what the screen lays above them.
    explicit ListView(int top = 0);

    void reloadData() override;
    void setTitle(const std::string& title) override;
    [[nodiscard]] kit::TableView& table() { return *m_table; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The note sits above the table, which moves down under it.
    void showNote(const QString& text);
    // The receiver of every logo the table asks for, one for the screen's life: the image loader
    // serves a picture asked for again while the first ask waits only to that first ask, so a
    // receiver made anew at each reload would lose it. Each picture goes to logoLoaded, where the
    // controller gives it to the row of its tag.
    [[nodiscard]] std::weak_ptr<kit::AsyncImageCallback> logoInterest() const { return m_logoInterest; }
    virtual void logoLoaded(const kit::PictureHandle& /*image*/, const std::any& /*tag*/) {}

private:
    void layoutTable();

    kit::TableView* m_table = nullptr;
    QLabel* m_note = nullptr;
    int m_top;
    std::shared_ptr<kit::ImageInterest> m_logoInterest;
};

}  // namespace hall
