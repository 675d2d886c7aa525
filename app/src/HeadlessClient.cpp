#include "HeadlessClient.h"

#include <semaphore.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "HeadlessHall.h"
#include "HeadlessLists.h"
#include "VirtualSound.h"
#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "core/RoomList.h"
#include "core/RoomWireIds.h"
#include "hall/HallRoutes.h"
#include "hall/lists/JoinCounterPorts.h"
#include "hall/lists/ListPorts.h"
#include "hall/login/CodeController.h"
#include "hall/login/LoginController.h"
#include "hall/login/LoginPorts.h"
#include "hall/login/LoginService.h"
#include "hall/login/LoginTips.h"
#include "kit/ImageCodec.h"
#include "platform/Lifecycle.h"
#include "platform/ThreadLoop.h"

namespace app {

namespace {

constexpr const char* kApplicationId = "com.example.voicerooms";
// How long a login may take before the client gives up waiting for its result.
constexpr std::chrono::seconds kLoginWait{40};
// How long the hall's lists may take.
constexpr std::chrono::seconds kListsWait{10};

// Time for the room's exit to leave before the connection closes.
constexpr std::chrono::milliseconds kExitGrace{300};
// How long a room's exit that found no link waits for the link to come back: the bound the end
// gives the proxy's last frames.
constexpr std::chrono::milliseconds kLeaveWait{1000};

std::atomic<bool> g_stopRequested{false};

// Posted by the signal handler: sem_post is one of the few calls a handler may make.
sem_t& stopSignal() {
    static sem_t semaphore;
    static std::once_flag made;
    std::call_once(made, [] { sem_init(&semaphore, 0, 0); });
    return semaphore;
}

extern "C" void stopOnSignal(int) {
    requestStop();
}

// Quits the main loop once the end was asked for. A thread waits for the handler's post, so the
// main loop sleeps between its own events instead of looking for the request on a timer.
class StopWatcher {
public:
    explicit StopWatcher(platform::MainLoop& loop) {
        sem_t& signal = stopSignal();
        // Posts left over from an earlier run.
        while (sem_trywait(&signal) == 0) {
        }
        m_thread = std::thread([&loop, &signal] {
            while (sem_wait(&signal) != 0) {
            }
            if (g_stopRequested.load()) {
                loop.quit(0);
            }
        });
    }
    ~StopWatcher() {
        sem_post(&stopSignal());
        m_thread.join();
    }
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

private:
    std::thread m_thread;
};

// Runs the main loop while the room's exit leaves: its grace, or, when it found no link, until the
// link is back and it went out, within the end's bound. Dropped at once, the user would stay in the
// room on the server for as long as the session lives there.
void finishLeaving(core::InterfaceManager& manager, platform::MainLoop& mainLoop) {
    // Shared with the room list, which may answer after this returns: it then finds the wait over.
    struct Wait {
        bool running = false;
        bool sent = false;
    };
    const auto wait = std::make_shared<Wait>();
    if (core::IRoomList* list = manager.roomList()) {
        list->whenLeaveSent(kLeaveWait, [wait, &mainLoop] {
            wait->sent = true;
            if (wait->running) {
                mainLoop.quit(0);
            }
        });
    } else {
        wait->sent = true;
    }
    wait->running = true;
    mainLoop.startTimer(wait->sent ? kExitGrace : kLeaveWait, [&mainLoop] { mainLoop.quit(0); },
                        {wait.get(), "end"});
    mainLoop.run();
    wait->running = false;
    mainLoop.cancelTimers(wait.get());
}

// The channel's break and restore, as the hall would show them.
class HeadlessChannel final : public core::ChannelDelegate {
public:
    explicit HeadlessChannel(std::ostream& out) : m_out(out) {}
    void channelBreakDown(int code) override { m_out << "channel-break " << code << std::endl; }
    void channelRestore() override { m_out << "channel-restore" << std::endl; }
    void channelDown(std::chrono::milliseconds retryIn) override {
        m_out << "channel-down " << retryIn.count() << std::endl;
    }
    void channelRetry() override { m_out << "channel-retry" << std::endl; }

private:
    std::ostream& m_out;
};

// The login server's tips message: one line, no button to press, no link opened.
class TipsLine final : public hall::Alerts {
public:
    explicit TipsLine(std::ostream& out) : m_out(out) {}
    void showAlert(const std::string& title, const std::string& message, const std::string& /*button*/,
                   std::function<void()> /*onButton*/) override {
        m_out << "tips " << title << " | " << message << std::endl;
    }

private:
    std::ostream& m_out;
};

// Pictures the text view never draws: any bytes are a picture of unknown size.
class OpaqueBytesCodec final : public kit::ImageCodec {
    struct Bytes final : kit::Picture {
        int width() const override { return 0; }
        int height() const override { return 0; }
    };

public:
    kit::PictureHandle decode(std::span<const std::uint8_t> bytes) const override {
        return bytes.empty() ? nullptr : std::make_shared<Bytes>();
    }
};

// The login and picture-code screens over text: the controllers decide what happens; this view
// types the options into them, stands between them and the chain to print each answer, and quits
// the main loop once the login has ended (the hall shown, a failure, or a picture nobody types).
class HeadlessLoginView final : public hall::LoginService,
                                public core::RvloginDelegate,
                                public kit::Navigator,
                                public hall::Alerts,
                                public hall::LoginDisplay,
                                public hall::CodeDisplay {
public:
    HeadlessLoginView(std::ostream& out, platform::MainLoop& loop, const HeadlessOptions& options,
                      core::RvLoginHelper& helper)
        : m_out(out), m_loop(loop), m_options(options), m_chain(helper) {}
    ~HeadlessLoginView() override {
        m_codeScreen.reset();
        m_loginScreen.reset();
        m_chain.releaseDelegate(this);
    }

    // Presses the login button; false when the login did not start (what was shown is printed).
    bool start() {
        m_loginScreen = std::make_unique<hall::LoginController>(
            hall::LoginController::Services{*this, *this, *this}, *this, kScreenHeight);
        m_loginScreen->login();
        if (m_result) {
            return false;
        }
        if (m_chainCalls == 0) {
            for (const auto& alert : m_alerts) {
                m_out << "alert " << alert << std::endl;
            }
            return false;
        }
        return true;
    }
    [[nodiscard]] std::optional<int> result() const { return m_result; }

    // LoginService: the chain, with this view as the delegate in between.
    int login(const std::string& account, const std::string& password,
              core::RvloginDelegate* delegate) override {
        ++m_chainCalls;
        m_target = delegate;
        const int accepted = m_chain.login(account, password, this);
        if (accepted != 0) {
            m_out << "login-result " << accepted << " -" << std::endl;
            m_result = accepted;
        }
        return accepted;
    }
    int loginWithSavedSignature(const std::string& account, core::RvloginDelegate* delegate) override {
        ++m_chainCalls;
        m_target = delegate;
        return m_chain.loginWithSavedSignature(account, this);
    }
    int checkPictureAndLogin(const std::string& code, core::RvloginDelegate* delegate) override {
        ++m_chainCalls;
        m_target = delegate;
        const int sent = m_chain.checkPictureAndLogin(code, this);
        m_out << "picture-sent " << sent << std::endl;
        if (sent != 0) {
            m_loop.quit(0);
        }
        return sent;
    }
    int refreshPictureCode(core::RvloginDelegate* delegate) override {
        m_target = delegate;
        return m_chain.refreshPictureCode(this);
    }
    bool canAutoLogin() override { return m_chain.canAutoLogin(); }
    std::optional<std::string> getLastLoginUser() override { return m_chain.getLastLoginUser(); }
    void clearDelegate() override {
        m_target = nullptr;
        m_chain.clearDelegate();
    }
    void releaseDelegate(core::RvloginDelegate* delegate) override {
        if (delegate != nullptr && delegate == m_target) {
            clearDelegate();
        }
    }

    // The chain's answers: printed, then handed to the screen that asked.
    void onLoginResult(int result, const std::optional<std::string>& errInfo) override {
        m_out << "login-result " << result << " " << errInfo.value_or("-") << std::endl;
        m_result = result;
        if (auto* target = m_target) {
            target->onLoginResult(result, errInfo);
        }
        m_loop.quit(0);
    }
    void onLoginNeedPicture(const core::Bytes& picture) override {
        m_out << "picture-needed " << picture.size() << std::endl;
        if (auto* target = m_target) {
            target->onLoginNeedPicture(picture);
        }
        if (!m_codeScreen || !m_options.pictureCode || m_pictureSent) {
            // Nobody to type another code: the login ends without a result.
            m_loop.quit(0);
            return;
        }
        m_pictureSent = true;
        m_codeScreen->loginWithCode();
    }

    // Navigator: the picture-code screen is pushed; the hall ends the login.
    void open(kit::RouteRequest route, kit::Presentation, bool) override {
        if (const auto* code = route.as<hall::PicCodeRoute>()) {
            m_codeScreen = std::make_unique<hall::CodeController>(
                hall::CodeController::Services{*this, *this, *this, m_codec}, *this, code->picture);
            m_codeScreen->viewDidLoad();
        }
    }
    void dismissRoute(kit::RouteKey, bool) override {}
    void pop(bool) override {}

    void showAlert(const std::string& title, const std::string& message, const std::string&,
                   std::function<void()>) override {
        m_alerts.push_back(title + " " + message);
    }

    // The fields hold what the options typed.
    std::string account() const override { return m_options.account; }
    std::string password() const override { return m_options.password; }
    void setAccount(const std::string&) override {}
    void setPassword(const std::string&) override {}
    void resignKeyboard() override {}
    void showProgress() override {}
    void hideProgress() override {}
    void moveInputBlock(double, double) override {}
    std::string code() const override { return m_options.pictureCode.value_or(""); }
    void showPicture(const kit::PictureHandle&) override {}

private:
    static constexpr double kScreenHeight = 568;

    std::ostream& m_out;
    platform::MainLoop& m_loop;
    const HeadlessOptions& m_options;
    ports::LoginPorts m_chain;
    OpaqueBytesCodec m_codec;
    core::RvloginDelegate* m_target = nullptr;
    std::unique_ptr<hall::LoginController> m_loginScreen;
    std::unique_ptr<hall::CodeController> m_codeScreen;
    std::vector<std::string> m_alerts;
    std::optional<int> m_result;
    int m_chainCalls = 0;
    bool m_pictureSent = false;
};

// Commands typed on standard input, one a line ("say TEXT", "quit"), read on a thread of their own
// and carried out on the main loop. The reading thread is left blocked in its read at the end.
class StandardInputCommands {
public:
    StandardInputCommands(platform::MainLoop& loop, std::weak_ptr<HeadlessRoom> room)
        : m_handle(loop.handle()) {
        std::thread([handle = m_handle, room = std::move(room), &loop] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!handle->post([line, room, &loop] { carryOut(loop, room, line); })) {
                    return;
                }
            }
        }).detach();
    }

private:
    static void carryOut(platform::MainLoop& loop, const std::weak_ptr<HeadlessRoom>& room,
                         const std::string& line) {
        if (line == "quit") {
            loop.quit(0);
        } else if (line.rfind("say ", 0) == 0) {
            const auto inRoom = room.lock();
            if (!inRoom || !inRoom->say(line.substr(4))) {
                std::cout << "say-failed" << std::endl;
            }
        } else if (line == "mic") {
            const auto inRoom = room.lock();
            if (!inRoom || !inRoom->tapMicOrder()) {
                std::cout << "mic-failed" << std::endl;
            }
        } else if (line == "cancel") {
            const auto inRoom = room.lock();
            if (!inRoom || !inRoom->cancelJoin()) {
                std::cout << "cancel-failed" << std::endl;
            }
        }
    }

    std::shared_ptr<platform::LoopHandle> m_handle;
};

}  // namespace

void requestStop() {
    g_stopRequested.store(true);
    sem_post(&stopSignal());
}

int runHeadless(client::ClientServices& services, platform::MainLoop& mainLoop,
                const HeadlessOptions& options, std::shared_ptr<HeadlessAudio> audio, std::ostream& out) {
    core::InterfaceManager& manager = services.manager();
    // Active from its launch to its end: nothing else moves it.
    (void)services.shell().launch();
    g_stopRequested.store(false);
    (void)stopSignal();
    // SIGHUP (a closed terminal or session) as Ctrl-C and SIGTERM. The handlers stay: a signal
    // during the services' end that follows must not cut it short.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, stopOnSignal);
    }
    const StopWatcher stopWatcher(mainLoop);

    HeadlessChannel channel(out);
    manager.account().setChannelDelegate(&channel);
    TipsLine tipsLine(out);
    const hall::LoginTips tips(services.notifications(), tipsLine, {});
    HeadlessLoginView screen(out, mainLoop, options, manager.loginHelper());
    // From the sign-in to the end, as the window's hall.
    std::unique_ptr<HeadlessHall> hall;
    const auto ended = [&hall] { return g_stopRequested.load() || (hall && hall->kickedOut()); };
    int code = 3;
    if (!screen.start()) {
        code = 1;
    } else {
        const auto giveUp = mainLoop.startTimer(kLoginWait, [&mainLoop] { mainLoop.quit(0); });
        mainLoop.run();
        mainLoop.cancelTimer(giveUp);
        if (screen.result() == 0) {
            code = 0;
            hall = std::make_unique<HeadlessHall>(
                HeadlessHall::Services{services, mainLoop, out, channel, [&mainLoop] { mainLoop.quit(0); }});
            std::optional<std::uint32_t> firstRoom;
            if (!ended() && manager.roomList() != nullptr) {
                ports::ListPorts session(manager, services.roomSession());
                ports::JoinCounterPorts counters(services.joinEvents());
                SilentScreens screens;
                hall::CachedListLogos logos(kit::ImageCacheSetup::shared());
                const core::CacheUtil cache(services.root().caches());
                const hall::ListServices listServices{mainLoop,      platform::systemWallClock(),
                                                      session,       screens,
                                                      screens,       screens,
                                                      manager.dva(), counters,
                                                      logos,         cache};
                auto lists = std::make_shared<HeadlessLists>(out, mainLoop, listServices,
                                                             [&mainLoop] { mainLoop.quit(0); });
                lists->start(manager.loginHelper().uin());
                const auto listsWait = mainLoop.startTimer(kListsWait, [&mainLoop] { mainLoop.quit(0); });
                mainLoop.run();
                mainLoop.cancelTimer(listsWait);
                if (!lists->done() && !lists->failed() && !ended()) {
                    out << "lists-timeout" << std::endl;
                }
                lists->stop();
                firstRoom = lists->firstRoom();
            }
            if (options.seconds > 0 && !ended()) {
                std::shared_ptr<HeadlessRoom> inRoom;
                const auto roomId = options.room.room ? options.room.room : firstRoom;
                if (!options.noJoin && roomId) {
                    inRoom = std::make_shared<HeadlessRoom>(
                        HeadlessRoom::Services{services, mainLoop, out, audio}, options.room);
                    if (!inRoom->start(*roomId)) {
                        out << "join-failed -1 -" << std::endl;
                    }
                } else if (!options.noJoin) {
                    out << "no-room" << std::endl;
                }
                std::unique_ptr<StandardInputCommands> commands;
                if (options.commands) {
                    commands = std::make_unique<StandardInputCommands>(mainLoop, inRoom);
                }
                mainLoop.startTimer(std::chrono::seconds(options.seconds), [&mainLoop] { mainLoop.quit(0); });
                mainLoop.run();
                if (inRoom) {
                    inRoom->finish();
                    finishLeaving(manager, mainLoop);
                }
            }
        } else if (screen.result()) {
            code = 1;
        }
    }
    if (audio && !options.recordFile.empty()) {
        const bool saved = audio->saveRecording();
        if (const auto dropped = audio->recordingDropped(); dropped.count() > 0) {
            out << "record-dropped " << dropped.count() << std::endl;
        }
        if (saved) {
            out << "recorded " << options.recordFile << std::endl;
        } else {
            out << "record-failed " << options.recordFile << std::endl;
        }
    }
    // The application's end: a room still joined is left, the settings saved and the statistics
    // closed after every event queued, before the session ends; then the hall goes, as the window's
    // goes with its screens.
    services.terminate();
    if (hall && hall->kickedOut()) {
        code = kKickedOutStatus;
    }
    hall.reset();
    out << "session-end" << std::endl;
    manager.account().setChannelDelegate(nullptr);
    return code;
}

int runHeadlessClient(const client::ClientSettings& settings, const HeadlessOptions& options,
                      std::ostream& out) {
    platform::MainLoop mainLoop;
    // Sound: the real-time virtual device when the client talks a file or records, else the card.
    std::shared_ptr<HeadlessAudio> audio;
    if (!options.talkFile.empty() || !options.recordFile.empty()) {
        HeadlessAudio::Options audioOptions;
        audioOptions.talkFile = options.talkFile;
        audioOptions.recordFile = options.recordFile;
        audioOptions.recordLimit = std::chrono::seconds(options.seconds + 30);
        auto made = HeadlessAudio::make(audioOptions);
        if (!made.audio) {
            out << "audio-failed " << made.error << std::endl;
            return 2;
        }
        audio = std::move(made.audio);
        out << "record-start " << audio->recordStartEpochMs() << std::endl;
    }
    if (!audio && options.seconds > 0 && !options.noJoin && !HasSoundCard()) {
        // Said once, before anything is heard: a room joined without a card is silent otherwise.
        out << "no sound card: nothing is played; --record FILE writes what is heard" << std::endl;
    }
    client::ClientServicesOptions serviceOptions;
    serviceOptions.crashReports = true;
    if (audio) {
        serviceOptions.engines = audio->engines();
    }
    client::ClientServices services(mainLoop, settings, std::move(serviceOptions));
    return runHeadless(services, mainLoop, options, std::move(audio), out);
}

}  // namespace app
