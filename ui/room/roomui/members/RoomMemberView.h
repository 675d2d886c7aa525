#pragma once
// The room's member list. The controller decides; this only shows. GUI thread only.

#include <QResizeEvent>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kit/AsyncImageLoader.h"
#include "kit/DragBack.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "roomui/common/SpeakServices.h"
#include "roomui/members/RoomMemberController.h"

class QLabel;
class QScrollArea;

namespace roomui {

// The controller is shared: the room's services hold it weakly.
class RoomMemberView final : public kit::Controlled<RoomMemberController>, public RoomMemberDisplay {
public:
    // The heads come from the user-head cache.
    explicit RoomMemberView(HeadImagePort& heads);
    // The member slot is left alone here: the room screen beneath may have taken it back already.
    ~RoomMemberView() override;
    void viewWillAppear() override;
    void OnPrePopFromNav(kit::DragBackController& navigation) override;
    void setTitle(const std::string& title) override;
    bool loadHead(const MemberEntry& entry) override;
    void reloadData() override;

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kRowHeight = 56;

    struct HeadState {
        std::uint32_t askedStamp = 0;
        std::shared_ptr<const kit::QtPicture> picture;
    };

    void addRow(std::size_t index, const MemberEntry& entry, const OnlineCellLook& look);
    static std::shared_ptr<const kit::QtPicture> qtPicture(const kit::PictureHandle& image);
    // The head as a disc, like the placeholders.
    static void showHead(QLabel& label, const QImage& image);

    HeadImagePort& m_headImages;
    QScrollArea* m_area = nullptr;
    QWidget* m_column = nullptr;
    std::map<std::uint32_t, HeadState> m_heads;
    std::shared_ptr<kit::ImageInterest> m_headInterest;
};

}  // namespace roomui
