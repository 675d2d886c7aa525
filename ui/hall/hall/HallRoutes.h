#pragma once
// The routes of the hall's screens and of the room screen the hall opens: each the name its
// screen is shown under and what the screen is opened with.

#include <string_view>

#include "core/ByteStreams.h"
#include "hall/web/PageController.h"
#include "kit/Screens.h"
#include "room/RoomRecords.h"

namespace hall {

struct StartupRoute {
    static constexpr std::string_view kName = "StartupView";
};

// The login screen in a container of its own, over the start screen.
struct LoginRoute {
    static constexpr std::string_view kName = "LoginView";
};

// The first run's login, in a container of its own.
struct GuideLoginRoute {
    static constexpr std::string_view kName = "GuideLoginView";
};

// The picture code the login server asked for.
struct PicCodeRoute {
    static constexpr std::string_view kName = "PicCodeView";
    core::Bytes picture;
};

struct ForgetWebRoute {
    static constexpr std::string_view kName = "ForgetWebView";
};

struct ProtocolRoute {
    static constexpr std::string_view kName = "ProtocolView";
};

struct WebRoute {
    static constexpr std::string_view kName = "WebView";
    WebPageRequest page;
};

struct AboutRoute {
    static constexpr std::string_view kName = "AboutUsView";
};

// The hall: its tabs at the root of a container of its own, presented over the start screen.
struct RvxRoute {
    static constexpr std::string_view kName = "RVXView";
};

// The personal centre, the hall's third tab.
struct PersonalRoute {
    static constexpr std::string_view kName = "PersonalView";
};

struct FeedbackRoute {
    static constexpr std::string_view kName = "FeedbackView";
};

struct ModifySigRoute {
    static constexpr std::string_view kName = "ModifySigView";
};

struct ModifyUserNameRoute {
    static constexpr std::string_view kName = "ModifyUserNameView";
};

struct SettingRoute {
    static constexpr std::string_view kName = "SettingView";
};

// The room screen, joining the room the bundle names.
struct RoomRoute {
    static constexpr std::string_view kName = "RoomView";
    room::OperationBundle bundle;
};

}  // namespace hall
