#pragma once
// The room information screen ("房间信息"): the brief with the room's head, the pin switch, the
// member entry and, in mode-0 rooms, the sub-room entry with the five sub-rooms visited last, one tap
// from a move with a password retry and a 5.0-s time-out. Plain C++: the view reads the sections and
// feeds the taps. Main loop only.

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/AsyncImageLoader.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "roomui/current/RoomHeadLoader.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/password/AskPasswordController.h"
#include "roomui/subrooms/SubRoomJoin.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

inline constexpr std::string_view kDetailTitle = "房间信息";
inline constexpr std::size_t kMaxFavorRooms = 20;

// The background of a row of a rounded list: 3 the only row, 0 the first, 2 the last, 1 between.
[[nodiscard]] std::int32_t getListCodec(std::size_t row, std::size_t count);

// The pin refused with 20 pinned rooms: the same dialog from the menu and the details.
void showFavorLimit(kit::Dialogs& dialogs);

struct RoomDetailArgument {
    core::RoomInfo mainRoom;
    bool enableSubrooms = false;
    std::weak_ptr<RoomScreen> roomController;
};

// The room's details.
struct RoomDetailRoute {
    static constexpr std::string_view kName = "RoomDetailController";
    RoomDetailArgument argument;
};

class RoomDetailDisplay {
public:
    virtual ~RoomDetailDisplay() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void reloadData() = 0;
    virtual void setFavorSwitch(bool on) = 0;
    // The room's head arrived after the brief was drawn.
    virtual void setLogo(const kit::PictureHandle& logo) = 0;
};

// A visited sub-room as the details join it.
struct RecentSubRoom {
    core::RoomInfo info;
    bool locked = false;
    std::optional<std::string> password;
};

struct RoomDetailSectionLayout {
    double rowHeight = 0;
    double headerHeight = 0;
    double footerHeight = 0;
};

class RoomDetailController final : public std::enable_shared_from_this<RoomDetailController>,
                                   public AskPasswordDelegate,
                                   public kit::AsyncImageCallback {
public:
    static constexpr std::size_t kBriefSection = 0;
    static constexpr std::size_t kFavorSection = 1;
    static constexpr std::size_t kMemberSection = 2;
    static constexpr std::size_t kSubRoomSection = 3;

    // The size the lists ask room heads in, so the details find the head they cached.
    static constexpr std::int32_t kHeadSize = 90;

    using Environment = SubRoomScreenEnvironment;

    [[nodiscard]] static std::shared_ptr<RoomDetailController> create(Environment environment,
                                                                      RoomDetailArgument argument,
                                                                      RoomHeadLoader roomHeads);
    void setDisplay(RoomDetailDisplay* display) { m_display = display; }

    void viewDidLoad();
    void viewWillAppear();
    void back();

    [[nodiscard]] std::size_t sectionCount() const { return m_argument.enableSubrooms ? 4 : 3; }
    [[nodiscard]] RoomDetailSectionLayout section(std::size_t index) const;
    // A recent row's frame inside the sub-room cell.
    [[nodiscard]] static kit::Rect recentRowFrame(std::size_t index);
    [[nodiscard]] const std::vector<RecentSubRoom>& recentSubRooms() const { return m_recent; }
    // Whether recent row i is the sub-room the user is in: its mark shows and a tap does nothing.
    [[nodiscard]] bool isCurrent(std::size_t index) const;
    [[nodiscard]] bool isFavored() const { return m_isfavored; }
    [[nodiscard]] bool joining() const { return m_joining; }
    [[nodiscard]] const core::RoomInfo& mainRoom() const { return m_argument.mainRoom; }
    // None while the room has no head or it has not arrived: the brief then shows the placeholder.
    [[nodiscard]] const kit::PictureHandle& logo() const { return m_logo; }

    // The pin switch: on answers whether the pin took; off always does.
    bool doFavor();
    void undoFavor();
    void selectSection(std::size_t index);
    // The sub-room cell: its title strip, and its recent row i.
    void gotoSubRoomsDetail();
    void gotoSubRoom(std::size_t index);

    // The password dialog's confirm: the typed password joins again.
    void onAcceptPassword(const std::string& password) override;
    // The room's head, from its cached file or a download.
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) override;

private:
    RoomDetailController(Environment environment, RoomDetailArgument argument, RoomHeadLoader roomHeads);
    void loadRecentSubrooms();
    void loadHead();
    void joinSubRoom(std::size_t index);
    void askForPassword();
    void finishJoining(const SubRoomJoin::Outcome& outcome);
    template <class Screen>
    friend std::shared_ptr<SubRoomJoin> makeSubRoomJoin(const SubRoomScreenEnvironment&,
                                                        const std::shared_ptr<Screen>&);

    Environment m_env;
    RoomDetailArgument m_argument;
    RoomHeadLoader m_roomHeads;
    kit::PictureHandle m_logo;
    RoomDetailDisplay* m_display = nullptr;
    std::vector<RecentSubRoom> m_recent;
    bool m_isfavored = false;
    bool m_joining = false;
    std::optional<std::size_t> m_waitingJoin;
    std::shared_ptr<SubRoomJoin> m_join;
};

}  // namespace roomui
