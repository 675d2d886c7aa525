#pragma once
// Everything the client runs on, built in one place from its settings: the platform services, the
// statistics library on its loops, the login library, the core's locator with its session
// factory, and the owner of the room sessions. The screens, the headless client and the
// end-to-end tests all start from here.
//
// Made, used and destroyed on the main loop's thread. Teardown runs in reverse, and every loop is
// stopped before the objects its tasks call into go: the room session and the locator first, then
// the statistics loops are stopped and only then the statistics objects destroyed, then the login
// library, then the network.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/ClientSettings.h"
#include "client/RoomSession.h"
#include "platform/DataRoot.h"
#include "platform/Loop.h"
#include "room/VoiceManager.h"

namespace core {
class InterfaceManager;
}
namespace platform {
class HttpClient;
class NetworkService;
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

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace client
