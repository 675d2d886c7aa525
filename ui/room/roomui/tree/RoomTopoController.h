#pragma once
// The sub-room tree ("房间目录"): the main room's sub-rooms two levels deep from the directory's
// topology pages, the user's rights per room, the online counts, and the move into a sub-room with
// its entry rules (own sub-room, rights, tourists, password). Plain C++: the view reads the rows
// and feeds the taps. Main loop only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RoomDirectory.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "room/RoomRecords.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/password/AskPasswordController.h"
#include "roomui/subrooms/SubRoomJoin.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

inline constexpr std::string_view kTopoTitle = "房间目录";
inline constexpr std::string_view kTouristRefusal = "很抱歉，该房间禁止游客进入！";
// The join-path counter of a move through the tree.
inline constexpr std::int32_t kTopoJoinPath = 6;
inline constexpr std::int64_t kOnlinesRefreshSeconds = 60;
inline constexpr double kTopoRowHeight = 39;

// What the room screen and the details hand to the tree.
struct RoomTopoArgument {
    core::RoomInfo mainRoom;
    std::weak_ptr<RoomScreen> roomController;
    std::uint32_t currentRoomId = 0;
};

// The sub-room tree.
struct RoomTopoRoute {
    static constexpr std::string_view kName = "RoomTopoController";
    RoomTopoArgument argument;
};

class RoomTopoDisplay {
public:
    virtual ~RoomTopoDisplay() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void reloadData() = 0;
};

// One row as a cell shows it.
struct TopoCellLook {
    bool leaf = true;
    std::string name;
    std::string online;
    bool locked = false;
    bool opened = false;
    bool focused = false;
    // "topo_root_down" for an open root, "topo_root_up" for a closed one; none for a leaf.
    std::optional<std::string> toggleImage;
    std::string background;
    std::uint32_t roomId = 0;
    std::int32_t depth = 0;
};

class RoomTopoController final : public std::enable_shared_from_this<RoomTopoController>,
                                 public core::RoomListListener,
                                 public room::RoomEventListener,
                                 public AskPasswordDelegate {
public:
    using Node = std::shared_ptr<room::RoomTopoInfo>;
    using Environment = SubRoomScreenEnvironment;

    [[nodiscard]] static std::shared_ptr<RoomTopoController> create(Environment environment,
                                                                    RoomTopoArgument argument);
    ~RoomTopoController() override;
    RoomTopoController(const RoomTopoController&) = delete;
    RoomTopoController& operator=(const RoomTopoController&) = delete;

    void setDisplay(RoomTopoDisplay* display) { m_display = display; }
    void viewWillAppear();
    // The back button; the drag-back gesture only unregisters.
    void back();
    void OnPrePopFromNav();

    [[nodiscard]] const std::vector<Node>& rows() const { return m_rows; }
    [[nodiscard]] TopoCellLook cell(std::size_t row) const;
    void select(std::size_t row);
    // The root cell's open-close button.
    void toggle(std::size_t row);
    [[nodiscard]] Node findById(std::uint32_t roomId) const;
    [[nodiscard]] Node findParentById(std::uint32_t roomId) const;
    [[nodiscard]] std::int32_t getUserTypeInRoom(const Node& node) const;
    [[nodiscard]] std::int32_t mainRoomUserType() const { return m_mainRoomUserType; }
    [[nodiscard]] bool joining() const { return m_join && m_join->joining(); }

    // core::ProfileDelegate
    void onQueryTopos(const core::TransferData& topos) override;
    void onQueryAdminRights(const core::TransferData& rights) override;
    // room::RoomEventListener
    void onQuerySubRoomsOnlines(const core::TransferData& counts) override;
    void onMemberInfoChanged(const core::TransferData& info) override;
    void onRoomInfoChanged(const core::TransferData& info) override;
    // The password dialog's confirm: the typed password joins the waiting sub-room.
    void onAcceptPassword(const std::string& password) override;

private:
    RoomTopoController(Environment environment, RoomTopoArgument argument);
    void registerDelegates();
    void unregisterDelegates();
    void updateTopos(bool nextPage);
    void addTopoInfos(const std::vector<Node>& sorted);
    void loadUserType();
    void refreshOnlines();
    void recountOnlines();
    void gotoRoom(const Node& node);
    void joinSubRoom(const Node& node);
    void askForPassword();
    void finishJoining(const SubRoomJoin::Outcome& outcome);
    template <class Screen>
    friend std::shared_ptr<SubRoomJoin> makeSubRoomJoin(const SubRoomScreenEnvironment&,
                                                        const std::shared_ptr<Screen>&);
    void reload();

    Environment m_env;
    RoomTopoArgument m_argument;
    RoomTopoDisplay* m_display = nullptr;
    std::vector<Node> m_rows;
    std::optional<std::vector<Node>> m_waitingAddRooms;
    std::uint32_t m_timestamp = 0;
    std::uint32_t m_nextRoomId = 0;
    std::uint32_t m_seq = 0;
    std::int32_t m_mainRoomUserType = -1;
    bool m_autoOpen = false;
    bool m_loaded = true;
    bool m_registered = false;
    std::int64_t m_lastRefreshOnlines = 0;
    // The counts the server reported, by room: a parent shows its own plus its children's, so the
    // shown count is derived and never fed back into the next reply's comparison.
    std::map<std::uint32_t, std::uint32_t> m_reportedOnlines;
    Node m_waitingJoinRoom;
    std::shared_ptr<SubRoomJoin> m_join;
};

}  // namespace roomui
