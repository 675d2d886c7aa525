// The room list service: creation, joins and the join reply, leaving, away state, join
// statistics, and the routing of every message it consumes.

#include "core/RoomList.h"

#include <algorithm>
#include <string>
#include <utility>

#include "PayloadCursor.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "core/ProxyServer.h"
#include "core/SendLog.h"
#include "core/Settings.h"
#include "login/Md5.h"
#include "pb/PbSerialize.h"
#include "pb/rvxproxy.pb.h"
#include "platform/Log.h"
#include "stats/StatInfo.h"

namespace core {

using payload::putU32;
using payload::putU8;

namespace {

constexpr std::uint8_t kJoinSubcmd = 3;
constexpr std::uint8_t kPendingSubcmd = 8;
// The join and the leave share the number 3 but travel under different commands: the join under
// kProxyCommand, the leave under kRoomExitCommand.
constexpr std::uint8_t kExitSubcmd = 3;
// The join request's encoded size is bounded by its few fields; a larger one is refused.
constexpr std::size_t kJoinRequestLimit = 1024;
constexpr const char* kJoinFailedText = "进房失败";
constexpr std::string_view kRoomListLogTag = "room list";
// Names the timer of whenLeaveSent, so leaveWaitEnded can cancel that one alone; the destructor
// cancels by owner and needs no name.
constexpr const char* kLeaveWaitTimer = "leaveWait";

// A reply that cannot be read answers nothing: no listener hears of it, and the log says why.
void logUnreadReply(const Message& message) {
    platform::log(platform::LogLevel::warn, kRoomListLogTag,
                  "dropped a reply " + std::to_string(message.command) + "/" +
                      std::to_string(message.subcmd) + " that cannot be read (" +
                      std::to_string(message.payload.size()) + " bytes)");
}

}  // namespace

// The proxy server may be null here and becomes null again in onLogout, so every use of
// m_proxyServer checks it first.
RoomList::RoomList(InterfaceManager& manager) : m_manager(manager) {
    m_historyRooms.reserve(50);
    m_favorRooms.reserve(50);
    m_myRooms.reserve(50);
    m_proxyServer = manager.proxyServer();
    if (m_proxyServer != nullptr) {
        m_proxyServer->registDelegate(this);
    }
    loadCacheFromDB();
    m_joinStateInfo =
        std::make_unique<stats::JoinRoomStatInfo>(manager.environment().statsContext, manager.dva());
    m_joinStateInfo->uin = m_proxyServer != nullptr ? m_proxyServer->getUin() : 0;
}

// The leave timer's callback and the proxy server's delegate registration both hold a bare pointer
// to this object, so both must be gone before it is.
RoomList::~RoomList() {
    m_manager.environment().mainLoop.cancelTimers(this);
    if (m_proxyServer != nullptr) {
        m_proxyServer->unregistDelegate(this);
    }
}

// Clearing the pointer makes later sends fail with "no proxy channel" and keeps the destructor
// from unregistering a second time.
void RoomList::onLogout() {
    if (m_proxyServer != nullptr) {
        m_proxyServer->unregistDelegate(this);
        m_proxyServer = nullptr;
    }
}

bool RoomList::send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd) {
    if (m_proxyServer == nullptr) {
        logSendFailure(kRoomListLogTag, command, subcmd, "no proxy channel");
        return false;
    }
    return m_proxyServer->sendData(payload, command, subcmd);
}

// Has the same guard as send. Joins and leaves go through send instead, since this class keeps
// their bodies and repeats them itself in onChannelRestore.
bool RoomList::sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                                 std::uint8_t subcmd) {
    if (m_proxyServer == nullptr) {
        logSendFailure(kRoomListLogTag, command, subcmd, "no proxy channel");
        return false;
    }
    return m_proxyServer->sendAwaitingReply(payload, command, subcmd);
}

std::uint32_t RoomList::now() const {
    return TimeUtil::getCurrentTimeStamp(m_manager.environment().statsContext.services().wallClock);
}

// --- Joins

bool RoomList::sendJoin(std::uint32_t entryType, std::uint32_t userShortId, std::uint32_t roomId,
                        std::uint32_t dstRoomId, const std::optional<std::string>& shortId,
                        const std::optional<Bytes>& password, std::optional<std::uint32_t> joinDstRoomFlag,
                        std::weak_ptr<JoinDelegate> delegate) {
    // Anything else is a new join: the answers still owed belong to joins given up.
    const bool sameJoin =
        joinPending() && !m_joinDelegate.owner_before(delegate) && !delegate.owner_before(m_joinDelegate);
    // When owner_before is false both ways, the two weak pointers share one owner, so a repeat
    // from the same waiting delegate keeps its number and either answer serves it. With join 4
    // pending, a request from another delegate becomes join 5, and a late answer to 4 no longer
    // reaches anyone waiting. The comparison has to come before m_joinDelegate is overwritten.
    if (!sameJoin) {
        ++m_joinNumber;
    }
    m_joinDelegate = std::move(delegate);
    phonesvr_protos::SJoinReq request;
    request.set_entrytype(entryType);
    request.set_usershortid(userShortId);
    request.set_roomtype(0);
    request.set_roomid(roomId);
    request.set_dstroomid(dstRoomId);
    if (shortId) {
        request.set_shortid(*shortId);
    }
    // An empty password counts as none, so the field is left out of the request rather than sent
    // empty.
    if (password && !password->empty()) {
        request.set_password(password->data(), password->size());
    }
    if (joinDstRoomFlag) {
        request.set_joindstroomflag(*joinDstRoomFlag);
    }
    Bytes payload;
    if (request.ByteSizeLong() > kJoinRequestLimit ||
        pb::serialize(request, payload) != pb::SerializeStatus::Ok) {
        logSendFailure(kRoomListLogTag, kProxyCommand, kJoinSubcmd, "join request over its size limit");
        return false;
    }
    // Kept so that onChannelRestore can send exactly the same bytes again on a new link.
    m_joinRequest = payload;
    return sendJoinRequest();
}

// Sends the stored request and notes that one more answer is owed to the current join number. It
// serves both the first sending, from sendJoin, and the repeat after a restore.
bool RoomList::sendJoinRequest() {
    // A join sent while no link stands is lost; the restore asks it then.
    const bool sent = send(m_joinRequest, kProxyCommand, kJoinSubcmd);
    // 0 records that the request went out on no link. It then differs from whatever link stands at
    // the next restore, which is what makes onChannelRestore ask again.
    m_joinLink = sent && m_proxyServer != nullptr ? m_proxyServer->link() : 0;
    if (m_joinLink != 0) {
        // Owed answers belong to a single link. If 4 and 5 were owed on the old link and join 5 is
        // sent on a new one, the list is emptied and holds just 5.
        if (m_owedLink != m_joinLink) {
            m_owedLink = m_joinLink;
            m_owedAnswers.clear();
        }
        // One entry per sending, not per join: join 4 sent twice and then join 5 on one link gives
        // 4, 4, 5. onJoinProxy takes them from the front, so the matching rests on answers coming
        // in the order of the requests.
        m_owedAnswers.push_back(m_joinNumber);
    }
    return sent;
}

// The order of the three steps matters. The unsent leave goes first, so it cannot reach the server
// behind the repeated join and undo it. The held leave is decided last, when m_owedAnswers already
// includes a join repeated on the new link. A leave that fails to send stays for the next restore.
void RoomList::onChannelRestore() {
    if (m_pendingLeave && send(*m_pendingLeave, kRoomExitCommand, kExitSubcmd)) {
        m_pendingLeave.reset();
        leaveWaitEnded();
    }
    // Only the join's answer sets the room up, and the server may have let the user in on the
    // link that broke: asking the same join again is what confirms it (and a server answers a
    // join into the room the user is in like the first).
    if (joinPending() && m_proxyServer != nullptr && m_joinLink != m_proxyServer->link()) {
        (void)sendJoinRequest();
    }
    // The later joins' answers went with the link, and none is asked again to decide it.
    if (m_heldLeave && !laterJoinOwed(m_heldLeave->joinNumber)) {
        // The exchange empties m_heldLeave before sending, so the leave is issued once. If the
        // send fails, sendLeave keeps the body as m_pendingLeave.
        sendLeave(std::exchange(m_heldLeave, std::nullopt)->body);
    }
}

// Drops the waiting delegate but leaves the join number alone. A later answer still matches that
// number, finds no delegate to lock, and goes to leaveGivenUpJoin.
void RoomList::giveUp(const GiveUp& why) {
    m_joinDelegate.reset();
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onGivenUp(why); });
}

void RoomList::startJoinStat(std::uint32_t roomId, bool attempt) {
    if (attempt) {
        m_manager.dva().notifyAttemptEnterRoomBegin();
    }
    m_joinStateInfo->roomid = static_cast<std::int32_t>(roomId);
}

// True does not mean that the request went out. A join with no link is asked again by
// onChannelRestore, and the outcome comes through the delegate.
bool RoomList::joinMainRoom(std::uint32_t mainRoomId, std::weak_ptr<JoinDelegate> delegate) {
    (void)sendJoin(1, 0, mainRoomId, 0, std::nullopt, std::nullopt, std::nullopt, std::move(delegate));
    startJoinStat(mainRoomId, true);
    return true;
}

bool RoomList::joinMainRoomUseShortId(const std::string& shortId, std::weak_ptr<JoinDelegate> delegate) {
    (void)sendJoin(1, 1, 0, 0, shortId, std::nullopt, std::nullopt, std::move(delegate));
    // The short number as a decimal; what does not read as one counts as 0.
    std::uint32_t number = 0;
    // Reading stops at the first character that is not a digit and keeps what came before: "12a3"
    // gives 12, "a12" gives 0. The sum wraps at 32 bits, so "4294967296" gives 0. Only the
    // statistics use this number; the request carries the text as it was given.
    for (const char c : shortId) {
        if (c < '0' || c > '9') {
            break;
        }
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    startJoinStat(number, false);
    return true;
}

// Sends the destination flag as an explicit 0, where joinMainRoom leaves the field out and both
// forms of joinSubRoom send 1.
bool RoomList::joinDstRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId,
                           std::weak_ptr<JoinDelegate> delegate) {
    (void)sendJoin(1, 0, mainRoomId, subRoomId, std::nullopt, std::nullopt, 0u, std::move(delegate));
    startJoinStat(mainRoomId, true);
    return true;
}

bool RoomList::joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, const std::string& password,
                           std::weak_ptr<JoinDelegate> delegate) {
    // The typed password goes out as its raw 16-byte MD5 digest, never as text. Without a
    // password, or if no digest could be made, the request has no password field.
    std::optional<Bytes> digest;
    if (!password.empty()) {
        const auto md5 = login::md5_digest(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
        if (md5) {
            digest = Bytes(md5->begin(), md5->end());
        }
    }
    (void)sendJoin(1, 0, mainRoomId, subRoomId, std::nullopt, digest, 1u, std::move(delegate));
    startJoinStat(mainRoomId, true);
    return true;
}

// Takes the password bytes as they are to be sent: nothing is hashed here, unlike in the form that
// takes a string. The caller also picks the entry type, which the other joins fix at 1.
bool RoomList::joinSubRoom(std::uint32_t subRoomId, std::uint32_t mainRoomId, std::uint32_t entryType,
                           const Bytes& password, std::weak_ptr<JoinDelegate> delegate) {
    (void)sendJoin(entryType, 0, mainRoomId, subRoomId, std::nullopt, password, 1u, std::move(delegate));
    startJoinStat(mainRoomId, true);
    return true;
}

void RoomList::onJoinProxy(const Message& message) {
    // An answer with nothing owed on the link it came on is taken as the last join's.
    std::uint32_t asker = m_joinNumber;
    if (m_proxyServer != nullptr && m_owedLink == m_proxyServer->link() && !m_owedAnswers.empty()) {
        // Popped even when the reply turns out to be unreadable, because it still uses up one owed
        // answer; otherwise every later answer would be matched to the wrong join.
        asker = m_owedAnswers.front();
        m_owedAnswers.pop_front();
    }
    phonesvr_protos::SJoinRsp reply;
    const bool parsed = pb::parseFrom(reply, message.payload);
    // An answer to an older join never reaches the present delegate. If 5 is current and the
    // answer belongs to 4, the delegate stays null here although one is waiting.
    auto delegate = asker == m_joinNumber ? m_joinDelegate.lock() : nullptr;
    if (delegate) {
        takeJoinAnswer(delegate, parsed ? &reply : nullptr);
    } else {
        leaveGivenUpJoin(parsed ? &reply : nullptr, asker);
    }
    // Runs after the answer is handled, since leaveGivenUpJoin may just have held a leave for this
    // same join. settleHeldLeave ignores an asker that is not later than the held one, so an
    // answer cannot settle its own leave.
    settleHeldLeave(asker, parsed && reply.result() == 0);
}

void RoomList::takeJoinAnswer(const std::shared_ptr<JoinDelegate>& delegate,
                              const phonesvr_protos::SJoinRsp* answer) {
    // Null stands for a reply that did not parse; the delegate hears result 1 with the fixed
    // failure text.
    if (answer == nullptr) {
        m_manager.dva().notifyAttemptEnterRoomEnd(0);
        m_joinStateInfo->setProxyLoginResult(1, std::string(kJoinFailedText));
        delegate->onJoinRoom(1, std::string(kJoinFailedText));
        return;
    }
    const phonesvr_protos::SJoinRsp& reply = *answer;
    const auto result = static_cast<int>(reply.result());
    std::optional<std::string> errInfo;
    if (result != 0) {
        if (reply.has_errmsg()) {
            errInfo = reply.errmsg();
        }
        m_manager.dva().notifyAttemptEnterRoomEnd(0);
        m_joinStateInfo->setProxyLoginResult(result, errInfo);
    } else {
        onJoinRoom(reply.roomid());
        // Has to come before prepareVoiceManager below, or it would close the voice session just
        // opened for the new room.
        closeVoiceServer();
        m_manager.account().onJoinRoomSuccess(reply.roomid(), reply.dstroomid());
        // Fetched only after the account has been told of the success. Without a room object the
        // voice setup is skipped, but the join still counts as successful.
        if (IRoom* room = m_manager.getRoomInterface()) {
            room->setMode(static_cast<int>(reply.roommode()));
            room->setSttype(static_cast<int>(reply.sttype()));
            room->setStrsig(Bytes(reply.strsig().begin(), reply.strsig().end()));
            const UserInfo& own = m_manager.account().getUserInfo();
            RoomMemberInfo mine;
            mine.uin = own.uin;
            mine.sex = own.sex;
            mine.usertype = static_cast<std::int32_t>(reply.usertype());
            mine.userprivilege = reply.userprivilege();
            mine.nickname = reply.nickname();
            room->setMine(mine);
            room->setBufKey(Bytes(reply.bufloginkey().begin(), reply.bufloginkey().end()));
            room->setJoined_time(static_cast<std::uint64_t>(
                m_manager.environment().statsContext.services().wallClock.now().count() / 1000));
            // Works on the room's own list through a reference. New ports are appended and repeats
            // skipped: a list of 8000 and a reply of 8000, 9000 give 8000, 9000. The addresses
            // below are merged the same way.
            auto& ports = room->voiceportlist();
            for (const auto port : reply.voiceport()) {
                if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
                    ports.push_back(port);
                }
            }
            auto& ips = room->voiceiplist();
            for (const auto ip : reply.voiceip()) {
                if (std::find(ips.begin(), ips.end(), ip) == ips.end()) {
                    ips.push_back(ip);
                }
            }
            // Comes after the key, ports and addresses are set, because it starts the room's ping.
            prepareVoiceManager(reply.dstroomid());
            m_manager.dva().notifyEnterRoomBegin(static_cast<int>(reply.roomid()),
                                                 static_cast<int>(reply.dstroomid()), room->mode());
        }
        m_manager.dva().notifyAttemptEnterRoomEnd(1);
        m_joinStateInfo->setProxyLoginResult(0, std::string());
    }
    // Cleared before the delegate is called, so a new join started inside the callback is not
    // wiped afterwards. The shared pointer passed in keeps the delegate alive through the call,
    // and the join number below is likewise read before the callback can raise it.
    m_joinDelegate.reset();
    // A refusal ends the screen's wait, but the join's second sending may still let the user in:
    // that answer finds no one waiting and is left as any other given up.
    if (result == 0) {
        m_joinAnsweredIn = m_joinNumber;
    }
    delegate->onJoinRoom(result, errInfo);
}

// Undoes a join that let the user in when nobody waits for it any more. The leave goes out at
// once, or is held while a later join is still unanswered, because that join may itself put the
// user in a room.
void RoomList::leaveGivenUpJoin(const phonesvr_protos::SJoinRsp* answer, std::uint32_t joinNumber) {
    // The answer to a join's second sending after its first answer let the user in changes nothing;
    // nor does one that comes while the user is in a room, which he stays in.
    if (joinNumber == m_joinAnsweredIn || m_manager.account().getSessionState() == kSessionInRoom) {
        return;
    }
    // An unreadable answer or a refusal gives no room to leave.
    if (answer == nullptr || answer->result() != 0) {
        return;
    }
    // Its joins went out before it was given up, so this leave follows them all at the server.
    m_joinAnsweredIn = joinNumber;
    // The values come from the answer itself, because this join never set up a room object such as
    // exitMainRoom reads them from.
    Bytes body = leaveBody(answer->dstroomid(), answer->usertype(), answer->userprivilege());
    const std::string room = std::to_string(answer->roomid()) + "/" + std::to_string(answer->dstroomid());
    if (laterJoinOwed(joinNumber)) {
        platform::log(
            platform::LogLevel::info, kRoomListLogTag,
            "a join given up was answered: room " + room + " left unless the join after it lets in");
        m_heldLeave = HeldLeave{std::move(body), joinNumber};
        return;
    }
    platform::log(platform::LogLevel::info, kRoomListLogTag,
                  "a join given up was answered: room " + room + " left");
    sendLeave(std::move(body));
}

// Strictly greater numbers count, so a second sending of the same join does not. Owed answers of
// another link are disregarded, since they will not come any more.
bool RoomList::laterJoinOwed(std::uint32_t joinNumber) const {
    return m_proxyServer != nullptr && m_owedLink == m_proxyServer->link() &&
           std::any_of(m_owedAnswers.begin(), m_owedAnswers.end(),
                       [joinNumber](std::uint32_t asker) { return asker > joinNumber; });
}

// Decides a held leave by the answers to later joins. With a leave held for join 4 and 5 and 6
// owed, a refusal of 5 changes nothing while 6 is open. If 6 lets the user in, the leave is
// dropped; if 6 is refused too, it is sent.
void RoomList::settleHeldLeave(std::uint32_t asker, bool letIn) {
    if (!m_heldLeave || asker <= m_heldLeave->joinNumber) {
        return;
    }
    if (letIn) {
        m_heldLeave.reset();
    } else if (!laterJoinOwed(m_heldLeave->joinNumber)) {
        sendLeave(std::exchange(m_heldLeave, std::nullopt)->body);
    }
}

void RoomList::prepareVoiceManager(std::uint32_t subRoomId) {
    const std::uint32_t uin = m_proxyServer != nullptr ? m_proxyServer->getUin() : 0;
    (void)m_manager.roomSessions().openVoice(subRoomId, uin);
    if (IRoom* room = m_manager.getRoomInterface()) {
        room->startPing();
    }
}

// -1 means a timeout, 0 success with the room mode recorded, and any other value a failure with
// its code and cause.
bool RoomList::enterRoomResult(int result, const std::string& cause, int mode) {
    if (result == -1) {
        m_joinStateInfo->setTimeOut();
    } else if (result != 0) {
        m_joinStateInfo->setQueryRoomResult(result, cause);
    } else {
        m_joinStateInfo->roomtype = mode;
        m_joinStateInfo->setQueryRoomResult(0, std::string());
    }
    // Clearing ends this join's record. The uin is written after it, so the next record starts
    // with the current one.
    m_joinStateInfo->clear();
    m_joinStateInfo->uin = m_proxyServer != nullptr ? m_proxyServer->getUin() : 0;
    return true;
}

// --- Leaving and away state

void RoomList::closeVoiceServer() {
    m_manager.exitVoiceServer();
    m_manager.roomSessions().closeVoice();
}

void RoomList::closeVideoServer() {
    m_manager.exitVideoServer(0);
    m_manager.roomSessions().closeVideo();
}

// Builds the 16-byte leave body, whose order and widths are the wire format: sub room at offset 0,
// user type in the single byte at 6, privilege at 7, and zeros elsewhere.
Bytes RoomList::leaveBody(std::uint32_t subRoomId, std::uint32_t usertype, std::uint32_t privilege) {
    Bytes body;
    putU32(body, subRoomId);
    putU8(body, 0);
    putU8(body, 0);
    putU8(body, usertype);
    putU32(body, privilege);
    putU32(body, 0);
    putU8(body, 0);
    return body;
}

// There is one slot for an unsent leave. A leave that goes out clears an older unsent one, and a
// leave that fails replaces it and waits for onChannelRestore.
void RoomList::sendLeave(Bytes body) {
    if (send(body, kRoomExitCommand, kExitSubcmd)) {
        m_pendingLeave.reset();
    } else {
        m_pendingLeave = std::move(body);
    }
}

// The sub room, user type and privilege are read from the room before the account is told of the
// exit, which therefore comes last. Without a room the leave is still sent, with zeros in those
// fields.
void RoomList::exitMainRoom() {
    IRoom* room = m_manager.getRoomInterface();
    const std::uint32_t subRoomId = room != nullptr ? room->getSubRoomId() : 0;
    closeVideoServer();
    closeVoiceServer();
    std::uint32_t usertype = 0;
    std::uint32_t privilege = 0;
    if (room != nullptr && room->mine() != nullptr) {
        usertype = static_cast<std::uint32_t>(room->mine()->usertype);
        privilege = room->mine()->userprivilege;
    }
    sendLeave(leaveBody(subRoomId, usertype, privilege));
    m_manager.account().onExitRoom();
}

// Calls done at once if no leave is waiting to be sent; otherwise when a restore has sent it or
// the limit has run out, whichever is first. done is not told which.
void RoomList::whenLeaveSent(std::chrono::milliseconds limit, std::function<void()> done) {
    if (!m_pendingLeave) {
        done();
        return;
    }
    auto& loop = m_manager.environment().mainLoop;
    m_leaveSent = std::move(done);
    // A second call replaces the earlier callback and starts the limit afresh. Callback and timer
    // are both in place before the reconnect is requested, so a restore finds them.
    loop.cancelTimers(this, kLeaveWaitTimer);
    loop.startTimer(limit, [this] { leaveWaitEnded(); }, {this, kLeaveWaitTimer});
    m_manager.account().reconnectNow();
}

void RoomList::leaveWaitEnded() {
    m_manager.environment().mainLoop.cancelTimers(this, kLeaveWaitTimer);
    // The member is emptied before the call, so done runs once and may itself begin another wait.
    // It is null when a restore sent a leave that nobody was waiting for.
    if (auto done = std::exchange(m_leaveSent, nullptr)) {
        done();
    }
}

// Unlike a join or a leave, an away state that cannot be sent is not kept for the restore; the
// caller learns of it from the false result.
bool RoomList::pendingProxy(std::uint32_t state) {
    phonesvr_protos::SPendingReq request;
    request.set_uin(m_manager.account().getUserInfo().uin);
    request.set_state(state);
    Bytes payload;
    if (pb::serialize(request, payload) != pb::SerializeStatus::Ok) {
        return false;
    }
    return send(payload, kProxyCommand, kPendingSubcmd);
}

// --- Routing

bool RoomList::interested(std::uint32_t command) {
    // These are the same five commands that onReceviceData switches on, so a new one has to be
    // added in both places. kRoomExitCommand is not among them: replies to a leave are not taken
    // here.
    return command == kRoomListCommand || command == kRoomInfoCommand || command == kDirRoomCommand ||
           command == kAudioConfigCommand || command == kProxyCommand;
}

// Returns true for every message, including commands and sub-commands that no branch handles.
bool RoomList::onReceviceData(Message& message) {
    switch (message.command) {
        case kRoomListCommand:
            if (message.subcmd == 1) {
                onGetUserRoomResult(message);
            } else if (message.subcmd == 7) {
                onBatchQueryOnlines(message);
            }
            break;
        case kRoomInfoCommand:
            switch (message.subcmd) {
                case 1:
                    onGetRoomInfo(message);
                    break;
                case 7:
                    onQueryAdminRights(message);
                    break;
                case 11:
                    onQueryUserRoom(message);
                    break;
                case 14:
                    onQueryTopoInfo(message);
                    break;
                case 19:
                    onQueryRoomMemberInfo(message);
                    break;
                default:
                    break;
            }
            break;
        case kDirRoomCommand:
            // The two replies differ in layout but are read into one result type and share a
            // handler. Sub-command 26 yields addresses in parts, 24 finished address strings.
            if (message.subcmd == 26 || message.subcmd == 24) {
                auto result = message.subcmd == 26 ? parseVideoUrlNewReply(message.payload)
                                                   : parseVideoUrlReply(message.payload);
                if (result) {
                    onRecevicePullVideoUrlResult(std::move(*result));
                } else {
                    logUnreadReply(message);
                }
            }
            break;
        case kAudioConfigCommand:
            if (message.subcmd == 3) {
                onGlobalAudioConfig(message);
            } else if (message.subcmd == 7) {
                onRoomAudioConfig(message);
            }
            break;
        case kProxyCommand:
            if (message.subcmd == kJoinSubcmd) {
                onJoinProxy(message);
            } else if (message.subcmd == 5) {
                onCategoryRooms(message);
            } else if (message.subcmd == 6) {
                onCategoryInventory(message);
            }
            break;
        default:
            break;
    }
    return true;
}

// 0 gives no text at all, which is distinct from the general text that any unlisted code, such as
// 3, receives.
std::optional<std::string> StringResource::getPfLoginString(int code) {
    switch (code) {
        case 0:
            return std::nullopt;
        case 1:
            return "网络错误";
        case 2:
            return "需要验证码(或验证码错误重新输)";
        case 5:
            return "记住密码签名错误，需要用户输入密码登录";
        case 6:
            return "状态错误";
        case 16:
            return "登录错误，展示错误提示";
        case 17:
            return "登录错误，SDK错误";
        case 18:
            return "前端reset登录流程";
        case 160:
            return "需要短信验证码(短信验证码错误重新输入)";
        default:
            return "未知错误";
    }
}

}  // namespace core
