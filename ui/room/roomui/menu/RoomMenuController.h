#pragma once
// The room screen's drop-down menu of six tiles (pin, sub-rooms, members, voice, report, leave),
// the one-time room guide, the check-mark toast and the title view's layout with its mute icon.
// Plain C++ beside the room screen: the view draws the tiles it describes and feeds the taps.
// Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/UserDefaults.h"
#include "roomui/panel/RoomScreen.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

inline constexpr std::string_view kFirstJoinKey = "firstJoin";
inline constexpr platform::Millis kCheckToastTime{1000};
inline constexpr kit::Rect kTitleViewFrame{0, 0, 180, 44};
inline constexpr kit::Rect kGuideImageFrame{21.7, 21, 288, 98};
inline constexpr double kTitleMuteWidth = 22;

// What the menu asks of the session beyond the room screen's services.
class RoomMenuServices {
public:
    virtual ~RoomMenuServices() = default;
    virtual void setVoiceMuteFlag(bool muted) = 0;
    // The audio-video sync of the video rooms.
    virtual void stopSync() = 0;
    virtual void startSync() = 0;
    virtual void exitVoiceServer() = 0;
    virtual void reportIllContent() = 0;
};

class RoomMenuDisplay {
public:
    virtual ~RoomMenuDisplay() = default;
    virtual void setMenuShown(bool shown) = 0;
    // A tile was rebuilt (pin or voice); the view draws tiles() again.
    virtual void tilesChanged() = 0;
    virtual void setTitleMuted(bool muted) = 0;
    // The progress overlay with the check mark, hidden after the time.
    virtual void showCheckToast(const std::string& text, platform::Millis shownFor) = 0;
    // The guide over the whole window, navigation bar included.
    virtual void setGuideShown(bool shown) = 0;
};

enum class MenuAction { DoFavor, Unfavor, SubRoom, Online, Mute, Voice, Report, Exit };

struct MenuTile {
    std::string text;
    std::string icon;
    std::int32_t type = 0;
    kit::Rect frame;
    MenuAction action = MenuAction::DoFavor;
    std::string background;
    std::string backgroundPressed;
    kit::Rect iconFrame;
    kit::Rect labelFrame;
};

// A tile of the given text, icon, background type and frame.
[[nodiscard]] MenuTile generateMenuView(std::string text, std::string icon, std::int32_t type,
                                        kit::Rect frame, MenuAction action);

// The title view: the label takes the whole view, or ends 22 points early to leave the mute icon.
struct TitleViewLayout {
    kit::Rect label;
    kit::Rect muteIcon;
    bool muteShown = false;
};
[[nodiscard]] TitleViewLayout titleViewLayout(kit::Rect defaultFrame, bool muted);

class RoomMenuController final : public std::enable_shared_from_this<RoomMenuController> {
public:
    struct Environment {
        InterfaceManagerPort& services;
        RoomMenuServices& menu;
        SubRoomServices& subRooms;
        kit::Navigator& navigator;
        kit::Dialogs& dialogs;
        platform::UserDefaults& defaults;
    };
    [[nodiscard]] static std::shared_ptr<RoomMenuController> create(Environment environment,
                                                                    std::weak_ptr<RoomScreen> screen);
    void setDisplay(RoomMenuDisplay* display) { m_display = display; }

    // Builds the tiles from the pin and mute state; the menu starts hidden.
    void viewDidLoad();
    // The guide once per installation.
    void displayRoomGuide();
    void showGuide();
    void click_guide();
    [[nodiscard]] bool guideShown() const { return m_guideShown; }

    // The right bar item toggles the menu; a tap on its background closes it.
    void click_roomInfo();
    void click_menu_bkg();
    [[nodiscard]] bool menuShown() const { return m_menuShown; }
    [[nodiscard]] const std::vector<MenuTile>& tiles() const { return m_tiles; }
    [[nodiscard]] bool isFavored() const { return m_isfavored; }
    // The pin state of the main room read again (the menu is built before the join ends, in
    // whatever room the session was then); the pin tile follows it.
    void setFavored(bool favored);
    // The sub-room tile reads "粉丝小窝" while a video panel is shown.
    void setVideoPanelShown(bool shown);

    void tap(MenuAction action);
    // The report sheet's answer: 0 and 1 report, anything else cancels.
    void onReportChoice(std::int32_t index);
    // The control beside the title: the room details.
    void click_menu_roomInfo();

private:
    RoomMenuController(Environment environment, std::weak_ptr<RoomScreen> screen);
    [[nodiscard]] MenuTile favorTile() const;
    [[nodiscard]] MenuTile muteTile() const;
    void changeFavorMenuItem();
    void changeMuteMenuItem();
    void setMenuShown(bool shown);
    [[nodiscard]] bool muted() const;
    [[nodiscard]] core::RoomInfo mainRoom() const;

    Environment m_env;
    std::weak_ptr<RoomScreen> m_screen;
    RoomMenuDisplay* m_display = nullptr;
    std::vector<MenuTile> m_tiles;
    bool m_isfavored = false;
    bool m_menuShown = false;
    bool m_guideShown = false;
    bool m_videoPanelShown = false;
};

}  // namespace roomui
