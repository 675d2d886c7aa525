/*
 * Holds the state of the room menu and carries out what its six tiles stand for. viewDidLoad
 * builds the tiles, and tap hides the menu and then passes the chosen action to the sub-room
 * services, the navigator, the menu port or the dialogs. The favour and mute tiles are rebuilt in
 * place when their state changes, and the display is told afterwards. The display may be absent,
 * so each call to it is guarded while the state is kept regardless.
 */
#include "roomui/menu/RoomMenuController.h"

#include <utility>

#include "roomui/details/RoomDetailController.h"
#include "roomui/members/RoomMemberController.h"
#include "roomui/panel/RoomModeController.h"
#include "roomui/tree/RoomTopoController.h"

namespace roomui {

namespace {

constexpr double kIconSize = 34;
constexpr std::int32_t kVideoModeA = 1;
constexpr std::int32_t kVideoModeB = 8;

// These two modes start and stop the sync when sound is switched. Mode 0 sets the voice delegate
// instead, and other modes do neither.
bool isVideoMode(std::int32_t mode) {
    return mode == kVideoModeA || mode == kVideoModeB;
}

// The type is the tile's column, not its function: 0 is left, 1 is middle and any other value is
// right.
const char* backgroundStem(std::int32_t type) {
    switch (type) {
        case 0:
            return "roommenu_left";
        case 1:
            return "roommenu_middle";
        default:
            return "roommenu_right";
    }
}

}  // namespace

MenuTile generateMenuView(std::string text, std::string icon, std::int32_t type, kit::Rect frame,
                          MenuAction action) {
    MenuTile tile;
    tile.text = std::move(text);
    tile.icon = std::move(icon);
    tile.type = type;
    tile.frame = frame;
    tile.action = action;
    tile.background = std::string(backgroundStem(type)) + "_normal";
    tile.backgroundPressed = std::string(backgroundStem(type)) + "_pressed";
    // Centres the icon: a tile 106 wide puts it at x 36, one 108 wide at 37. It ends at y 44,
    // exactly where the label begins.
    tile.iconFrame = {(frame.width - kIconSize) / 2, 10, kIconSize, kIconSize};
    tile.labelFrame = {0, 44, frame.width, 22};
    return tile;
}

TitleViewLayout titleViewLayout(kit::Rect defaultFrame, bool muted) {
    TitleViewLayout layout;
    layout.muteShown = muted;
    layout.muteIcon = {defaultFrame.width - kTitleMuteWidth, 11, kTitleMuteWidth, kTitleMuteWidth};
    // The muted frame starts at 0, 0 whatever the origin of defaultFrame, so the caller should
    // pass a frame with a zero origin. The icon's frame is filled in even when it is not to be
    // shown.
    layout.label =
        muted ? kit::Rect{0, 0, defaultFrame.width - kTitleMuteWidth, defaultFrame.height} : defaultFrame;
    return layout;
}

std::shared_ptr<RoomMenuController> RoomMenuController::create(Environment environment,
                                                               std::weak_ptr<RoomScreen> screen) {
    return std::shared_ptr<RoomMenuController>(new RoomMenuController(environment, std::move(screen)));
}

RoomMenuController::RoomMenuController(Environment environment, std::weak_ptr<RoomScreen> screen)
    : m_env(environment), m_screen(std::move(screen)) {}

bool RoomMenuController::muted() const {
    const auto* account = m_env.services.account();
    // Without an account the sound counts as on.
    return account != nullptr && account->voiceMuteFlag();
}

core::RoomInfo RoomMenuController::mainRoom() const {
    const auto* room = m_env.services.room();
    // Without a room this is a default RoomInfo, so callers need no null check.
    return room != nullptr ? room->mainRoomInfo() : core::RoomInfo{};
}

void RoomMenuController::viewDidLoad() {
    if (const auto* roomList = m_env.services.roomList()) {
        // Read before the tiles are built, because favorTile picks its text and action from it.
        // Without a room list the earlier value stays.
        m_isfavored = roomList->isRoomKeeped(mainRoom().roomId);
    }
    // All six before the view is told: a tile it draws must be whole.
    m_tiles = {favorTile(),
               generateMenuView(m_videoPanelShown ? "粉丝小窝" : "切换子房间", "roommenu_subroom", 1,
                                {106, 0, 108, 80}, MenuAction::SubRoom),
               generateMenuView("在线用户列表", "roommenu_online", 2, {214, 0, 106, 80}, MenuAction::Online),
               muteTile(),
               generateMenuView("举报违规", "roommenu_report", 1, {106, 80, 108, 80}, MenuAction::Report),
               generateMenuView("退出房间", "roommenu_exit", 2, {214, 80, 106, 80}, MenuAction::Exit)};
    if (m_display != nullptr) {
        m_display->setTitleMuted(muted());
        m_display->tilesChanged();
    }
    setMenuShown(false);
}

// The tile names what a tap will do, not the present state: a favoured room offers Unfavor.
// muteTile works the same way, so a muted room offers Voice.
MenuTile RoomMenuController::favorTile() const {
    return m_isfavored
               ? generateMenuView("取消置顶", "roommenu_favor", 0, {0, 0, 106, 80}, MenuAction::Unfavor)
               : generateMenuView("置顶房间", "roommenu_favor", 0, {0, 0, 106, 80}, MenuAction::DoFavor);
}

MenuTile RoomMenuController::muteTile() const {
    return muted()
               ? generateMenuView("开启声音", "roommenu_voice_open", 0, {0, 80, 106, 80}, MenuAction::Voice)
               : generateMenuView("关闭声音", "roommenu_voice_mute", 0, {0, 80, 106, 80}, MenuAction::Mute);
}

// Needs the tiles to exist already, which is why setFavored tests for them first.
void RoomMenuController::changeFavorMenuItem() {
    m_tiles[0] = favorTile();
    if (m_display != nullptr) {
        m_display->tilesChanged();
    }
}

// Reads muted() afresh for both the title and the tile, so the flag has to be changed before this
// is called.
void RoomMenuController::changeMuteMenuItem() {
    if (m_display != nullptr) {
        m_display->setTitleMuted(muted());
    }
    m_tiles[3] = muteTile();
    if (m_display != nullptr) {
        m_display->tilesChanged();
    }
}

void RoomMenuController::setFavored(bool favored) {
    m_isfavored = favored;
    // Before viewDidLoad only the flag is kept.
    if (!m_tiles.empty()) {
        changeFavorMenuItem();
    }
}

void RoomMenuController::setVideoPanelShown(bool shown) {
    m_videoPanelShown = shown;
    // Only the text changes; the tile keeps its SubRoom action. A call before viewDidLoad just
    // leaves the flag, from which the text is chosen when the tiles are built.
    if (m_tiles.size() > 1) {
        m_tiles[1].text = shown ? "粉丝小窝" : "切换子房间";
        if (m_display != nullptr) {
            m_display->tilesChanged();
        }
    }
}

void RoomMenuController::setMenuShown(bool shown) {
    m_menuShown = shown;
    if (m_display != nullptr) {
        m_display->setMenuShown(shown);
    }
}

void RoomMenuController::click_roomInfo() {
    setMenuShown(!m_menuShown);
}

void RoomMenuController::click_menu_bkg() {
    setMenuShown(false);
}

void RoomMenuController::tap(MenuAction action) {
    // Hidden before the action runs, so the menu is also gone on the paths that open a dialog or
    // another screen.
    setMenuShown(false);
    auto* room = m_env.services.room();
    // A missing room counts as mode 0, which matters in the Voice case below.
    const std::int32_t mode = room != nullptr ? room->mode() : 0;
    switch (action) {
        case MenuAction::DoFavor:
            // Tested before anything changes: at the limit the flag, the tile and the stored
            // favour stay as they were and only the dialog appears.
            if (m_env.subRooms.favorRoomCount() >= kMaxFavorRooms) {
                showFavorLimit(m_env.dialogs);
                return;
            }
            // The tile switches at once, without waiting for an answer to setRoomFavor.
            m_isfavored = true;
            m_env.subRooms.setRoomFavor(mainRoom().roomId, true);
            changeFavorMenuItem();
            if (m_display != nullptr) {
                m_display->showCheckToast("置顶成功", kCheckToastTime);
            }
            return;
        case MenuAction::Unfavor:
            m_isfavored = false;
            m_env.subRooms.setRoomFavor(mainRoom().roomId, false);
            changeFavorMenuItem();
            return;
        case MenuAction::SubRoom:
            // The pushed screen receives the room screen as a weak pointer, and 0 as the sub-room
            // when there is no room.
            m_env.navigator.push(
                RoomTopoRoute{{mainRoom(), m_screen, room != nullptr ? room->subRoomId() : 0}});
            return;
        case MenuAction::Online:
            m_env.navigator.push<MemberRoute>();
            return;
        case MenuAction::Mute:
            m_env.menu.setVoiceMuteFlag(true);
            changeMuteMenuItem();
            // The sync stops before the voice server goes, so it never waits on a dead stream.
            if (isVideoMode(mode)) {
                m_env.menu.stopSync();
            }
            m_env.menu.exitVoiceServer();
            return;
        case MenuAction::Voice:
            m_env.menu.setVoiceMuteFlag(false);
            changeMuteMenuItem();
            if (room != nullptr) {
                room->joinVoiceServer();
            }
            // The delegate is set only if the screen is still alive and both the voice manager and
            // the room view controller exist. If one of them is absent the step is skipped, and
            // the join above stands.
            if (mode == 0) {
                auto screen = m_screen.lock();
                auto* voice = m_env.services.voiceManager();
                if (screen && voice != nullptr && screen->roomViewController()) {
                    voice->setDelegate(screen->roomViewController()->voiceDelegate());
                }
            } else if (isVideoMode(mode)) {
                m_env.menu.startSync();
            }
            return;
        case MenuAction::Report: {
            // The choice may come after this controller is gone, so the sheet holds it weakly and
            // a late answer is dropped.
            std::weak_ptr<RoomMenuController> weak = weak_from_this();
            m_env.dialogs.showActionSheet("请选择举报类型", {"政治、色情等非法内容", "低俗擦边"},
                                          [weak](std::int32_t index) {
                                              if (auto self = weak.lock()) {
                                                  self->onReportChoice(index);
                                              }
                                          });
            return;
        }
        case MenuAction::Exit:
            // The room is left first, then the screen is unattached. The pop below happens even if
            // the screen no longer exists.
            if (auto screen = m_screen.lock()) {
                screen->exitRoom();
                screen->unattach();
            }
            m_env.navigator.pop(true);
            return;
    }
}

void RoomMenuController::onReportChoice(std::int32_t index) {
    // Only the indices of the two offered entries count as a report.
    if (index != 0 && index != 1) {
        return;
    }
    // Both kinds go as the same request, and no answer comes back to wait for.
    m_env.menu.reportIllContent();
    if (m_display != nullptr) {
        m_display->showCheckToast("举报成功", kCheckToastTime);
    }
}

void RoomMenuController::click_menu_roomInfo() {
    // Tracking is optional; the details open with or without it.
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent("查看房间信息", std::nullopt);
    }
    const auto* room = m_env.services.room();
    // Unlike in tap, a missing room does not pass for mode 0 here, so sub-rooms are then disabled.
    const bool enableSubrooms = room != nullptr && room->mode() == 0;
    m_env.navigator.push(RoomDetailRoute{{mainRoom(), enableSubrooms, m_screen}});
}

void RoomMenuController::displayRoomGuide() {
    // Once the flag is stored, later calls return here. It is written before the guide appears, so
    // the guide counts as seen even if it is never clicked away.
    if (m_env.defaults.boolean(kFirstJoinKey)) {
        return;
    }
    // A defaults file that cannot be written shows the guide again next time, which is harmless.
    (void)m_env.defaults.set(std::string(kFirstJoinKey), true);
    showGuide();
}

// Does not look at the stored flag; that test belongs to displayRoomGuide alone.
void RoomMenuController::showGuide() {
    m_guideShown = true;
    if (m_display != nullptr) {
        m_display->setGuideShown(true);
    }
}

void RoomMenuController::click_guide() {
    m_guideShown = false;
    if (m_display != nullptr) {
        m_display->setGuideShown(false);
    }
}

}  // namespace roomui
