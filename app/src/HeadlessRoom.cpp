#include "HeadlessRoom.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "HeadlessPorts.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "core/RVXBuffer.h"
#include "core/Settings.h"
#include "core/Utilities.h"
#include "kit/DialogController.h"
#include "kit/ImageCaches.h"
#include "platform/Random.h"
#include "room/Room.h"
#include "room/VoiceManager.h"
#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatPorts.h"
#include "roomui/chat/ChatSet.h"
#include "roomui/common/RoomPorts.h"
#include "roomui/common/SpeakPorts.h"
#include "roomui/free/FreeModeSet.h"
#include "roomui/micorder/MicOrderModeSet.h"
#include "roomui/room/RoomViewController.h"
#include "roomui/talk/VoiceController.h"
#include "roomui/video/VideoModeSet.h"
#include "roomui/video/VideoPorts.h"

namespace app {

namespace {

constexpr platform::Millis kOffsetInterval{5000};
constexpr const char* kOffsetTimer = "offset";

}  // namespace

std::string chatElements(const room::ChatMessage& line) {
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty()) {
            out += ' ';
        }
        out += part;
    };
    if (!line.content()) {
        add("text " + line.text.value_or(""));
        return out;
    }
    for (const auto& element : line.content()->elements()) {
        if (const auto* text = element.text()) {
            add("text " + text->text);
        } else if (const auto* face = element.face()) {
            add("face " + std::to_string(face->index));
        } else if (element.image() != nullptr) {
            add("image");
        }
    }
    return out;
}

std::optional<std::string> RoomInfoLines::line(std::uint32_t roomId, const std::optional<std::string>& name) {
    const auto shown = m_shown.find(roomId);
    if (shown != m_shown.end() && (!name || shown->second == *name)) {
        return std::nullopt;
    }
    const std::string text = name.value_or("-");
    m_shown[roomId] = text;
    return "room-info " + std::to_string(roomId) + " " + text;
}

// The video's partner in the voice session, measuring how far the audio played runs from the
// picture shown while the anchor speaks (between spurts the audio time stands still). Display loop;
// the main loop takes the sums of each interval under their mutex; the speaking flag is atomic.
class HeadlessRoom::OffsetMeter final : public core::IVoiceSync {
public:
    explicit OffsetMeter(std::shared_ptr<core::IVoiceSync> voice) : m_voice(std::move(voice)) {}

    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        const std::uint32_t audio = m_voice->syncInvoke(uin, videoTimestamp);
        if (audio != 0 && videoTimestamp != 0 && m_anchorSpeaking.load(std::memory_order_relaxed)) {
            std::lock_guard lock(m_mutex);
            m_sum += static_cast<std::int32_t>(audio - videoTimestamp);
            ++m_count;
        }
        return audio;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t videoTimestamp) override {
        m_voice->notifyAudioPlay(uin, videoTimestamp);
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t milliseconds) override {
        m_voice->setClearAudioData(uin, milliseconds);
    }

    void setAnchorSpeaking(bool speaking) { m_anchorSpeaking.store(speaking, std::memory_order_relaxed); }

    // The mean offset and the number of samples since the last take; starts the next interval.
    struct Interval {
        double mean = 0;
        std::int64_t count = 0;
    };
    [[nodiscard]] Interval take() {
        std::lock_guard lock(m_mutex);
        Interval interval;
        interval.count = std::exchange(m_count, 0);
        const std::int64_t sum = std::exchange(m_sum, 0);
        interval.mean =
            interval.count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(interval.count);
        return interval;
    }

private:
    // Thread-safe: it follows the room's current voice session.
    const std::shared_ptr<core::IVoiceSync> m_voice;
    std::mutex m_mutex;
    std::int64_t m_sum = 0;    // guarded by m_mutex
    std::int64_t m_count = 0;  // guarded by m_mutex
    std::atomic<bool> m_anchorSpeaking{false};
};

// The voice session's speaking notices as lines, one pair per spurt: "speaking <uin>" at a member's
// first notice, "speaking-end <uin>" at his end of speech, or once no notice came for kQuiet (an end
// of speech lost on the way). Other members' notices come on the main loop, one per voice packet,
// and are taken there as they come; the user's own come on the session's loop, every half second
// while he talks, and are brought over.
class HeadlessRoom::Speakers final : public room::VoiceDelegate,
                                     public std::enable_shared_from_this<Speakers> {
public:
    // As long as the engine keeps a member's stream without a packet.
    static constexpr platform::Millis kQuiet{5000};

    Speakers(platform::Loop& loop, std::weak_ptr<HeadlessRoom> owner)
        : m_loop(loop), m_owner(std::move(owner)) {}
    ~Speakers() override { m_loop.cancelTimers(this); }
    Speakers(const Speakers&) = delete;
    Speakers& operator=(const Speakers&) = delete;

    void onVoiceUin(std::uint32_t uin) override {
        onLoop([this, uin] { heard(uin); });
    }
    void onEOSUin(std::uint32_t uin) override {
        onLoop([this, uin] { ended(uin); });
    }

private:
    template <class Fn>
    void onLoop(Fn fn) {
        if (m_loop.isCurrent()) {
            fn();
            return;
        }
        m_loop.post([weak = weak_from_this(), fn = std::move(fn)] {
            if (auto self = weak.lock()) {
                fn();
            }
        });
    }

    // Main loop, from here on.
    void heard(std::uint32_t uin) {
        const platform::Millis now = m_loop.clock().now();
        const auto [last, first] = m_lastHeard.try_emplace(uin, now);
        last->second = now;
        if (first) {
            tell(uin, true);
            armQuiet(uin, kQuiet);
        }
    }
    void ended(std::uint32_t uin) {
        if (m_lastHeard.erase(uin) == 0) {
            return;
        }
        m_loop.cancelTimers(this, quietTimerOf(uin));
        tell(uin, false);
    }
    // One check per speaking member, which moves itself on while notices keep coming.
    void armQuiet(std::uint32_t uin, platform::Millis delay) {
        m_loop.startTimer(delay, [this, uin] { checkQuiet(uin); }, {this, quietTimerOf(uin)});
    }
    void checkQuiet(std::uint32_t uin) {
        const auto last = m_lastHeard.find(uin);
        if (last == m_lastHeard.end()) {
            return;
        }
        const platform::Millis quiet = m_loop.clock().now() - last->second;
        if (quiet < kQuiet) {
            armQuiet(uin, kQuiet - quiet);
            return;
        }
        ended(uin);
    }
    void tell(std::uint32_t uin, bool speaking) {
        if (auto room = m_owner.lock()) {
            room->m_services.out << (speaking ? "speaking " : "speaking-end ") << uin << std::endl;
            if (uin == room->m_anchorUin) {
                room->m_offsets->setAnchorSpeaking(speaking);
            }
        }
    }
    static std::string quietTimerOf(std::uint32_t uin) { return "quiet " + std::to_string(uin); }

    platform::Loop& m_loop;
    std::weak_ptr<HeadlessRoom> m_owner;
    // Members speaking and the loop-clock time of their last notice.
    std::map<std::uint32_t, platform::Millis> m_lastHeard;
};

// The room screen's display, navigation, dialogs and talk-panel host as lines of text. Its alerts
// and questions are answered at once, as a user would who wants to stay in the room: an alert with
// its one button, the mobile-data question with "继续", a refusal to talk with its one button.
class HeadlessRoom::TextView final : public roomui::RoomViewDisplay,
                                     public kit::Navigator,
                                     public kit::Dialogs,
                                     public roomui::VoicePanelHost {
public:
    TextView(HeadlessRoom& owner, roomui::InterfaceManagerPort& ports) : m_owner(owner), m_ports(ports) {}
    void setScreen(std::weak_ptr<roomui::RoomViewController> screen) { m_screen = std::move(screen); }

    // roomui::RoomViewDisplay
    void setTitle(const std::string& /*title*/) override {}
    void showLoading() override { m_loading = true; }
    void hideLoading() override { m_loading = false; }
    void showCancel() override {
        m_cancelShown = true;
        out() << "join-timeout" << std::endl;
    }
    [[nodiscard]] bool cancelShown() const { return m_cancelShown && m_loading; }
    void setBarItems(bool /*right*/, bool /*left*/) override {}
    void setContainersHidden(bool /*hidden*/) override {}
    void place(roomui::RoomContainer /*container*/, const roomui::ViewMaker* /*view*/,
               std::optional<kit::Rect> /*frame*/) override {}
    void remove(roomui::RoomContainer /*container*/) override {}
    void showAlert(const std::string& /*title*/, const std::string& /*message*/,
                   const std::string& /*button*/, std::uint32_t tag) override {
        if (tag == roomui::kModeRefusedAlertTag) {
            auto* room = m_ports.room();
            m_owner.leaveRoomState("mode " + std::to_string(room != nullptr ? room->mode() : -1));
        }
        m_owner.m_services.mainLoop.post([screen = m_screen, tag] {
            if (auto self = screen.lock()) {
                self->alertViewClicked(tag, 0);
            }
        });
    }
    void setIdleTimerDisabled(bool /*disabled*/) override {}
    [[nodiscard]] bool isLoadingShown() const override { return m_loading; }
    [[nodiscard]] bool hasInputView() const override { return false; }
    [[nodiscard]] bool isInputViewVisible() const override { return false; }
    void setInputViewHidden(bool /*hidden*/) override {}
    void showPendingView(kit::Rect /*frame*/,
                         std::weak_ptr<hall::RoomPendingDelegate> /*delegate*/) override {}
    void hidePendingView() override {}
    void popToSelf() override {}
    void popToRoot(bool /*animated*/) override {}
    void roomJoined(std::uint32_t mainRoomId, std::uint32_t subRoomId, std::int32_t mode) override {
        out() << "joined " << mainRoomId << " " << subRoomId << " " << mode << std::endl;
    }
    void joinFailed(int code, const std::string& message) override {
        out() << "join-failed " << code << " " << message << std::endl;
        m_owner.m_left = true;
        m_owner.m_pendingLines.clear();
    }
    void roomShown(std::int32_t mode, std::int32_t micMode) override {
        out() << "room-shown " << mode << " " << micMode << std::endl;
        // After the screen has placed its panels and joined the voice.
        m_owner.m_services.mainLoop.post([owner = m_owner.weak_from_this()] {
            if (auto self = owner.lock()) {
                self->onRoomShown();
            }
        });
    }
    void speakModeChanged(std::int32_t micMode) override { out() << "speak-mode " << micMode << std::endl; }
    void codecAbilityChanged(std::int32_t codecAbility) override {
        out() << "codec-ability " << codecAbility << std::endl;
    }
    void roomLeft(const std::string& reason) override { m_owner.leaveRoomState(reason); }
    void setUpFailed(const std::string& reason) override {
        out() << "room-failed " << reason << std::endl;
        m_owner.leaveRoomState(reason);
    }

    // roomui::VoicePanelHost: the talk panel shows as long as the owner holds it.
    void presentVoicePanel(const std::shared_ptr<roomui::VoiceController>& panel) override {
        if (m_owner.m_talk) {
            m_owner.m_talk->shown(panel);
        }
    }
    void dismissVoicePanel(const roomui::VoiceController& panel) override {
        if (m_owner.m_talk) {
            m_owner.m_talk->dismissed(panel);
        }
    }

    // kit::Navigator: there is no stack to move.
    void pop(bool /*animated*/) override {}
    void open(kit::RouteRequest /*route*/, kit::Presentation /*how*/, bool /*animated*/) override {}
    void dismissRoute(kit::RouteKey /*route*/, bool /*animated*/) override {}

    // kit::Dialogs
    void showDialog(const std::string& /*message*/, const std::string& /*title*/,
                    const std::string& /*buttonTitle*/) override {}
    void showModel(kit::ConfirmDialogRequest /*request*/,
                   std::weak_ptr<kit::DialogInterfaceDelegate> delegate) override {
        m_owner.m_services.mainLoop.post([delegate = std::move(delegate)] {
            kit::DialogController dialog;
            dialog.setDelegate(delegate);
            dialog.dismissModalAnimated(false, 0);
        });
    }
    void showToast(const std::string& /*message*/, std::int32_t /*seconds*/) override {}
    void showWaiting() override {}
    void hideWaiting() override {}
    void showActionSheet(const std::string& /*title*/, std::vector<std::string> /*buttons*/,
                         std::function<void(std::int32_t)> onChoice,
                         const std::string& /*cancelTitle*/) override {
        onChoice(-1);
    }

private:
    std::ostream& out() { return m_owner.m_services.out; }

    HeadlessRoom& m_owner;
    roomui::InterfaceManagerPort& m_ports;
    std::weak_ptr<roomui::RoomViewController> m_screen;
    bool m_loading = false;
    bool m_cancelShown = false;
};

// The chat input's view as text: nothing is drawn; the lines are typed into its controller.
class HeadlessRoom::Typing final : public roomui::ChatInputDisplay {
public:
    [[nodiscard]] kit::Size viewSize() const override { return {320, 568}; }
    [[nodiscard]] double textFieldHeight() const override { return 0; }
    void setTextFocused(bool /*focused*/) override {}
    void showText(const std::string& /*text*/, std::size_t /*cursor*/) override {}
    void setModeButton(std::string_view /*normal*/, std::string_view /*pressed*/) override {}
    void setFacePanelShown(bool /*shown*/) override {}
    [[nodiscard]] kit::Rect barFrame() const override { return {}; }
    void setBarFrame(const kit::Rect& /*frame*/) override {}
    [[nodiscard]] kit::Rect facePanelFrame() const override { return {}; }
    void setFacePanelFrame(const kit::Rect& /*frame*/) override {}
    void animate(std::string_view /*name*/, const kit::Rect& /*bar*/,
                 const std::optional<kit::Rect>& /*panel*/, double /*seconds*/) override {}
    void setViewHidden(bool /*hidden*/) override {}
    void showFacePages(const std::vector<roomui::SysfaceExController*>& /*pages*/) override {}
};

// The room screen with the window's panels and their services, from the same sets as the window's.
// The sets draw nothing here: the voice modes' sets hand over the bar shown, whose talk button is the
// way to talk, and the chat's set its input, whose controller the lines said are typed into. Heads
// are not shown: the head cache has no loader.
struct HeadlessRoom::Screen {
    Screen(HeadlessRoom& owner, client::ClientServices& client, std::shared_ptr<SpeakingTee> tee)
        : clientPorts(client, core::Config::sharedConfig()),
          ports(clientPorts, std::move(tee)),
          heads(kit::ImageCacheSetup{nullptr, client.root().caches(), {}}),
          // No loader downloads a head here: none is made opaque.
          speak(client, heads, nullptr),
          follows(owner.m_services.mainLoop),
          clientVideo(client, follows),
          video({clientVideo, client, owner.m_services.out, owner.m_offsets,
                 [weak = owner.weak_from_this()](std::uint32_t anchorUin) {
                     if (auto self = weak.lock()) {
                         self->onAnchor(anchorUin);
                     }
                 }}),
          chat(client),
          view(owner, ports),
          free({{owner.m_services.mainLoop, ports, speak, view, platform::systemWallClock()},
                {owner.m_services.mainLoop, ports, speak, view, view, random}},
               [weak = owner.weak_from_this()](const roomui::FreeModeChildren& made) {
                   barShown(weak, made.bar);
                   return roomui::ModeViews{};
               }),
          micOrder({{owner.m_services.mainLoop, ports, speak},
                    {owner.m_services.mainLoop, ports, speak, view, view, random}},
                   [this, weak = owner.weak_from_this()](const roomui::MicOrderModeChildren& made) {
                       micPanel = made.panel;
                       barShown(weak, made.bar);
                       return roomui::ModeViews{};
                   }),
          videoMode({owner.m_services.mainLoop, ports, video, view}),
          chatSet({owner.m_services.mainLoop, chat, ports},
                  {{}, [this](const std::shared_ptr<roomui::ChatInputChild>& made) {
                       input = made;
                       input->attach(typing);
                       return std::shared_ptr<const roomui::ViewMaker>();
                   }}) {}

    // A bar made again (a new speaking mode) comes without the talk panel of the one before.
    static void barShown(const std::weak_ptr<HeadlessRoom>& owner,
                         const std::shared_ptr<roomui::VoiceActionBar>& bar) {
        if (auto self = owner.lock(); self && self->m_screen) {
            self->m_screen->bar = bar;
            self->m_services.mainLoop.post([owner] {
                if (auto again = owner.lock()) {
                    again->openTalkPanel();
                }
            });
        }
    }

    ports::RoomPorts clientPorts;
    HeadlessRoomPorts ports;
    kit::UserHeadCacheManager heads;
    ports::SpeakPorts speak;
    // The panel's follows, which no screen here lists.
    hall::AnchorFollows follows;
    ports::VideoPorts clientVideo;
    HeadlessVideoPorts video;
    ports::ChatPorts chat;
    platform::SecureRandom random;
    TextView view;
    roomui::FreeModeSet free;
    roomui::MicOrderModeSet micOrder;
    roomui::VideoModeSet videoMode;
    roomui::ChatSet chatSet;
    Typing typing;
    // The chat input, typed into from the time the room screen made it.
    std::shared_ptr<roomui::ChatInputChild> input;
    std::shared_ptr<roomui::RoomViewController> controller;
    // The voice room's action bar, whose talk button opens the talk panel.
    std::weak_ptr<roomui::VoiceActionBar> bar;
    // The mic-order panel, whose button takes a place in the order or gives it up.
    std::weak_ptr<roomui::MicModeController> micPanel;
    // An anchor's own talk panel.
    std::shared_ptr<roomui::VoiceController> anchorPanel;
};

HeadlessRoom::HeadlessRoom(Services services, HeadlessRoomOptions options)
    : m_services(std::move(services)), m_options(std::move(options)) {
    m_offsets = std::make_shared<OffsetMeter>(m_services.client.roomSession().voiceSync());
    if (m_services.audio && m_services.audio->hasTalkFile()) {
        m_talk = std::make_unique<HeadlessTalk>(HeadlessTalk::Environment{
            m_services.mainLoop, m_services.out, platform::systemWallClock(),
            [audio = m_services.audio](bool play) {
                if (play) {
                    audio->startTalking();
                } else {
                    audio->stopTalking();
                }
            },
            platform::Millis{static_cast<std::int64_t>(m_services.audio->talkSeconds() * 1000)},
            m_options.spurtSeconds, m_options.anchor,
            [this] {
                if (room::VoiceManager* voice = m_services.client.roomSession().voice()) {
                    (void)voice->syncInvoke(m_services.client.manager().loginHelper().uin(), 0);
                }
            }});
    }
}

HeadlessRoom::~HeadlessRoom() {
    m_services.mainLoop.cancelTimers(this);
}

room::Room* HeadlessRoom::currentRoom() {
    return m_services.client.roomSession().room();
}

bool HeadlessRoom::start(std::uint32_t mainRoomId) {
    core::IRoomList* list = m_services.client.manager().roomList();
    if (list == nullptr) {
        return false;
    }
    m_speakers = std::make_shared<Speakers>(m_services.mainLoop, weak_from_this());
    auto tee = std::make_shared<SpeakingTee>(m_speakers);
    list->getDelegateProxy().addDelegate(std::shared_ptr<core::RoomListListener>(shared_from_this()));
    m_services.client.roomSession().addListener(
        std::shared_ptr<client::RoomSessionListener>(shared_from_this()));
    // The mic-order and video panels take no speaking notices; the lines are printed in every mode.
    m_services.client.roomSession().setVoiceDelegate(tee);
    m_mainRoomId = mainRoomId;
    m_subRoomId = m_options.subRoom.value_or(0);
    m_services.out << "joining " << m_mainRoomId << " " << m_subRoomId << std::endl;

    m_screen = std::make_unique<Screen>(*this, m_services.client, std::move(tee));
    Screen& screen = *m_screen;
    screen.controller =
        roomui::RoomViewController::create({m_services.mainLoop,
                                            screen.ports,
                                            screen.view,
                                            screen.view,
                                            screen.view,
                                            {screen.free, screen.micOrder, screen.videoMode, screen.chatSet},
                                            platform::systemWallClock(),
                                            &m_services.client.notifications()});
    screen.view.setScreen(screen.controller);
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(m_mainRoomId);
    if (m_options.subRoom) {
        bundle.op = room::OperationBundle::kJoinSubRoom;
        bundle.value_ex = static_cast<std::int32_t>(*m_options.subRoom);
    }
    screen.controller->setBundle(std::move(bundle));
    screen.controller->viewDidLoad();
    return true;
}

void HeadlessRoom::onQueryRoomInfo(const core::TransferData& info) {
    const auto roomId = info.uintValueForKey("RoomId");
    if (room::Room* room = currentRoom()) {
        m_mainRoomId = room->getMainRoomId();
        m_subRoomId = room->getSubRoomId();
    }
    // The property comes as its TLV record, not as text.
    const auto* record = info.valueForKeyAs<core::TLV>("Name");
    const auto name = record != nullptr ? record->stringValue() : std::nullopt;
    if (roomId == 0 || (roomId != m_mainRoomId && roomId != m_subRoomId)) {
        return;
    }
    if (const auto line = m_roomInfo.line(static_cast<std::uint32_t>(roomId), name)) {
        m_services.out << *line << std::endl;
    }
}

void HeadlessRoom::onRoomShown() {
    room::Room* room = currentRoom();
    if (room == nullptr || m_left) {
        return;
    }
    if (!m_shown) {
        m_shown = true;
        m_mainRoomId = room->getMainRoomId();
        m_subRoomId = room->getSubRoomId();
        room->getDelegateProxy().addDelegate(std::shared_ptr<room::RoomEventListener>(shared_from_this()));
    }
    if (m_options.say && !m_said) {
        m_said = true;
        (void)say(*m_options.say);
    }
    for (const auto& line : std::exchange(m_pendingLines, {})) {
        (void)say(line);
    }
}

bool HeadlessRoom::say(const std::string& text) {
    room::Room* room = currentRoom();
    if (!m_shown && !m_left) {
        // Typed while the room is still being joined: said once it shows.
        m_pendingLines.push_back(text);
        return true;
    }
    if (room == nullptr || !m_shown) {
        return false;
    }
    // Typed into the chat input and sent, as its return key sends.
    roomui::ChatInputController* input =
        m_screen && m_screen->input ? m_screen->input->controller() : nullptr;
    if (input == nullptr) {
        return false;
    }
    input->textChanged(text, text.size());
    return input->send();
}

bool HeadlessRoom::cancelJoin() {
    if (!m_screen || m_left || !m_screen->view.cancelShown()) {
        return false;
    }
    m_left = true;
    m_pendingLines.clear();
    m_screen->controller->click_cancel_loading();
    m_services.out << "join-cancelled" << std::endl;
    return true;
}

bool HeadlessRoom::tapMicOrder() {
    auto panel = m_screen && m_shown && !m_left ? m_screen->micPanel.lock() : nullptr;
    if (!panel) {
        return false;
    }
    panel->click_joinmic();
    return true;
}

void HeadlessRoom::onChatEvent(const room::ChatEvent& event) {
    if (event.param == nullptr) {
        return;
    }
    if (event.status == room::ChatEvent::kSent) {
        m_services.out << "chat-own " << chatElements(*event.param) << std::endl;
    } else {
        m_services.out << "chat-refused " << event.param->text.value_or("") << std::endl;
    }
}

void HeadlessRoom::onChatInRoom(std::uint32_t, const std::vector<room::ChatMessage>& lines) {
    for (const auto& line : lines) {
        const std::uint32_t uin = line.speaker ? line.speaker->uin : 0;
        m_services.out << "chat " << uin << " " << chatElements(line) << std::endl;
    }
}

bool HeadlessRoom::detachRoom() {
    if (room::Room* room = currentRoom()) {
        room->getDelegateProxy().removeDelegate(this);
    }
    const bool shown = m_shown;
    m_shown = false;
    m_left = true;
    m_pendingLines.clear();
    return shown;
}

void HeadlessRoom::leaveRoomState(const std::string& reason) {
    closeTalkPanel();
    if (detachRoom() || reason.rfind("mode", 0) == 0) {
        m_services.out << "room-left " << reason << std::endl;
    }
}

// --- Voice

void HeadlessRoom::onVoiceJoined() {
    room::Room* room = currentRoom();
    m_services.out << "voice joined " << (room != nullptr ? room->voice_host().value_or("-") : "-") << ":"
                   << (room != nullptr ? room->voice_port() : 0) << std::endl;
    m_voiceJoined = true;
    openTalkPanel();
}

void HeadlessRoom::onVoiceLeft() {
    m_services.out << "voice left" << std::endl;
    m_voiceJoined = false;
    closeTalkPanel();
}

void HeadlessRoom::onVoiceJoinFailed(room::JoinGiveUp how) {
    m_services.out << "voice join-failed " << (how == room::JoinGiveUp::Refused ? "refused" : "unanswered")
                   << std::endl;
}

void HeadlessRoom::openTalkPanel() {
    if (!m_talk || !m_voiceJoined || !m_screen || m_left || m_talk->panel()) {
        return;
    }
    room::Room* room = currentRoom();
    if (room == nullptr) {
        return;
    }
    if (!core::room_mode::isVideoRoom(room->getRoomMode())) {
        // The talk button, as a user presses it.
        if (auto bar = m_screen->bar.lock()) {
            bar->onClick(roomui::VoiceActionBar::Button::Voice);
        }
        return;
    }
    if (!m_options.anchor) {
        // A viewer's video room has no talk button.
        return;
    }
    Screen& screen = *m_screen;
    auto panel = std::make_shared<roomui::VoiceController>(roomui::VoiceController::Environment{
        m_services.mainLoop, screen.ports, screen.speak, screen.view, screen.random});
    panel->viewDidLoad();
    screen.anchorPanel = panel;
    screen.view.presentVoicePanel(panel);
    panel->viewWillAppear();
}

void HeadlessRoom::closeTalkPanel() {
    if (m_talk) {
        m_talk->close();
    }
    if (m_screen) {
        m_screen->anchorPanel.reset();
    }
}

// --- Video

void HeadlessRoom::onAnchor(std::uint32_t anchorUin) {
    m_anchorUin = anchorUin;
    if (!m_services.mainLoop.hasTimer(this, kOffsetTimer)) {
        m_services.mainLoop.startTimer(kOffsetInterval, [this] { printOffset(); }, {this, kOffsetTimer});
    }
}

void HeadlessRoom::printOffset() {
    if (const auto interval = m_offsets->take(); interval.count > 0) {
        m_services.out << "av-offset " << static_cast<long long>(interval.mean) << " " << interval.count
                       << std::endl;
    }
    const std::int64_t pictures = m_screen ? m_screen->video.takePictures() : 0;
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.1f",
                  static_cast<double>(pictures) * 1000.0 / static_cast<double>(kOffsetInterval.count()));
    m_services.out << "video fps " << fps << std::endl;
    m_services.mainLoop.startTimer(kOffsetInterval, [this] { printOffset(); }, {this, kOffsetTimer});
}

void HeadlessRoom::finish() {
    m_services.mainLoop.cancelTimers(this);
    if (const auto interval = m_offsets->take(); interval.count > 0) {
        m_services.out << "av-offset " << static_cast<long long>(interval.mean) << " " << interval.count
                       << std::endl;
    }
    closeTalkPanel();
    if (core::IRoomList* list = m_services.client.manager().roomList()) {
        list->getDelegateProxy().removeDelegate(this);
    }
    if (m_screen) {
        if (currentRoom() != nullptr && m_services.client.manager().roomList() != nullptr) {
            const bool shown = detachRoom();
            // The room screen's left item: leaves the room, closing its panels, and lets go of it.
            m_screen->controller->clickLeftButton();
            if (shown) {
                m_services.out << "room-left finished" << std::endl;
            }
        } else {
            m_screen->controller->unattach();
        }
        m_screen.reset();
    }
    m_services.client.roomSession().setVoiceDelegate(nullptr);
    m_services.client.roomSession().removeListener(this);
}

}  // namespace app
