/*
 * Turns the room's mic replies and broadcasts into the state the panel draws and the messages its
 * action bar gets. Entry 0 of m_micOrders is the holder and the others wait in order; a handler
 * edits that vector, then calls refreshMicOrderList, which rebuilds the holder's texts, the rows
 * and the count. Heads and profiles are fetched aside, and their callbacks end in the same
 * refresh. m_curMicLeftTime is shared too: handlers set it, a one-second timer lowers it, and the
 * refresh prints it when the holder changes, so the order of the two steps matters.
 */
#include "roomui/micorder/MicModeController.h"

#include <algorithm>

namespace roomui {

namespace {

// Brings an entry's uin to the type of ownUin and of the keys in m_heads and m_profilesAsked, so
// that comparisons and lookups use one form.
std::uint32_t uinOf(const room::MicUserInfo& entry) {
    return static_cast<std::uint32_t>(entry.uin);
}

std::string seconds(std::int32_t value) {
    return std::to_string(value) + "s";
}

}  // namespace

// m_env copies a struct of references, so the loop and both services must outlive the controller;
// the destructor still uses the loop.
MicModeController::MicModeController(Environment environment)
    : RoomModeController(environment.loop, environment.services), m_env(environment) {}

// The join button's timer is registered under this pointer and its callback writes to the object,
// so it must be gone before the object is.
MicModeController::~MicModeController() {
    m_env.loop.cancelTimers(this);
}

// shared_from_this needs an existing owner: the controller has to be held by a shared_ptr, and
// this must not be called from the constructor or destructor.
std::shared_ptr<MicModeController> MicModeController::self() {
    return std::static_pointer_cast<MicModeController>(shared_from_this());
}

std::uint32_t MicModeController::ownUin() const {
    return m_env.speak.profiles().ownUser().uin;
}

// The length of one turn in seconds, from which a new holder's countdown starts. Without a speak
// room it is 0, and a countdown from 0 ends at its first tick.
std::int32_t MicModeController::roomMicTime() const {
    auto* room = m_env.speak.speakRoom();
    return room != nullptr ? room->micTime() : 0;
}

// An absent uin gives find_if's end, so the difference is the queue's length. Callers must test
// the result against size() before they index with it.
std::size_t MicModeController::indexOf(std::uint32_t uin) const {
    const auto found = std::find_if(m_micOrders.begin(), m_micOrders.end(),
                                    [uin](const room::MicUserInfo& entry) { return uinOf(entry) == uin; });
    return static_cast<std::size_t>(found - m_micOrders.begin());
}

void MicModeController::viewDidLoad() {
    RoomModeController::viewDidLoad();
    m_micOrders.clear();
    m_micliststatus = kCollapsed;
    m_micArea = kAreaCollapsed;
    m_isBan = false;
    m_isInMic = false;
    if (auto* room = m_env.speak.speakRoom()) {
        onPullMyRoomNum(room->roomNum());
        room->pullMicOrderState({kMicControlState, kMicBanState});
        room->pullMicOrderList(0);
    }
    // Runs without a room too, so that the name, the count and the background have their
    // empty-queue values from the start.
    refreshMicOrderList();
}

void MicModeController::viewWillAppear(bool animated) {
    RoomModeController::viewWillAppear(animated);
    if (auto* room = m_env.speak.speakRoom()) {
        room->setSessionDelegate(self());
    }
}

// Takes the room's delegate slots and the profile listener. Each registration here has its
// counterpart in onClosedView, so one added here must be undone there as well.
void MicModeController::onShowView() {
    auto me = self();
    m_curMicLeftTime = roomMicTime();
    if (auto* room = m_env.speak.speakRoom()) {
        room->setSessionDelegate(me);
        room->setMicDelegate(me);
        room->addMicServiceDelegate(me);
    }
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate(me);
    }
    m_env.speak.profiles().addListener(me);
}

void MicModeController::onClosedView() {
    m_env.loop.cancelTimers(this);
    endMicTimer();
    if (auto* room = m_env.speak.speakRoom()) {
        room->removeMicServiceDelegate(this);
        room->setSessionDelegate({});
        room->setMicDelegate({});
    }
    if (auto* room = m_env.services.room()) {
        room->setMemberDelegate({});
    }
    m_env.speak.profiles().removeListener(this);
}

// Closes a list that was left open. click_miclist toggles, so without the test a closed list would
// open instead.
void MicModeController::onViewAppear() {
    if (m_micliststatus == kExpanded) {
        click_miclist();
    }
}

// Being in the queue is tested before the ban, so a banned user who is still queued can leave;
// banned and not queued, the tap sends nothing. m_isInMic is not changed here: it follows the
// room's answers and broadcasts.
void MicModeController::click_joinmic() {
    if (auto* dva = m_env.services.dva()) {
        dva->trackCustomKeyValueEvent("麦序模式点击排麦", std::nullopt);
    }
    auto* room = m_env.speak.speakRoom();
    if (room == nullptr) {
        return;
    }
    if (m_isInMic) {
        room->exitMicOrderList();
    } else if (!m_isBan) {
        room->joinMicOrderList();
    }
}

void MicModeController::click_miclist() {
    const bool expand = m_micliststatus == kCollapsed;
    m_micliststatus = expand ? kExpanded : kCollapsed;
    m_micArea = expand ? kAreaExpanded : kAreaCollapsed;
    changed();
}

// The cases stand in the same order as in click_joinmic, so the title names what a tap will do: a
// queued user sees the leave title even while banned. The enabled flag belongs to onJoinMic and
// its timer and is not touched.
void MicModeController::refreshMicButton() {
    if (m_isInMic) {
        m_joinmic.title = "下   麦";
        m_joinmic.normalImage = "mic_op_normal";
        m_joinmic.pressedImage = "mic_op_pressed";
    } else if (m_isBan) {
        m_joinmic.title = "禁   麦";
        m_joinmic.normalImage = "mic_ban_normal";
        m_joinmic.pressedImage = "mic_ban_normal";
    } else {
        m_joinmic.title = "排   麦";
        m_joinmic.normalImage = "mic_op_normal";
        m_joinmic.pressedImage = "mic_op_pressed";
    }
    changed();
}

// Rebuilds what is derived from m_micOrders, and so must follow a change to it. It can run any
// number of times: the holder's reset below happens only when the front uin differs from
// m_firstUin.
void MicModeController::refreshMicOrderList() {
    // A user who leaves the queue comes back as a new entry without his head key: he is asked for
    // again, and his head is taken from the cache again.
    const auto leftTheQueue = [this](std::uint32_t uin) { return indexOf(uin) == m_micOrders.size(); };
    std::erase_if(m_profilesAsked, leftTheQueue);
    std::erase_if(m_heads, [&](const auto& head) { return leftTheQueue(head.first); });
    if (m_micOrders.empty()) {
        m_firstUin = 0;
        m_micTimeAndCountShown = false;
        m_firstMicName = "当前无人排麦";
        m_headlogo = {"mic_mode_bkg", {}};
    } else {
        m_micTimeAndCountShown = true;
        auto& holder = m_micOrders.front();
        m_firstMicName = holder.username.value_or("");
        // A new holder starts with no hearts and has the present m_curMicLeftTime printed, so a
        // caller that gives him a fresh turn sets the time before the refresh. An empty queue sets
        // m_firstUin to 0, so the next holder counts as new even if he is the same user.
        if (uinOf(holder) != m_firstUin) {
            m_firstUin = uinOf(holder);
            m_heartNum = "0";
            showMicTime();
            tellBar([uin = m_firstUin](MicStatusDelegate& bar) { bar.onCurrentMicChanged(uin); });
        }
        refreshMicHead(m_micOrders.front(), m_headlogo);
    }
    m_cells.clear();
    // The holder has no row. Row 0 is entry 1 and is labelled "2.", so the number is the place in
    // the whole queue and not the row in the table.
    for (std::size_t i = 1; i < m_micOrders.size(); ++i) {
        MicCell cell;
        const auto& name = m_micOrders[i].username;
        cell.micname = std::to_string(i + 1) + "." + (name && !name->empty() ? *name : std::string("无名氏"));
        cell.michead.name = "default_head_boy";
        refreshMicHead(m_micOrders[i], cell.michead);
        m_cells.push_back(std::move(cell));
    }
    m_micCount = "当前" + std::to_string(m_micOrders.size()) + "人排麦";
    changed();
}

// Works in stages: without a head key it asks for the profile and leaves the view as it is; with a
// key but a zero stamp it shows the default picture for the user's sex; otherwise it takes the
// head from m_heads or asks the loader. Later answers return here through refreshMicOrderList.
void MicModeController::refreshMicHead(room::MicUserInfo& entry, HeadImage& view) {
    const std::uint32_t uin = uinOf(entry);
    if (!entry.headlogo || entry.headlogo->empty()) {
        if (m_profilesAsked.insert(uin).second) {
            m_env.speak.profiles().batchQueryOtherUserInfo({uin});
        }
        return;
    }
    if (entry.timestamp == 0) {
        view = {entry.sex == 2 ? "default_head_girl" : "default_head_boy", {}};
        return;
    }
    if (auto known = m_heads.find(uin); known != m_heads.end() && known->second) {
        view.picture = known->second;
        return;
    }
    // The uin travels as the tag, because the entry may have moved or left the queue when the
    // callback comes. An image returned at once is kept in m_heads, so the next refresh does not
    // ask the loader again.
    auto image = m_env.speak.heads().loadImage(*entry.headlogo, entry.timestamp, true, self(), uin);
    if (image) {
        m_heads[uin] = image;
        view.picture = std::move(image);
    }
}

// The pointer form of any_cast gives null for a tag of another type, and such a call is dropped.
// The stamp is recorded only while the user is still queued with a head key; if he has left, the
// refresh at the end drops his picture from m_heads.
void MicModeController::onImageLoaded(const kit::PictureHandle& image, const std::any& tag) {
    const auto* uin = std::any_cast<std::uint32_t>(&tag);
    if (uin == nullptr || !image) {
        return;
    }
    const auto index = indexOf(*uin);
    kit::PictureHandle shown = image;
    if (index < m_micOrders.size() && m_micOrders[index].headlogo) {
        const auto& entry = m_micOrders[index];
        // The panel shows downloaded heads without their alpha, and keeps the file so. A head that
        // does not read so (not a PNG, which has no alpha to drop) is shown as it came.
        if (auto opaque = m_env.speak.heads().opaqueHead(*entry.headlogo)) {
            shown = std::move(opaque);
        }
        m_env.speak.heads().addValue(std::to_string(static_cast<std::int32_t>(entry.timestamp)),
                                     *entry.headlogo);
    }
    m_heads[*uin] = std::move(shown);
    refreshMicOrderList();
}

void MicModeController::onCachedImage(const kit::PictureHandle& image, const std::any& tag) {
    const auto* uin = std::any_cast<std::uint32_t>(&tag);
    if (uin == nullptr || !image) {
        return;
    }
    m_heads[*uin] = image;
    refreshMicOrderList();
}

// Matches answers by uin, since the queue may have changed since the question; users no longer in
// it are skipped. The refresh then finds the new head keys and loads the pictures.
void MicModeController::onBatchOtherInfoResult(const std::vector<core::UserInfo>& users) {
    for (const auto& user : users) {
        const auto index = indexOf(user.uin);
        if (index < m_micOrders.size()) {
            m_micOrders[index].timestamp = user.headtimestamp;
            m_micOrders[index].headlogo = user.headlogo;
        }
    }
    refreshMicOrderList();
}

void MicModeController::onRoomUserInfoChange(std::int32_t type, std::uint32_t uin, std::int64_t value) {
    if (type != kHeadStampChange) {
        return;
    }
    const auto index = indexOf(uin);
    if (index < m_micOrders.size()) {
        m_micOrders[index].timestamp = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        // The old picture has to go: refreshMicHead prefers m_heads to the loader and would go on
        // showing it despite the new stamp.
        m_heads.erase(uin);
    }
    refreshMicOrderList();
}

void MicModeController::showMicTime() {
    m_micTime = seconds(m_curMicLeftTime);
}

// Assigning m_timer destroys the countdown before it, so a second call restarts the second and two
// timers never lower the count together. Under control nothing is started.
void MicModeController::startMicTimer() {
    if (m_isControl) {
        return;
    }
    m_timer =
        std::make_unique<platform::RepeatingTimer>(m_env.loop, kSecond, [this] { onProcessMicTimer(); });
    m_timer->start();
}

// From 2 the first tick shows "1s"; the next reaches 0, ends the timer and shows "0s". The test is
// for more than 0, so a count that started at 0 and drops to -1 ends the same way.
void MicModeController::onProcessMicTimer() {
    --m_curMicLeftTime;
    if (m_curMicLeftTime > 0) {
        showMicTime();
    } else {
        endMicTimer();
        m_micTime = "0s";
    }
    changed();
}

void MicModeController::endMicTimer() {
    m_timer.reset();
}

// m_isControl is set first because startMicTimer returns early on it. m_curMicLeftTime is kept
// while the timer is stopped, so the countdown goes on from the same second when control ends. The
// bar gets the opposite flag: true means free.
void MicModeController::onMicControl(bool underControl) {
    m_isControl = underControl;
    if (underControl) {
        endMicTimer();
    } else {
        startMicTimer();
    }
    tellBar([free = !underControl](MicStatusDelegate& bar) { bar.onMicInCharge(free); });
    changed();
}

// Sends nothing unless m_isInMic is set and the user's uin is in the list as well, since the flag
// and the queue are updated by different messages.
void MicModeController::calcMicTime() {
    if (!m_isInMic || m_micOrders.empty()) {
        return;
    }
    const auto index = indexOf(ownUin());
    if (index >= m_micOrders.size()) {
        return;
    }
    tellBar([position = static_cast<std::int32_t>(index), left = m_curMicLeftTime](MicStatusDelegate& bar) {
        bar.onTimeChanged(position, 0, left);
    });
}

void MicModeController::onQueryMicOrderList(std::int32_t result, std::uint32_t leftTime,
                                            std::int32_t /*pageCount*/, std::int32_t /*currentPage*/,
                                            const std::vector<room::MicUserInfo>* list,
                                            std::uint32_t heartCount) {
    if (result != 0) {
        return;
    }
    // A successful reply replaces the whole copy; a null list counts as an empty queue.
    m_micOrders = list != nullptr ? *list : std::vector<room::MicUserInfo>{};
    refreshMicOrderList();
    const auto own = indexOf(ownUin());
    if (own < m_micOrders.size()) {
        m_isInMic = true;
        refreshMicButton();
        if (own == 0) {
            tellBar([leftTime](MicStatusDelegate& bar) {
                bar.onTimeChanged(0, 0, static_cast<std::int32_t>(leftTime));
            });
        }
    }
    // Written after refreshMicOrderList, which sets the hearts to "0" when the reply brings a new
    // holder and would wipe out this count.
    m_heartNum = std::to_string(static_cast<std::int32_t>(heartCount));
    m_curMicLeftTime = static_cast<std::int32_t>(leftTime);
    showMicTime();
    startMicTimer();
    changed();
}

void MicModeController::onBroadcastFrontMicList(std::uint32_t leftTime,
                                                const std::vector<room::MicUserInfo>& list,
                                                std::uint32_t heartCount) {
    if (list.empty()) {
        m_micOrders.clear();
        refreshMicOrderList();
        return;
    }
    m_heartNum = std::to_string(static_cast<std::int32_t>(heartCount));
    m_curMicLeftTime = static_cast<std::int32_t>(leftTime);
    showMicTime();
    startMicTimer();
    // With either list under 20 entries the front list is taken as the whole queue. Otherwise they
    // are merged: an old queue of 25 and a front list of 20 that holds 19 of them and one new user
    // give 20 + 6 = 26 entries.
    if (list.size() < kFrontListLength || m_micOrders.size() < kFrontListLength) {
        m_micOrders = list;
    } else {
        // The front list is the head of the queue as the server has it now; the rest of the old
        // queue follows in its order, less the users the front list already holds.
        std::vector<room::MicUserInfo> merged = list;
        for (const auto& entry : m_micOrders) {
            const bool inFront = std::any_of(list.begin(), list.end(), [&](const room::MicUserInfo& front) {
                return front.uin == entry.uin;
            });
            if (!inFront) {
                merged.push_back(entry);
            }
        }
        m_micOrders = std::move(merged);
    }
    refreshMicOrderList();
}

void MicModeController::onJoinMic(std::int32_t result, std::int32_t /*order*/) {
    if (result != 0) {
        return;
    }
    m_isInMic = true;
    m_joinmic.enabled = false;
    // A join that succeeds during the pause starts the ten seconds anew; without the cancel, the
    // earlier timer would enable the button too soon.
    m_env.loop.cancelTimers(this, kJoinButtonTimer);
    m_env.loop.startTimer(kJoinButtonPause,
                          [this] {
                              m_joinmic.enabled = true;
                              changed();
                          },
                          {this, std::string(kJoinButtonTimer)});
    refreshMicButton();
}

void MicModeController::onExitMic(std::int32_t result) {
    if (result != 0) {
        return;
    }
    m_isInMic = false;
    refreshMicButton();
}

// Sorts out repeats before anything is counted: a new uin is appended, one already waiting is
// ignored, and one already at the front matters only if it is the user himself, whose turn then
// starts afresh. A user who joins an empty queue becomes the holder and his countdown starts at
// once.
void MicModeController::onBrocastJoinMic(const room::MicUserInfo& entry) {
    const std::uint32_t uin = uinOf(entry);
    const bool own = uin == ownUin();
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < m_micOrders.size(); ++i) {
        if (uinOf(m_micOrders[i]) == uin) {
            found = i;
        }
    }
    if (!found) {
        m_micOrders.push_back(entry);
    } else if (*found > 0) {
        return;
    } else {
        if (!own) {
            return;
        }
        m_curMicLeftTime = roomMicTime();
        startMicTimer();
    }
    if (m_micOrders.size() == 1) {
        m_curMicLeftTime = roomMicTime();
        startMicTimer();
    }
    if (own) {
        m_isInMic = true;
        refreshMicButton();
        const auto n = static_cast<std::int32_t>(m_micOrders.size());
        const std::int32_t turn = roomMicTime();
        if (n == 1) {
            tellBar([turn](MicStatusDelegate& bar) { bar.onTimeChanged(0, 0, turn); });
        } else {
            // The wait is the rest of the holder's turn plus a full turn for each user between.
            // Joining as fourth with 30 seconds left and turns of 60 gives 30 + 2 * 60 = 150,
            // reported at position 3.
            const std::int32_t wait = m_curMicLeftTime + (n - 2) * turn;
            tellBar([n, wait](MicStatusDelegate& bar) { bar.onTimeChanged(n - 1, wait, 0); });
        }
    }
    refreshMicOrderList();
}

void MicModeController::removeAt(std::size_t index) {
    m_micOrders.erase(m_micOrders.begin() + static_cast<std::ptrdiff_t>(index));
}

void MicModeController::onBrocastExitMic(std::uint32_t /*roomId*/, std::uint32_t uin) {
    const auto index = indexOf(uin);
    if (index < m_micOrders.size()) {
        if (index == 0) {
            m_heartNum = "0";
            // When the holder leaves, the full turn is set before the refresh below, which prints
            // it for the next holder.
            m_curMicLeftTime = roomMicTime();
            startMicTimer();
        }
        removeAt(index);
        refreshMicOrderList();
    }
    const std::uint32_t own = ownUin();
    if (uin == own) {
        m_isInMic = false;
        refreshMicButton();
        // The flag is computed after the removal, so it tells whether others remain in the queue.
        tellBar([remain = !m_micOrders.empty()](MicStatusDelegate& bar) { bar.onVoiceEnd(remain); });
    } else if (!m_micOrders.empty() && uinOf(m_micOrders.front()) == own) {
        tellBar([turn = roomMicTime()](MicStatusDelegate& bar) { bar.onTimeChanged(0, 0, turn); });
    }
}

void MicModeController::onBrocastTimeoutMic(std::uint32_t newHolder, std::uint32_t oldHolder,
                                            const room::MicUserInfo* entry) {
    m_heartNum = "0";
    // Removes the front entry only if it still is the old holder, so a queue that has already
    // moved on does not lose a second user. The broadcast's entry then supplies the new holder's
    // head key, sparing a profile query if it is filled.
    if (!m_micOrders.empty() && uinOf(m_micOrders.front()) == oldHolder) {
        removeAt(0);
        if (oldHolder != 0 && !m_micOrders.empty() && uinOf(m_micOrders.front()) == newHolder &&
            entry != nullptr) {
            m_micOrders.front().headlogo = entry->headlogo;
        }
    }
    refreshMicOrderList();
    tellBar([newHolder](MicStatusDelegate& bar) { bar.onCurrentMicChanged(newHolder); });
    m_curMicLeftTime = roomMicTime();
    if (newHolder != 0) {
        // The refresh above may have printed the time before it was reset, so the text is written
        // again from the full turn.
        showMicTime();
        startMicTimer();
    } else {
        // Nobody holds the mic: the old holder's countdown must not go on over the text.
        endMicTimer();
        m_micTime = "000S";
    }
    if (oldHolder == ownUin()) {
        m_isInMic = false;
        refreshMicButton();
        tellBar([remain = !m_micOrders.empty()](MicStatusDelegate& bar) { bar.onVoiceEnd(remain); });
    }
    calcMicTime();
    changed();
}

// An entry added to an empty queue is the holder, so his turn starts. For anyone else the running
// countdown is left alone.
void MicModeController::onManagerMicAddToMic(const room::MicUserInfo& entry) {
    m_micOrders.push_back(entry);
    refreshMicOrderList();
    if (m_micOrders.size() == 1) {
        m_curMicLeftTime = roomMicTime();
        startMicTimer();
    }
    if (uinOf(entry) == ownUin()) {
        m_isInMic = true;
        refreshMicButton();
    }
    calcMicTime();
}

// The value replaces the time left and is not added to it: with 20 seconds left, 80 makes the
// count 80, not 100. A running timer goes on from there.
void MicModeController::onManagerMicIncTime(std::uint32_t /*operatorUin*/, std::uint32_t secondsLeft) {
    m_curMicLeftTime = static_cast<std::int32_t>(secondsLeft);
    showMicTime();
    calcMicTime();
    changed();
}

// The holder cannot be moved down and the last user has nowhere to go. In A, B, C, moving B gives
// A, C, B. An absent uin has the queue's length as its index and fails the second test.
void MicModeController::onManagerMicMoveDown(std::uint32_t uin) {
    const auto index = indexOf(uin);
    if (index != 0 && index + 1 < m_micOrders.size()) {
        std::swap(m_micOrders[index], m_micOrders[index + 1]);
    }
    refreshMicOrderList();
    calcMicTime();
}

void MicModeController::onManagerMicMoveUp(std::uint32_t uin) {
    const auto index = indexOf(uin);
    // Nobody moves up into the holder's place.
    if (index >= 2 && index < m_micOrders.size()) {
        std::swap(m_micOrders[index], m_micOrders[index - 1]);
    }
    refreshMicOrderList();
    calcMicTime();
}

// Applied to the holder, this makes him step down: A, B, C becomes B, A, C. The full turn is set
// before the refresh, which prints it for B. A holder who is alone stays and only gets his time
// back.
void MicModeController::onManagerMicMoveToSecond(std::uint32_t uin) {
    const auto index = indexOf(uin);
    if (index < m_micOrders.size()) {
        if (index == 0) {
            m_curMicLeftTime = roomMicTime();
            startMicTimer();
        }
        if (m_micOrders.size() >= 2) {
            std::swap(m_micOrders[index], m_micOrders[1]);
        }
    }
    refreshMicOrderList();
    calcMicTime();
}

void MicModeController::onManagerMicRemove(std::uint32_t uin) {
    const auto index = indexOf(uin);
    if (index < m_micOrders.size()) {
        removeAt(index);
        if (index == 0) {
            // Read after the removal, so it is the next user, or 0 for an emptied queue. That 0
            // has to be sent from here, since refreshMicOrderList tells the bar nothing when the
            // queue is empty.
            const std::uint32_t holder = m_micOrders.empty() ? 0 : uinOf(m_micOrders.front());
            tellBar([holder](MicStatusDelegate& bar) { bar.onCurrentMicChanged(holder); });
            m_curMicLeftTime = roomMicTime();
            startMicTimer();
        }
    }
    refreshMicOrderList();
    if (uin == ownUin()) {
        m_isInMic = false;
        refreshMicButton();
        tellBar([remain = !m_micOrders.empty()](MicStatusDelegate& bar) { bar.onVoiceEnd(remain); });
    }
}

// Leaves no holder, so the countdown is stopped as well. The bar is told explicitly, because the
// refresh of an empty queue sends it no change of holder.
void MicModeController::onManagerMicClear() {
    m_isInMic = false;
    refreshMicButton();
    endMicTimer();
    m_micOrders.clear();
    refreshMicOrderList();
    tellBar([](MicStatusDelegate& bar) {
        bar.onVoiceEnd(false);
        bar.onCurrentMicChanged(0);
    });
}

// A ban leaves m_isInMic and the queue as they are; the banned title appears only once the user is
// out of the queue.
void MicModeController::onMicBan(bool banned) {
    m_isBan = banned;
    refreshMicButton();
}

void MicModeController::onHeartNum(std::int32_t hearts) {
    m_heartNum = std::to_string(hearts);
    changed();
}

}  // namespace roomui
