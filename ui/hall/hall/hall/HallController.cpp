/*
 * Turns channel, account, reachability, dialog and update events into calls on the view, the
 * dialogs and the session. Once viewDidLoad has attached the hall, break-down and restore reports
 * are posted through m_liveness to the loop, where they meet the same dialog state that clicks and
 * reachability changes alter. At most one dialog is remembered, and m_asking tells whether the
 * mobile-network question is open. teardown undoes the registrations, and posted work that still
 * runs after it stops at m_tornDown.
 */
#include "hall/hall/HallController.h"

#include <algorithm>
#include <utility>

#include "core/Caches.h"
#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "hall/update/UpdateController.h"
#include "platform/Lifecycle.h"
#include "room/RoomChannel.h"

namespace hall {

namespace {
// Dialog tags are unsigned 32-bit values widened to 64 bits for the comparison, so -1 equals no
// real tag.
constexpr std::int64_t kHallAnyTag = -1;
constexpr const char* kHallKnownButton = "知道了";
constexpr const char* kHallCancelButton = "取消";
constexpr const char* kContinueButton = "继续";
constexpr const char* kKickOutButton = "确定";
}  // namespace

std::shared_ptr<HallController> HallController::create(Services services) {
    return std::shared_ptr<HallController>(new HallController(std::move(services)));
}

HallController::HallController(Services services) : m_services(std::move(services)) {}

// m_liveness is ended first because the posted lambdas capture a bare this. After a kick-out
// teardown has already run, and this second call returns at once.
HallController::~HallController() {
    m_liveness.end();
    teardown();
}

// The hall must already be held by a shared_ptr, since the update query is given weak_from_this.
// The tab index wraps: a stored 4 gives 1, and a stored -1 gives -1 + 3 = 2.
void HallController::viewDidLoad() {
    m_services.view.setBadge(m_services.session.pushHaveNew());
    // A stored index may be negative (a damaged settings file): the remainder is taken into 0..2.
    int index = ((m_services.session.lastTabIndex() % kHallTabCount) + kHallTabCount) % kHallTabCount;
    // The push switch outranks the stored tab. It is only read here, as in
    // applicationDidBecomeActive, not cleared.
    if (m_services.defaults.boolean(kPushNeedSwitchKey)) {
        index = kTabPersonal;
    }
    m_services.view.selectTab(index);
    m_first = true;
    m_dialog.reset();
    m_channelDelegates.clear();
    m_services.session.attach(*this, *this);
    // Records that a detach is owed, so that a hall whose view never loaded detaches nothing.
    m_attached = true;
    startNetworkListening();
    m_becameActive = m_services.notifications.observe(
        platform::kApplicationDidBecomeActive,
        [this](const platform::Notification&) { applicationDidBecomeActive(); });
    // A session check that failed brings the link back with a new session and no restore; it is
    // told inside the login's answer, and taken up after it as a restore is.
    m_sessionMade = m_services.notifications.observe(
        core::kSessionServicesMade,
        [this](const platform::Notification&) { m_liveness.post(m_services.loop, [this] { doRestore(); }); });
    if (m_services.updates != nullptr) {
        (void)m_services.updates->queryUpdateInfo(weak_from_this());
    }
}

// Asks again at each appearance for as long as the session has no configuration.
void HallController::viewWillAppear() {
    if (!m_services.session.hasGlobalConfig()) {
        m_services.session.queryGlobalAudioConfig(kGlobalAudioConfigVersion);
    }
}

// Runs before the view switches, so selectedTab still names the tab being left. Choosing the
// current tab again answers false and leaves its screen undisturbed.
bool HallController::shouldSelectTab(int index) {
    const int selected = m_services.view.selectedTab();
    if (index == selected) {
        return false;
    }
    // Null for a tab without a panel, such as a placeholder; there is then nobody to tell.
    if (TabSwitch* left = m_services.view.tabScreen(selected)) {
        left->hideActive();
        left->stopVoiceStatus();
    }
    return true;
}

void HallController::didSelectTab(int index) {
    if (index >= 0 && index < kHallTabCount) {
        m_services.session.setLastTabIndex(index);
    }
}

void HallController::applicationDidBecomeActive() {
    if (m_services.defaults.boolean(kPushNeedSwitchKey)) {
        m_services.view.selectTab(kTabPersonal);
    }
}

// Askers gather in one list and share one question. An asker already listed is not added twice, so
// it hears a single answer.
void HallController::askChannelSupportWWAN(core::ChannelAsker& asker) {
    // An asker that ended leaves its entry: drop those first, so that a new asker made at the same
    // address is not taken for it.
    std::erase_if(m_channelDelegates, [](const Asker& entry) { return entry.life && !entry.life->alive(); });
    const bool known = std::any_of(m_channelDelegates.begin(), m_channelDelegates.end(),
                                   [&](const Asker& entry) { return entry.asker == &asker; });
    if (!known) {
        m_channelDelegates.push_back({&asker, asker.askerLife()});
    }
    // The open question will answer this asker too, since it is in the list by now.
    if (m_asking) {
        return;
    }
    m_asking = true;
    // A break-down dialog may be showing; the question takes its place. m_dialog is emptied before
    // close, so that a callback out of close would find no remembered dialog.
    if (m_dialog) {
        auto dialog = std::exchange(m_dialog, nullptr);
        dialog->close(true);
    }
    showDialog(kTagWwanQuestion, kWwanQuestionText, kHallCancelButton, kContinueButton);
}

void HallController::channelBreakDown(int code) {
    m_liveness.post(m_services.loop, [this, code] { doBreakDown(code); });
}

void HallController::channelRestore() {
    m_liveness.post(m_services.loop, [this] { doRestore(); });
}

void HallController::channelDown(std::chrono::milliseconds retryIn) {
    // A retry after 2000 ms counts as a break-down; a retry after 0 ms posts nothing.
    if (retryIn.count() > 0) {
        m_liveness.post(m_services.loop, [this] { doBreakDown(core::kChannelNetworkLost); });
    }
}

void HallController::onKickByProxy(int /*code*/) {
    if (m_kickOutShown) {
        return;
    }
    // Not reset anywhere, so a hall shows the kick-out alert once in its life however often the
    // proxy reports it.
    m_kickOutShown = true;
    std::weak_ptr<HallController> weak = weak_from_this();
    // The alert may outlive the hall, so the callback holds it weakly and does nothing once it is
    // gone.
    m_services.alerts.showAlert("", kKickOutText, kKickOutButton, [weak] {
        if (auto hall = weak.lock()) {
            hall->onKickOutButton();
        }
    });
}

void HallController::onKickOutButton() {
    // Read once, before the calls below can change it. The steps rely on the order of the state
    // constants: above logged in, the room is left first and then the account logs out; at logged
    // in, only the logout runs.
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
    HallDisplay& view = m_services.view;
    // The hall may be released during this call, so it comes last and no member is touched after
    // it.
    view.leaveToLogin();
}

void HallController::onClick(kit::DialogController& dialog, std::int32_t button) {
    // A click on a dialog other than the remembered one closes the remembered one; a click on the
    // remembered one only forgets it, without calling close.
    if (m_dialog && m_dialog.get() != &dialog) {
        closeRemembered();
    } else if (m_dialog) {
        m_dialog.reset();
    }
    switch (dialog.tag()) {
        case kTagBreakDown:
            // Posted, so the reconnect starts after this click has been handled; tryConnect checks
            // again for a teardown in between.
            m_liveness.post(m_services.loop, [this] { tryConnect(); });
            break;
        case kTagWwanQuestion:
            // Button 0 allows mobile data; any other button counts as a refusal.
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

void HallController::notifyDenied() {
    // The list is taken before anyone hears the answer: an asker that asks again from its callback
    // starts a new question.
    auto askers = std::exchange(m_channelDelegates, {});
    m_asking = false;
    // Set before the callbacks, so that an asker reading the answer from its callback finds the
    // new one.
    m_services.wwanAnswer.set(room::WwanAnswer::kRefused);
    for (const Asker& entry : askers) {
        // An asker with a life token is called through it. One without is called by its bare
        // pointer, so it must still exist when the answer comes.
        if (entry.life) {
            (void)entry.life->run([&] { entry.asker->onDenied(); });
        } else {
            entry.asker->onDenied();
        }
    }
}

// Follows the order of notifyDenied: list taken, question ended, answer stored, askers told.
void HallController::notifyRestore() {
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

void HallController::startNetworkListening() {
    // Keeps to one subscription, so that a change is not handled twice.
    if (m_reachWatch) {
        return;
    }
    // The reported status is ignored, because reachabilityChanged asks for the status of the
    // watched host itself.
    m_reachWatch = m_services.hostReach.reachability.subscribe(
        m_services.loop, [this](platform::NetworkStatus /*status*/) { reachabilityChanged(); });
}

void HallController::stopNetworkListening() {
    m_reachWatch.reset();
}

void HallController::reachabilityChanged() {
    // The first report after viewDidLoad only clears the flag; reconnecting starts with the
    // second.
    if (m_first) {
        m_first = false;
        return;
    }
    const int status = m_services.hostReach.status();
    if (status == 0) {
        return;
    }
    // On WiFi the question has lost its point. It closes without an answer: the askers are not
    // called and stay listed.
    if (status == static_cast<int>(platform::NetworkStatus::WiFi)) {
        closeAlertByTag(kTagWwanQuestion);
    }
    doReconnectProxy(status);
}

void HallController::doReconnectProxy(int status) {
    m_services.session.onNetworkChanged(status);
}

void HallController::tryConnect() {
    if (m_tornDown) {
        return;
    }
    // With status 0 nothing is tried, and the click on the break-down dialog has no further
    // effect.
    const int status = m_services.hostReach.status();
    if (status != 0) {
        doReconnectProxy(status);
    }
}

void HallController::closeAlertByTag(std::int64_t tag) {
    if (!m_dialog) {
        return;
    }
    if (tag == kHallAnyTag || tag == static_cast<std::int64_t>(m_dialog->tag())) {
        closeRemembered();
    }
}

// Needs a remembered dialog, which each caller checks first, as the pointer is used without a
// test.
void HallController::closeRemembered() {
    auto dialog = std::exchange(m_dialog, nullptr);
    // A question closed unanswered ends: its askers wait for the next one, which shows again.
    if (dialog->tag() == kTagWwanQuestion) {
        m_asking = false;
    }
    dialog->close(false);
}

void HallController::doBreakDown(int /*cause*/) {
    if (m_tornDown) {
        return;
    }
    // One dialog an outage: each retry that fails again reports a break-down, and a dialog that
    // came back after the user closed it every few seconds would hold the window until the link is.
    if (m_outageShown) {
        return;
    }
    // This closes an open mobile-network question as well, which clears m_asking but keeps its
    // askers.
    closeAlertByTag(kHallAnyTag);
    showDialog(kTagBreakDown, kBreakDownText, kHallKnownButton, std::nullopt);
    m_outageShown = true;
}

void HallController::doRestore() {
    if (m_tornDown) {
        return;
    }
    // Cleared even when no dialog is open, so that the next outage shows its dialog again.
    m_outageShown = false;
    // The mobile-network question stays, since the link coming back does not answer it.
    if (m_dialog && m_dialog->tag() != kTagWwanQuestion) {
        closeRemembered();
    }
}

// Overwrites m_dialog without closing it, so callers first close the one they remember. The dialog
// gets the hall as a weak delegate.
void HallController::showDialog(std::uint32_t tag, const char* message, std::optional<std::string> cancel,
                                std::optional<std::string> confirm) {
    kit::ConfirmDialogRequest request;
    request.message = message;
    request.iconName = std::string(kit::kDefaultDialogIcon);
    request.cancelTitle = std::move(cancel);
    request.confirmTitle = std::move(confirm);
    request.tag = tag;
    m_dialog = m_services.dialogs.presentModel(std::move(request), weak_from_this());
}

void HallController::onUpdateResult(int result, const std::optional<std::string>& /*errorMsg*/) {
    UpdateManager* updates = m_services.updates;
    // The answer can arrive after the kick-out's teardown; no prompt is shown then.
    if (result != kUpdateResultOk || updates == nullptr || m_tornDown) {
        return;
    }
    if (updates->updateStatus() == 0) {
        return;
    }
    // Only strategies 0 and 1 have a prompt. They differ on cancel: 0 just closes it, 1 ends the
    // process.
    if (updates->updateStrategy() != 0 && updates->updateStrategy() != 1) {
        return;
    }
    m_updateController = std::make_shared<UpdateController>();
    m_updateController->setDelegate(weak_from_this());
    m_updateController->setMessageContent(updates->updateDecription().value_or(""));
    m_services.view.showUpdatePrompt(m_updateController);
}

void HallController::onClickOk(UpdateController& /*prompt*/) {
    m_services.view.removeUpdatePrompt();
    m_updateController.reset();
    if (m_services.updates != nullptr) {
        (void)m_services.app.openUrl(m_services.updates->updateUrl().value_or(""));
    }
}

void HallController::onClickCancel(UpdateController& /*prompt*/) {
    m_services.view.removeUpdatePrompt();
    m_updateController.reset();
    if (m_services.updates != nullptr && m_services.updates->updateStrategy() == 1) {
        m_services.app.terminate(0);
    }
}

void HallController::teardown() {
    if (m_tornDown) {
        return;
    }
    // Set before the steps below, so that a call back into teardown returns at once.
    m_tornDown = true;
    m_becameActive.reset();
    m_sessionMade.reset();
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
