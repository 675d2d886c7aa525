#pragma once
// Everything the client runs on, built in one place from its settings: the platform services, the
// statistics library on its loops, the login library, the core's locator with its session
// factory, and the owner of the room sessions. The screens, the headless client and the
// end-to-end tests all start from here.
//
// The application's life runs on them too: the shell with the application delegate, launched by
// the window or the headless client and ended (terminate) before anything goes.
//
// Made, used and destroyed on the main loop's thread. Teardown runs in reverse, and every loop is
// stopped before the objects its tasks call into go: the application ends first when it has not,
// then the room session and the locator, then the statistics loops are stopped and only then the
// statistics objects destroyed, then the login library, then the network.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/ClientSettings.h"
#include "client/RoomSession.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/Loop.h"
#include "room/VoiceManager.h"

namespace core {
class Config;
class InterfaceManager;
}  // namespace core
namespace platform {
class HttpClient;
class NetworkService;
class ApplicationShell;
class NotificationCenter;
class Reachability;
}  // namespace platform
namespace video {
class StreamSource;
}

namespace client {

struct ClientServicesOptions {
    // The voice engines; the system's (the sound card) when none.
    std::optional<room::SpeechEngineFactory> engines;
    // Where the voice session's lines go; dropped when empty.
    std::function<void(const std::string&)> voiceLog;
    // The client's files; from the environment (VOICEROOMS_HOME, else the XDG folders) when none.
    std::optional<platform::DataRoot> root;
    // The settings file the application loads at launch and saves; the process's (in the
    // environment's documents folder) when none. Outlives the services.
    core::Config* config = nullptr;
    // A fatal signal is written down under the home, and the one an earlier run left is reported to
    // the statistics at launch: the window and the headless client. A test process keeps the
    // handlers it has.
    bool crashReports = false;
    // The screen the window shows on, in pixels, known before the services are made (the
    // statistics take the device's description once, as they start); none without a screen.
    std::optional<platform::ScreenSize> screenPixels;
    // The network's reachability, for a test that says when the network comes and goes; the
    // system's when none. Outlives the services.
    platform::Reachability* reachability = nullptr;
};

class ClientServices {
public:
    // The main loop is the caller's (the headless client's MainLoop, the screens' Qt loop) and
    // outlives the services.
    ClientServices(platform::Loop& mainLoop, const ClientSettings& settings,
                   ClientServicesOptions options = {});
    ~ClientServices();
    ClientServices(const ClientServices&) = delete;
    ClientServices& operator=(const ClientServices&) = delete;

    [[nodiscard]] platform::Loop& mainLoop();
    [[nodiscard]] const ClientSettings& settings() const;
    [[nodiscard]] const platform::DataRoot& root() const;
    [[nodiscard]] core::InterfaceManager& manager();
    [[nodiscard]] RoomSession& roomSession();
    [[nodiscard]] platform::NotificationCenter& notifications();
    [[nodiscard]] const platform::Reachability& reachability() const;
    // For screens that watch its changes.
    [[nodiscard]] platform::Reachability& reachability();
    [[nodiscard]] platform::NetworkService& network();
    // The HTTP client the services share (the screens' pages fetch with it).
    [[nodiscard]] platform::HttpClient& http();
    [[nodiscard]] video::StreamSource& streams();
    // The join-event counters; none without a report host.
    [[nodiscard]] stats::JoinEventReport* joinEvents();
    // The settings file of the application (launch loads it, the end saves it).
    [[nodiscard]] core::Config& config();

    // The application's shell: launched once, moved as the window or the process changes state.
    [[nodiscard]] platform::ApplicationShell& shell();
    // The end of the application, once, before the services go: the shell ends it (the settings
    // saved, a room still joined left, the statistics closed after every event queued), then the
    // proxy's last frames get a short bounded wait to go out before its connection closes.
    void terminate();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace client
