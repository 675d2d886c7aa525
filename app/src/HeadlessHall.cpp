/*
 * Runs a hall controller over views that print or remember instead of drawing. The constructor
 * builds Parts, hands it to HallController::create under several interfaces and drives the
 * controller's first view steps; after that the work arrives as callbacks. Channel events pass
 * through ChannelTee, which TeeSession registers in the hall's place, to the printed lines and on
 * to the controller. Answers to the kick-out alert and the mobile-network question are posted to
 * the main loop through one shared Liveness, which the destructor ends before it releases the
 * controller.
 */
#include "HeadlessHall.h"

#include <optional>
#include <string>
#include <utility>

#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "hall/hall/HallController.h"
#include "hall/hall/HallPorts.h"
#include "hall/login/LoginService.h"
#include "kit/DialogController.h"
#include "platform/Liveness.h"
#include "room/RoomChannel.h"

namespace app {

namespace {

// Each channel event to the lines first, then to the hall while there is one.
class ChannelTee final : public core::ChannelDelegate {
public:
    explicit ChannelTee(core::ChannelDelegate& lines) : m_lines(lines) {}
    // Null cuts the hall off while the lines go on receiving events.
    void setHall(core::ChannelDelegate* hall) { m_hall = hall; }

    // The one event the lines are not told of: it is a question, not news, and with no hall set
    // the asker gets no reply from here.
    void askChannelSupportWWAN(core::ChannelAsker& asker) override {
        if (m_hall != nullptr) {
            m_hall->askChannelSupportWWAN(asker);
        }
    }
    void channelBreakDown(int code) override {
        m_lines.channelBreakDown(code);
        if (m_hall != nullptr) {
            m_hall->channelBreakDown(code);
        }
    }
    void channelRestore() override {
        m_lines.channelRestore();
        if (m_hall != nullptr) {
            m_hall->channelRestore();
        }
    }
    // With a hall set, a retry in 3000 ms reaches the lines as 3000 first and then the hall with
    // the same value.
    void channelDown(std::chrono::milliseconds retryIn) override {
        m_lines.channelDown(retryIn);
        if (m_hall != nullptr) {
            m_hall->channelDown(retryIn);
        }
    }
    void channelRetry() override {
        m_lines.channelRetry();
        if (m_hall != nullptr) {
            m_hall->channelRetry();
        }
    }

private:
    core::ChannelDelegate& m_lines;
    core::ChannelDelegate* m_hall = nullptr;
};

// The window's hall session, with the tee registered where the hall would be.
class TeeSession final : public hall::HallSession {
public:
    TeeSession(client::ClientServices& client, core::ChannelDelegate& lines)
        : m_manager(client.manager()),
          m_ports(client.manager(), client.config(), &core::PushManager::sharedInstance()),
          m_lines(lines),
          m_tee(lines) {}

    void attach(core::ChannelDelegate& channel, core::AccountDelegate& listener) override {
        // Set before the tee is registered, so an event raised during the registration already
        // reaches the hall.
        m_tee.setHall(&channel);
        m_ports.attach(m_tee, listener);
    }
    // The channel argument is ignored because the account was given the tee, not the hall's own
    // delegate; the same tee has to be taken back.
    void detach(core::ChannelDelegate& /*channel*/, core::AccountDelegate& listener) override {
        m_ports.detach(m_tee, listener);
        m_tee.setHall(nullptr);
        // Last, after m_ports has finished with the delegate: the account then points at the
        // lines, which outlive this session's tee.
        m_manager.account().setChannelDelegate(&m_lines);
    }
    [[nodiscard]] int sessionState() const override { return m_ports.sessionState(); }
    void exitMainRoom() override { m_ports.exitMainRoom(); }
    void logout() override { m_ports.logout(); }
    void resetQuickHistory() override { m_ports.resetQuickHistory(); }
    void onNetworkChanged(int status) override { m_ports.onNetworkChanged(status); }
    [[nodiscard]] bool hasGlobalConfig() const override { return m_ports.hasGlobalConfig(); }
    void queryGlobalAudioConfig(std::uint32_t version) override { m_ports.queryGlobalAudioConfig(version); }
    [[nodiscard]] bool pushHaveNew() const override { return m_ports.pushHaveNew(); }
    [[nodiscard]] std::int32_t lastTabIndex() const override { return m_ports.lastTabIndex(); }
    void setLastTabIndex(std::int32_t index) override { m_ports.setLastTabIndex(index); }

private:
    core::InterfaceManager& m_manager;
    ports::HallPorts m_ports;
    core::ChannelDelegate& m_lines;
    ChannelTee m_tee;
};

}  // namespace

// The hall's window parts as text: no tabs to draw, no update prompt (no update is asked for), the
// kick-out alert printed and pressed, the dialogs answered as the header says.
struct HeadlessHall::Parts final : hall::HallDisplay, kit::ModalDialogs, hall::Alerts, hall::AppControl {
    // The session and the defaults read the services member, not the parameter, which has been
    // moved from by then. This relies on services being declared before both.
    explicit Parts(Services given)
        : services(std::move(given)),
          session(services.client, services.lines),
          defaults(services.client.manager().environment().defaults) {}

    // hall::HallDisplay
    void selectTab(int index) override { tab = index; }
    [[nodiscard]] int selectedTab() const override { return tab; }
    void setBadge(bool /*shown*/) override {}
    [[nodiscard]] hall::TabSwitch* tabScreen(int /*index*/) override { return nullptr; }
    void showUpdatePrompt(std::shared_ptr<hall::UpdateController> /*prompt*/) override {}
    void removeUpdatePrompt() override {}
    void leaveToLogin() override {
        // Set before the callback, so an owner that asks kickedOut() from inside it already gets
        // true.
        kickedOut = true;
        if (services.onKickedOut) {
            services.onKickedOut();
        }
    }

    // kit::ModalDialogs
    std::shared_ptr<kit::DialogController> presentModel(
        kit::ConfirmDialogRequest request, std::weak_ptr<kit::DialogInterfaceDelegate> delegate) override {
        auto dialog = std::make_shared<kit::DialogController>();
        dialog->setTag(request.tag);
        dialog->setDelegate(std::move(delegate));
        if (request.tag == hall::kTagWwanQuestion) {
            // Answered on the next turn, as a tap would; unless the hall closed it meanwhile.
            life.post(services.mainLoop, [weak = std::weak_ptr<kit::DialogController>(dialog)] {
                if (auto shown = weak.lock()) {
                    shown->dismissModalAnimated(false, 0);
                }
            });
        }
        return dialog;
    }

    // hall::Alerts: only the kick-out comes here.
    void showAlert(const std::string& /*title*/, const std::string& message, const std::string& /*button*/,
                   std::function<void()> onButton) override {
        services.out << "kicked-out " << message << std::endl;
        if (onButton) {
            // Pressed on a later turn, so showAlert returns to its caller before the button's work
            // starts. An empty callback is not posted.
            life.post(services.mainLoop, std::move(onButton));
        }
    }

    // hall::AppControl: no page to open and no update prompt whose refusal would end the process.
    bool openUrl(const std::string& /*url*/) override { return false; }
    void terminate(int /*status*/) override {}

    Services services;
    TeeSession session;
    hall::UserDefaultsLaunch defaults;
    // Remembered only so the controller can read back its choice: after selectTab(2), selectedTab
    // answers 2; before any choice it answers 0.
    int tab = 0;
    bool kickedOut = false;
    std::shared_ptr<hall::HallController> controller;
    platform::Liveness life;
};

// The controller is created here rather than in Parts' constructor because it is given Parts
// itself, which must be complete first.
HeadlessHall::HeadlessHall(Services services) : m_parts(std::make_unique<Parts>(std::move(services))) {
    Parts& parts = *m_parts;
    client::ClientServices& client = parts.services.client;
    parts.controller = hall::HallController::create(
        {parts.services.mainLoop, parts.session, parts, parts, parts, parts.defaults, client.notifications(),
         hall::HostReach{client.reachability(), client.settings().chain.lastResortProxy},
         room::WwanAnswer::shared(), parts, nullptr});
    parts.controller->viewDidLoad();
    parts.controller->viewWillAppear();
}

HeadlessHall::~HeadlessHall() {
    // Ended first, so that answers still queued do not reach a controller that is gone. The
    // controller is then released while Parts is whole, and its calls on the way out still find
    // the session and the views.
    m_parts->life.end();
    m_parts->controller.reset();
}

bool HeadlessHall::kickedOut() const {
    return m_parts->kickedOut;
}

}  // namespace app
