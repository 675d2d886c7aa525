#pragma once
// The table under a list screen, with a line above it for the loading, empty and pulling states.
// GUI thread only.

#include <QString>

#include <any>
#include <functional>
#include <map>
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
    // A cell's interest in its logo: replacing it drops the old row's download.
    std::weak_ptr<kit::AsyncImageCallback> interestFor(
        kit::TableCell* cell, std::function<void(const kit::PictureHandle&, const std::any&)> loaded);

private:
    void layoutTable();

    kit::TableView* m_table = nullptr;
    QLabel* m_note = nullptr;
    int m_top;
    std::map<kit::TableCell*, std::shared_ptr<kit::ImageInterest>> m_interests;
};

}  // namespace hall
