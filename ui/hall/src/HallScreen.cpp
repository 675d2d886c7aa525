/*
 * Runs the tabbed hall: it picks the opening tab, keeps one remembered dialog for a lost channel
 * or the WWAN question, reconnects when the network changes, and handles kick-off and update
 * prompts. viewDidLoad attaches the hall to the session and starts its watches; teardown undoes
 * this once, from the kick-out button or the destructor. Channel events are posted to the loop, so
 * their handlers check m_tornDown before touching the screen. Dialog answers come back through
 * onClick, which goes on to the waiting askers or a new connection attempt.
 */
#include "hall/HallScreen.h"

#include <algorithm>
#include <utility>

#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "platform/Lifecycle.h"
#include "room/RoomChannel.h"

namespace hall {

namespace {
// Dialog tags are unsigned 32-bit values, so -1 held in 64 bits equals none of them and can serve
// as the wildcard in closeAlertByTag.
constexpr std::int64_t kHallAnyTag = -1;
constexpr const char* kHallKnownButton = "知道了";
constexpr const char* kHallCancelButton = "取消";
constexpr const char* kContinueButton = "继续";
constexpr const char* kKickOutButton = "确定";
}  // namespace

// The hall hands weak_from_this to dialogs, alerts and the update query, which works only while a
// shared_ptr owns it; viewDidLoad must therefore run after this returns.
std::shared_ptr<HallViewController> HallViewController::create(Services services) {
    return std::shared_ptr<HallViewController>(new HallViewController(std::move(services)));
}

HallViewController::HallViewController(Services services) : m_services(std::move(services)) {}

// Liveness ends first, so that work already posted with this hall's pointer does not run once the
// teardown has begun.
HallViewController::~HallViewController() {
    m_liveness.end();
    teardown();
}

void HallViewController::viewDidLoad() {
    m_services.view.setBadge(m_services.session.pushHaveNew());
    // A stored index may be negative (a damaged settings file): the remainder is taken into 0..2.
    int index = ((m_services.session.lastTabIndex() % kHallTabCount) + kHallTabCount) % kHallTabCount;
    if (m_services.defaults.boolean(kPushNeedSwitchKey)) {
        index = kTabPersonal;
    }
    m_services.view.selectTab(index);
    // Set before the listening starts, because reachabilityChanged uses it to swallow the first
    // report.
    m_first = true;
    m_dialog.reset();
    m_channelDelegates.clear();
    m_services.session.attach(*this, *this);
    m_attached = true;
    startNetworkListening();
    m_becameActive = m_services.notifications.observe(
        platform::kApplicationDidBecomeActive,
        [this](const platform::Notification&) { applicationDidBecomeActive(); });
    if (m_services.updates != nullptr) {
        (void)m_services.updates->queryUpdateInfo(weak_from_this());
    }
}

void HallViewController::viewWillAppear() {
    if (!m_services.session.hasGlobalConfig()) {
        m_services.session.queryGlobalAudioConfig(kGlobalAudioConfigVersion);
    }
}

// Refuses the tab already shown, so tapping it again does not stop its own voice playback.
bool HallViewController::shouldSelectTab(int index) {
    const int selected = m_services.view.selectedTab();
    if (index == selected) {
        return false;
    }
    if (TabSwitch* left = m_services.view.tabScreen(selected)) {
        left->hideActive();
        left->stopVoiceStatus();
    }
    return true;
}

void HallViewController::didSelectTab(int index) {
    if (index >= 0 && index < kHallTabCount) {
        m_services.session.setLastTabIndex(index);
    }
}

// The flag is read, not cleared, so each activation returns to the personal tab for as long as it
// is set.
void HallViewController::applicationDidBecomeActive() {
    if (m_services.defaults.boolean(kPushNeedSwitchKey)) {
        m_services.view.selectTab(kTabPersonal);
    }
}

// Askers share one question: if A asks and B asks before the answer, B only joins the list, one
// dialog is shown, and the answer goes to both.
void HallViewController::askChannelSupportWWAN(core::ChannelAsker& asker) {
    // An asker that ended leaves its entry: drop those first, so that a new asker made at the same
    // address is not taken for it.
    std::erase_if(m_channelDelegates, [](const Asker& entry) { return entry.life && !entry.life->alive(); });
    const bool known = std::any_of(m_channelDelegates.begin(), m_channelDelegates.end(),
                                   [&](const Asker& entry) { return entry.asker == &asker; });
    if (!known) {
        m_channelDelegates.push_back({&asker, asker.askerLife()});
    }
    if (m_asking) {
        return;
    }
    m_asking = true;
    // Only one dialog is remembered, so an open break-down notice gives way to the question.
    // m_dialog is emptied before close, so a call back into the hall would find nothing
    // remembered.
    if (m_dialog) {
        auto dialog = std::exchange(m_dialog, nullptr);
        dialog->close(true);
    }
    showDialog(kTagWwanQuestion, kWwanQuestionText, kHallCancelButton, kContinueButton);
}

void HallViewController::channelBreakDown(int code) {
    m_liveness.post(m_services.loop, [this, code] { doBreakDown(code); });
}

void HallViewController::channelRestore() {
    m_liveness.post(m_services.loop, [this] { doRestore(); });
}

// A repeated kick finds the flag set and adds no second alert. The alert holds the hall weakly, so
// a press after the hall is gone does nothing.
void HallViewController::onKickByProxy(int /*code*/) {
    if (m_kickOutShown) {
        return;
    }
    m_kickOutShown = true;
    std::weak_ptr<HallViewController> weak = weak_from_this();
    m_services.alerts.showAlert("", kKickOutText, kKickOutButton, [weak] {
        if (auto hall = weak.lock()) {
            hall->onKickOutButton();
        }
    });
}

void HallViewController::onKickOutButton() {
    // Read once, before the calls below can change it: a state above kSessionLoggedIn passes both
    // tests, so the room is left first and the logout follows.
    const int state = m_services.session.sessionState();
    if (state > core::kSessionLoggedIn) {
        m_services.session.exitMainRoom();
    }
    if (state > core::kSessionLoggedOut) {
        m_services.session.logout();
    }
    m_services.session.resetQuickHistory();
    // Unregistered before the stack goes, so that nothing reaches this hall while it waits to be
    // released.
    teardown();
    HallView& view = m_services.view;
    view.leaveToLogin();
}

// The caller must keep the dialog alive for the whole call: resetting m_dialog may drop the hall's
// reference, and the tag is read after that.
void HallViewController::onClick(kit::DialogController& dialog, std::int32_t button) {
    if (m_dialog && m_dialog.get() != &dialog) {
        closeRemembered();
    } else if (m_dialog) {
        m_dialog.reset();
    }
    switch (dialog.tag()) {
        // Any button counts as acknowledgement; the attempt is posted, so it starts after this
        // click has been handled.
        case kTagBreakDown:
            m_liveness.post(m_services.loop, [this] { tryConnect(); });
            break;
        case kTagWwanQuestion:
            if (button == 0) {
                notifyRestore();
            } else {
                notifyDenied();
            }
            break;
        default:
            break;
    }
}

void HallViewController::notifyDenied() {
    // The list is taken before anyone hears the answer: an asker that asks again from its callback
    // starts a new question.
    auto askers = std::exchange(m_channelDelegates, {});
    // Lowered before the callbacks, otherwise an asker that asks again would join a question
    // already answered and get no dialog.
    m_asking = false;
    m_services.wwanAnswer.set(room::WwanAnswer::kRefused);
    for (const Asker& entry : askers) {
        // An asker with a life is called through it and skipped once it has ended; one without
        // must outlive its entry in the list.
        if (entry.life) {
            (void)entry.life->run([&] { entry.asker->onDenied(); });
        } else {
            entry.asker->onDenied();
        }
    }
}

void HallViewController::notifyRestore() {
    auto askers = std::exchange(m_channelDelegates, {});
    m_asking = false;
    m_services.wwanAnswer.set(room::WwanAnswer::kAllowed);
    for (const Asker& entry : askers) {
        if (entry.life) {
            (void)entry.life->run([&] { entry.asker->onContinue(); });
        } else {
            entry.asker->onContinue();
        }
    }
}

void HallViewController::startNetworkListening() {
    if (m_reachWatch) {
        return;
    }
    m_reachWatch = m_services.hostReach.reachability.subscribe(
        m_services.loop, [this](platform::NetworkStatus /*status*/) { reachabilityChanged(); });
}

void HallViewController::stopNetworkListening() {
    m_reachWatch.reset();
}

// Acts from the second report on. WiFi withdraws the WWAN question without an answer before the
// session is told of the new status; status 0 changes nothing.
void HallViewController::reachabilityChanged() {
    if (m_first) {
        m_first = false;
        return;
    }
    const int status = m_services.hostReach.status();
    if (status == 0) {
        return;
    }
    if (status == static_cast<int>(platform::NetworkStatus::WiFi)) {
        closeAlertByTag(kTagWwanQuestion);
    }
    doReconnectProxy(status);
}

void HallViewController::doReconnectProxy(int status) {
    m_services.session.onNetworkChanged(status);
}

void HallViewController::tryConnect() {
    if (m_tornDown) {
        return;
    }
    const int status = m_services.hostReach.status();
    if (status != 0) {
        doReconnectProxy(status);
    }
}

void HallViewController::closeAlertByTag(std::int64_t tag) {
    if (!m_dialog) {
        return;
    }
    if (tag == kHallAnyTag || tag == static_cast<std::int64_t>(m_dialog->tag())) {
        closeRemembered();
    }
}

// Needs m_dialog to be set; the callers test it first.
void HallViewController::closeRemembered() {
    auto dialog = std::exchange(m_dialog, nullptr);
    // A question closed unanswered ends: its askers wait for the next one, which shows again.
    if (dialog->tag() == kTagWwanQuestion) {
        m_asking = false;
    }
    dialog->close(false);
}

void HallViewController::doBreakDown(int /*cause*/) {
    if (m_tornDown) {
        return;
    }
    if (m_dialog && m_dialog->tag() == kTagBreakDown) {
        return;
    }
    closeAlertByTag(kHallAnyTag);
    showDialog(kTagBreakDown, kBreakDownText, kHallKnownButton, std::nullopt);
}

void HallViewController::doRestore() {
    if (m_tornDown) {
        return;
    }
    // A restored channel makes the break-down notice pointless, but the WWAN question still needs
    // its answer.
    if (m_dialog && m_dialog->tag() != kTagWwanQuestion) {
        closeRemembered();
    }
}

void HallViewController::showDialog(std::uint32_t tag, const char* message, std::optional<std::string> cancel,
                                    std::optional<std::string> confirm) {
    kit::ConfirmDialogRequest request;
    request.message = message;
    request.iconName = std::string(kit::kDefaultDialogIcon);
    request.cancelTitle = std::move(cancel);
    request.confirmTitle = std::move(confirm);
    request.tag = tag;
    m_dialog = m_services.dialogs.presentModel(std::move(request), weak_from_this());
}

void HallViewController::onUpdateResult(int result, const std::optional<std::string>& /*errorMsg*/) {
    UpdateManager* updates = m_services.updates;
    if (result != kUpdateResultOk || updates == nullptr || m_tornDown) {
        return;
    }
    if (updates->updateStatus() == 0) {
        return;
    }
    // Only strategies 0 and 1 lead to a prompt; onClickCancel treats 1 as an update that cannot be
    // declined and ends the application.
    if (updates->updateStrategy() != 0 && updates->updateStrategy() != 1) {
        return;
    }
    m_updateController = std::make_shared<UpdateController>();
    m_updateController->setDelegate(weak_from_this());
    m_updateController->setMessageContent(updates->updateDecription().value_or(""));
    m_services.view.showUpdatePrompt(m_updateController);
}

void HallViewController::onClickOk(UpdateController& /*prompt*/) {
    m_services.view.removeUpdatePrompt();
    m_updateController.reset();
    if (m_services.updates != nullptr) {
        (void)m_services.app.openUrl(m_services.updates->updateUrl().value_or(""));
    }
}

void HallViewController::onClickCancel(UpdateController& /*prompt*/) {
    m_services.view.removeUpdatePrompt();
    m_updateController.reset();
    if (m_services.updates != nullptr && m_services.updates->updateStrategy() == 1) {
        m_services.app.terminate(0);
    }
}

void HallViewController::teardown() {
    if (m_tornDown) {
        return;
    }
    // Raised first, so that a second call, even one made from within detach or close, returns at
    // once.
    m_tornDown = true;
    m_becameActive.reset();
    if (m_attached) {
        m_services.session.detach(*this, *this);
        m_attached = false;
    }
    stopNetworkListening();
    m_channelDelegates.clear();
    m_asking = false;
    if (m_dialog) {
        auto dialog = std::exchange(m_dialog, nullptr);
        dialog->close(false);
    }
    m_updateController.reset();
}

}  // namespace hall
