/*
 * Lets a test drive a login from the library's answer through the directory to the proxy without
 * leaving the machine. The rig builds the real InterfaceManager on its loops and fakes and points
 * it at the loopback peers; factories supply the fake library, statistics and room objects. A test
 * scripts what the peers answer, starts the login, fires the library's callback and then runs the
 * main loop until the screen fakes have recorded a result. Connects are decided on a network
 * thread, so the state it shares with the test is atomic or guarded by a mutex.
 */
#pragma once
// A whole login session on loopback: the fake login library, the directory and proxy fakes, fake
// per-login and per-room objects, fake statistics and lifecycle, a manual main loop and a manual
// worker loop, and files in a temporary folder.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "core/AnchorService.h"
#include "core/InterfaceManager.h"
#include "core/LoginChain.h"
#include "core/RoomList.h"
#include "pb/PbSerialize.h"
#include "pb/dir_interface.pb.h"
#include "pb/rvxproxy.pb.h"
#include "peers/ChannelPeer.h"
#include "platform/AppLifecycle.h"
#include "statstest/StatsRig.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace sessiontest {

using core::Bytes;
using peers::ChannelPeer;
using testsupport::fromHex;
using testsupport::toHex;

using coretest::kUin;
inline const Bytes kSig = fromHex("AA BB CC DD");

// The session key in this ticket is the one dirPeer and proxyPeer are built with, so a default
// login and both peers hold the same key. A test that passes its own tickets to succeed has to
// keep that in mind.
inline login::MemSig stSig() {
    login::MemSig sig;
    sig.sigName = "ST";
    sig.sig = kSig;
    sig.sigKey = Bytes(coretest::kKey.begin(), coretest::kKey.end());
    return sig;
}

// The login library as the chain sees it: immediate results from a script, callbacks by the test.
struct FakeSdk final : core::IPloginSdk {
    struct Call {
        std::string account;
        std::uint32_t appid = 0;
        std::uint32_t bitmap = 0;
        std::optional<std::string> password;
        int flag = 0;
    };
    std::vector<Call> logins;
    std::deque<int> immediate;  // answers of the next login calls; 0 once empty
    int resets = 0;
    int logLevel = 0;
    std::vector<std::string> cleared;
    std::optional<std::string> lastUser;
    std::set<std::string> remembered;
    core::PloginCallbackProtocol_v2* delegate = nullptr;
    // Taken from the latest login call, unlike delegate, which is set through setLoginDelegate.
    // succeed and fail answer through this one, so a login call has to come first: until then it
    // is null.
    core::PloginCallbackProtocol_v2* callDelegate = nullptr;

    void setLogLevel(int level) override { logLevel = level; }
    void setLoginDelegate(core::PloginCallbackProtocol_v2* d) override { delegate = d; }
    int getUserSigAndBasicInfoByLogin_v2(const std::string& account, std::uint32_t appid,
                                         std::uint32_t bitmap, const std::optional<std::string>& password,
                                         int flag, core::PloginCallbackProtocol_v2* d) override {
        // The call is recorded before its answer is picked, so logins also holds the calls that
        // were refused at once.
        logins.push_back({account, appid, bitmap, password, flag});
        callDelegate = d;
        if (immediate.empty()) {
            return 0;
        }
        // Each scripted answer serves one call. With immediate = {5, 0, 7} the first three logins
        // return 5, 0 and 7, and the fourth returns 0 because the queue has run dry.
        const int result = immediate.front();
        immediate.pop_front();
        return result;
    }
    bool hasPasswordSig_v2(const std::string& account) override { return remembered.count(account) > 0; }
    std::optional<std::string> lastLoginUser() override { return lastUser; }
    void clearUserLoginData_v2(const std::string& account) override { cleared.push_back(account); }
    void resetLoginProcess_v2() override { ++resets; }
    int checkPictureAndLogin_v2(const std::string&, core::PloginCallbackProtocol_v2*) override { return 0; }
    int refreshPictureData_v2(core::PloginCallbackProtocol_v2*) override { return 0; }

    // The library's answers, as it delivers them to the call's delegate.
    void succeed(std::vector<login::MemSig> sigs = {stSig()}) {
        login::PloginUserInfo user;
        user.dwUserUin = kUin;
        callDelegate->loginSuccessSig_v2("10001", sigs, user);
    }
    // errorCode: the code of the library's error record.
    void fail(int result, std::optional<std::string> message, std::uint16_t errorCode = 0) {
        // result and errorCode travel separately: result is the callback's own argument, errorCode
        // sits inside the error record. A test can therefore make the two disagree and see which
        // one the chain goes by.
        login::PloginErrInfo info;
        info.wErrorCode = errorCode;
        info.sErrorMsg = std::move(message);
        callDelegate->loginFailed_v2("10001", result, info);
    }
};

struct FakeDva final : stats::IDva {
    stats::RVDvaHooks hooks;
    std::vector<std::pair<std::string, Properties>> events;
    std::vector<int> startTypes;
    std::vector<std::uint32_t> nn;
    // One list for the ends of rooms, room types and custom events, so a test can check their
    // order relative to each other. The first two appear as "room" and "roomType", custom events
    // under their own id.
    std::vector<std::string> ended;

    [[nodiscard]] std::vector<Properties> logins() const {
        std::vector<Properties> out;
        for (const auto& [id, props] : events) {
            // The id is compared as a whole string, so it must stay identical to the one the core
            // sends or the result is silently empty.
            if (id == "用户登录") {
                out.push_back(props);
            }
        }
        return out;
    }
    void notifyStartApp(int type) override { startTypes.push_back(type); }
    void notifyEnterRoomBegin(int, int, int) override {}
    void notifyEnterRoomEnd(int, int, int) override { ended.push_back("room"); }
    void notifyRoomTypeBegin(int) override {}
    void notifyRoomTypeEnd(int) override { ended.push_back("roomType"); }
    void notifyAttemptEnterRoomBegin() override {}
    void notifyAttemptEnterRoomEnd(int) override {}
    void reportNN(std::uint32_t uin) override { nn.push_back(uin); }
    void trackCustomKeyValueEvent(const std::string& id, const std::optional<Properties>& props) override {
        // An event sent without properties is stored with an empty set, so the two cases look the
        // same to a test.
        events.emplace_back(id, props.value_or(Properties{}));
    }
    void trackCustomKeyValueEventBegin(const std::string&, const std::optional<Properties>&) override {}
    void trackCustomKeyValueEventEnd(const std::string& id, const std::optional<Properties>&) override {
        ended.push_back(id);
    }
};

// What the per-login and per-room fakes did, in order.
struct Log {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    [[nodiscard]] bool has(const std::string& line) const {
        // Matches a whole line, not a part of it: has("voice") does not find "voice exit".
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Calls whose order matters go to the shared log; setters just keep their value in a public field,
// and the reconnect, pending and mode answers come from fields a test can change beforehand. The
// log is held by reference and must outlive the room.
struct FakeRoom final : core::IRoom {
    explicit FakeRoom(Log& log, std::uint32_t main, std::uint32_t sub) : log(log), main(main), sub(sub) {}
    void attach() override { log.add("room attach"); }
    void unattch() override { log.add("room detach"); }
    void reset() override { log.add("room reset"); }
    void setSubRoomId(std::uint32_t id) override { sub = id; }
    std::uint32_t getMainRoomId() const override { return main; }
    std::uint32_t getSubRoomId() const override { return sub; }
    int mode() const override { return roomMode; }
    int micMode() const override { return 0; }
    bool isPending() const override { return pending; }
    bool isPendingAudio() const override { return false; }
    bool isPendingVideo() const override { return false; }
    int checkVoiceNeedReconnect() override { return voiceAnswer; }
    int checkVideoNeedReconnect() override { return videoAnswer; }
    void joinVoiceServer() override { log.add("join voice"); }
    void setVoice_speaker_locked(bool locked) override { log.add(locked ? "lock" : "unlock"); }
    void setMode(int m) override { roomMode = m; }
    void setSttype(int t) override { sttype = t; }
    void setStrsig(const core::Bytes& s) override { strsig = s; }
    void setBufKey(const core::Bytes& k) override { bufKey = k; }
    void setMine(const core::RoomMemberInfo& m) override { own = m; }
    // Null until setMine has been called. The pointer leads into own, so a later setMine changes
    // what it shows, and it must not be kept beyond the life of the room.
    const core::RoomMemberInfo* mine() const override { return own ? &*own : nullptr; }
    void setJoined_time(std::uint64_t seconds) override { joinedTime = seconds; }
    // Both lists are handed out by mutable reference, so whatever the caller writes lands directly
    // in ports and ips, where a test can read it.
    std::vector<std::uint32_t>& voiceportlist() override { return ports; }
    std::vector<std::uint32_t>& voiceiplist() override { return ips; }
    void startPing() override { log.add("start ping"); }
    void setAudioConfig(std::shared_ptr<core::IAudioConfig> config) override {
        audioConfig = std::move(config);
    }
    void setTptm(const core::Bytes& t) override { tptm = t; }
    void setCdnUrl(const std::optional<core::CdnUrlInfo>& c) override { cdn = c; }
    void setVideoUrl(const std::string& url) override { videoUrl = url; }
    std::optional<std::uint64_t> anchorVideoId() const override { return videoId; }
    Log& log;
    std::uint32_t main;
    std::uint32_t sub;
    int sttype = 0;
    core::Bytes strsig;
    core::Bytes bufKey;
    std::optional<core::RoomMemberInfo> own;
    std::uint64_t joinedTime = 0;
    std::vector<std::uint32_t> ports;
    std::vector<std::uint32_t> ips;
    std::shared_ptr<core::IAudioConfig> audioConfig;
    // Optional so that a test can tell "never set" from "set to empty". The same goes for
    // videoUrl, but not for cdn, where passing nullopt looks the same as no call.
    std::optional<core::Bytes> tptm;
    std::optional<core::CdnUrlInfo> cdn;
    std::optional<std::string> videoUrl;
    std::optional<std::uint64_t> videoId;
    int roomMode = 1;
    bool pending = false;
    int voiceAnswer = 1;
    int videoAnswer = 1;
};

struct FakeRoomList final : core::IRoomList {
    FakeRoomList(Log& log, core::Account& account) : log(log), account(account) {}
    void onLogout() override { log.add("roomlist logout"); }
    void exitMainRoom() override {
        log.add("exit room");
        // The account is told about the exit as the real flow needs it to be, and only after the
        // log line, so anything logged as a consequence comes after "exit room".
        account.onExitRoom();
    }
    bool pullVideoUrlNew(std::uint32_t, std::uint32_t) override {
        log.add("pull video");
        return true;
    }
    // The join calls, this one and those below, report that the join was accepted but neither log
    // it nor touch the delegate. No join outcome follows from them, so a test waiting for one
    // would wait in vain with this list.
    bool joinMainRoom(std::uint32_t, std::weak_ptr<core::JoinDelegate>) override { return true; }
    bool joinMainRoomUseShortId(const std::string&, std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinDstRoom(std::uint32_t, std::uint32_t, std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinSubRoom(std::uint32_t, std::uint32_t, const std::string&,
                     std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    bool joinSubRoom(std::uint32_t, std::uint32_t, std::uint32_t, const core::Bytes&,
                     std::weak_ptr<core::JoinDelegate>) override {
        return true;
    }
    void setJoinDelegate(std::weak_ptr<core::JoinDelegate>) override {}
    bool enterRoomResult(int, const std::string&, int) override { return true; }
    void closeVoiceServer() override {}
    void closeVideoServer() override {}
    bool pendingProxy(std::uint32_t) override { return true; }
    void updateRoomInfo(std::uint32_t, const std::optional<std::string>&, const std::optional<std::string>&,
                        std::uint32_t) override {}
    bool queryRoomInfo(std::uint32_t, const std::vector<std::uint8_t>&) override { return true; }
    bool queryUserRoomInfo(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override {
        return true;
    }
    bool batchQueryOtherUserInfoInRoom(std::uint32_t, const std::vector<std::uint32_t>&) override {
        return true;
    }
    bool setRoomFavor(std::uint32_t, bool) override { return true; }
    bool deleteMineRoom(std::uint32_t) override { return true; }
    bool pullVideoUrl(std::uint32_t, std::uint32_t) override { return true; }
    bool getCreatedRoom() override { return true; }
    bool getMineRoom() override { return true; }
    bool isRoomKeeped(std::uint32_t) const override { return false; }
    std::size_t getFavorRoomNum() const override { return 0; }
    std::size_t getMyRoomNum() const override { return 0; }
    const core::RoomInfo* getMyRoomInfo(std::size_t) const override { return nullptr; }
    std::vector<core::RoomInfo> getAllRecentAndFavorRooms() const override { return {}; }
    // Returns the public vector itself, so a test fills rooms to decide what the core sees.
    // clearBelongRooms leaves it alone.
    const std::vector<core::RoomInfo>& userBelongRooms() const override { return rooms; }
    void clearBelongRooms() override {}
    core::DelegateProxy<core::RoomListListener>& getDelegateProxy() override { return proxy; }
    Log& log;
    core::Account& account;
    std::vector<core::RoomInfo> rooms;
    core::DelegateProxy<core::RoomListListener> proxy;
};

struct FakeVoiceManager final : core::IVoiceManager {
    explicit FakeVoiceManager(Log& log) : log(log) {}
    void exitFromVoiceServer() override { log.add("voice exit"); }
    void onChangeModeOrCodec() override { log.add("voice codec"); }
    Log& log;
};

struct FakeVideoManager final : core::IVideoManager {
    explicit FakeVideoManager(Log& log) : log(log) {}
    // The code becomes part of the line: shutdown(3) logs "video shutdown 3", so a check with
    // Log::has has to name the code too.
    void shutdown(std::int32_t code) override { log.add("video shutdown " + std::to_string(code)); }
    Log& log;
};

struct FakeAudioConfig final : core::IAudioConfig {
    // Keeps the raw bytes of each call without parsing them, so tests compare exactly what was
    // passed on, and the size tells how often it happened.
    void parseFromXml(const core::Bytes& bytes) override { xml.push_back(bytes); }
    std::vector<core::Bytes> xml;
};

// Fakes of the room list and the per-room objects; with `real` set the core's own room list. The
// anchor and ticket services are always the core's own: they only listen on the proxy.
struct FakeFactory final : core::DirectorySessionFactory {
    Log log;
    // makeRoomList dereferences this, yet SessionRig can fill it in only once the manager exists.
    // The fake list must therefore not be requested while the manager is still being constructed.
    core::Account* account = nullptr;
    // Read at the moment a list is made, so it has to be set before that; changing it later does
    // not swap a list already in use.
    bool real = false;
    std::unique_ptr<core::IRoomList> makeRoomList(core::InterfaceManager& manager) override {
        if (real) {
            return DirectorySessionFactory::makeRoomList(manager);
        }
        return std::make_unique<FakeRoomList>(log, *account);
    }
    std::unique_ptr<core::IVoiceManager> makeVoiceManager(std::uint32_t sub, std::uint32_t uin) override {
        // The numbers are the sub room and then the user: makeVoiceManager(5, 10001) logs "voice 5
        // 10001".
        log.add("voice " + std::to_string(sub) + " " + std::to_string(uin));
        return std::make_unique<FakeVoiceManager>(log);
    }
    std::shared_ptr<core::IAudioConfig> makeAudioConfig() override {
        auto config = std::make_shared<FakeAudioConfig>();
        // The factory keeps a share of each config, so a test can still inspect it after the room
        // that used it is gone.
        configs.push_back(config);
        return config;
    }
    std::vector<std::shared_ptr<FakeAudioConfig>> configs;
    std::unique_ptr<core::IRoom> makeRoom(std::uint32_t main, std::uint32_t sub) override {
        auto room = std::make_unique<FakeRoom>(log, main, sub);
        // Only a view: the caller owns the room, so the pointer dangles once that room is
        // destroyed. Each new room replaces it.
        lastRoom = room.get();
        return room;
    }
    FakeRoom* lastRoom = nullptr;
};

struct LoginScreen final : core::RvloginDelegate {
    // Results pile up and nothing here clears them. A test that logs in twice has to clear the
    // list itself before waiting for the second result.
    std::vector<std::pair<int, std::optional<std::string>>> results;
    int pictures = 0;
    void onLoginResult(int result, const std::optional<std::string>& text) override {
        results.emplace_back(result, text);
    }
    void onLoginNeedPicture(const Bytes&) override { ++pictures; }
};

struct ChannelScreen final : core::ChannelDelegate {
    std::vector<int> breakDowns;
    int restores = 0;
    int asks = 0;
    // Counts the question and leaves the asker without an answer, so a test that needs one has to
    // give it by another route.
    void askChannelSupportWWAN(core::ChannelAsker&) override { ++asks; }
    void channelBreakDown(int code) override { breakDowns.push_back(code); }
    void channelRestore() override { ++restores; }
    // What the link said of itself, in order: "down <ms>" and "retry".
    std::vector<std::string> link;
    void channelDown(std::chrono::milliseconds retryIn) override {
        link.push_back("down " + std::to_string(retryIn.count()));
    }
    void channelRetry() override { link.push_back("retry"); }
};

class SessionRig {
public:
    explicit SessionRig(std::function<void(core::LoginChainSettings&)> adjust = {}) {
        // Copied before the manager exists, since the connect hook compares against this copy from
        // the network thread and would otherwise take the proxy fake for some other target.
        proxyPort = proxyPeer.port();
        core::LoginChainSettings settings;
        settings.directoryHost = "127.0.0.1";
        settings.directoryPort = dirPeer.port();
        settings.lastResortProxy = "127.0.0.1";
        settings.lastResortPort = proxyPeer.port();
        if (adjust) {
            // Runs after the loopback defaults are in place, so a test can override single
            // settings and keep the rest.
            adjust(settings);
        }
        // Filled by position, so the order must follow the fields of CoreEnvironment. Most entries
        // refer to members of the rig, which is why those have to outlive the manager.
        core::CoreEnvironment env{loop,
                                  network,
                                  defaults,
                                  notifications,
                                  reachability,
                                  random,
                                  lifecycle,
                                  dir.path() / "Documents",
                                  *stats.context,
                                  factory,
                                  [this](const std::string& version) {
                                      hostVersion = version;
                                      auto made = std::make_unique<FakeSdk>();
                                      // The manager side takes ownership and the rig keeps a raw
                                      // pointer to script the fake. sdk stays null until this
                                      // factory has been called, and a further call would redirect
                                      // it to the newer fake.
                                      sdk = made.get();
                                      return made;
                                  },
                                  [this](stats::RVDvaHooks hooks) {
                                      auto made = std::make_unique<FakeDva>();
                                      // The hooks are kept in the fake so that a test can call
                                      // them as the statistics library would.
                                      made->hooks = std::move(hooks);
                                      dva = made.get();
                                      return made;
                                  },
                                  {},
                                  &worker,
                                  nullptr,
                                  settings};
        manager = std::make_unique<core::InterfaceManager>(std::move(env));
        factory.account = &manager->account();
        manager->account().setChannelDelegate(&channelScreen);
        helloOk();
    }
    ~SessionRig() {
        // Has to come first: a connect parked at the gate blocks the network thread, and tearing
        // things down while it waits could hang. The manager then goes while everything it refers
        // to is still alive.
        letProxyConnectsGo();
        manager.reset();
    }

    // A proxy whose accept queue is full: from now on a connect to the proxy fake waits on the
    // network thread until it is let go, whatever the main loop does meanwhile, and then completes.
    void holdProxyConnects() {
        const std::lock_guard lock(gate);
        connectsHeld = true;
    }
    void letProxyConnectsGo() {
        {
            const std::lock_guard lock(gate);
            // Changed under the mutex so a waiting connect cannot miss it between testing its
            // condition and going to sleep. The lock is released before the notify, so the woken
            // thread can take it straight away.
            connectsHeld = false;
        }
        gateOpened.notify_all();
    }

    core::RvLoginHelper& chain() { return manager->loginHelper(); }
    core::Account& account() { return manager->account(); }

    // The directory answers verify with `verify` and the query with `query` (silence when empty).
    void scriptDirectory(std::optional<Bytes> verify, std::optional<Bytes> query) {
        // Only a missing optional means silence. An optional that holds zero bytes still produces
        // a reply, just one with an empty body.
        if (verify) {
            dirPeer.script(378, 1, {ChannelPeer::Action::Reply, dirPeer.directoryReply(378, *verify)});
        } else {
            dirPeer.script(378, 1, {ChannelPeer::Action::Silence, {}});
        }
        if (query) {
            dirPeer.script(12804, ChannelPeer::kAnySubcommand,
                           {ChannelPeer::Action::Reply, dirPeer.directoryReply(12804, *query)});
        } else {
            dirPeer.script(12804, ChannelPeer::kAnySubcommand, {ChannelPeer::Action::Silence, {}});
        }
    }

    // One result of servers (ip numbers) and ports per entry.
    static Bytes addressReply(
        const std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>>& results,
        std::uint32_t result = 0) {
        dir_interface::GetInterfaceListProto reply;
        reply.set_subcmd(dir_interface::SUB_CMD_GET_INTERFACE_BY_TYPE);
        // The result argument goes into the outer reply only; the inner response always reports 0.
        // A test can so fail the reply as a whole, but not the inner part, while the address list
        // stays filled in.
        reply.set_result(result);
        auto* rsp = reply.mutable_getinterfacebytypersp();
        rsp->set_result(0);
        // Each pair becomes one entry, with its servers and ports listed independently. {{ip1,
        // ip2}, {8000}} gives one entry with two servers and one port, and a pair of empty lists
        // gives an entry with neither.
        for (const auto& [ips, ports] : results) {
            auto* entry = rsp->add_inf_res();
            entry->set_inf_type(proto_access::InfRVX);
            for (const auto ip : ips) {
                auto* server = entry->add_inf_svr();
                server->set_ip(ip);
                server->set_idc(0);
            }
            for (const auto port : ports) {
                entry->add_inf_port(port);
            }
        }
        Bytes bytes;
        (void)pb::serialize(reply, bytes);
        return bytes;
    }
    // The address number has its first octet in the lowest byte: 0x0100007F is 7F 00 00 01 from
    // the low end, that is 127.0.0.1. The port is the proxy fake's real one, so following this
    // reply leads to it.
    Bytes loopbackReply() const { return addressReply({{{0x0100007F}, {proxyPeer.port()}}}); }

    static Bytes loginReply(std::uint32_t result = 0, std::uint32_t hellotime = 30) {
        phonesvr_protos::SLoginRsp rsp;
        rsp.set_result(result);
        rsp.set_nickname("小明");
        rsp.set_score(7);
        rsp.set_sex(2);
        rsp.set_hellotime(hellotime);
        rsp.set_headtimestamp(1234);
        rsp.set_headlogo("logo-key");
        Bytes bytes;
        (void)pb::serialize(rsp, bytes);
        return bytes;
    }
    void scriptProxyLogin(const Bytes& payload, int times = -1) {
        proxyPeer.script(0x3100, 1,
                         {ChannelPeer::Action::Reply, proxyPeer.proxyReply(0x3100, 1, payload, true)}, times);
    }
    void helloOk() {
        proxyPeer.script(
            12545, 4, {ChannelPeer::Action::Reply, proxyPeer.proxyReply(12545, 4, fromHex("08 00"), true)});
    }

    // Starts a login and has the library succeed.
    void libraryLogin(std::vector<login::MemSig> sigs = {stSig()}) {
        // A failed ASSERT returns from this helper alone. The library callback is then skipped,
        // but the calling test carries on unless it checks for fatal failures.
        ASSERT_EQ(chain().login("10001", "secret", &screen), 0);
        sdk->succeed(std::move(sigs));
    }
    bool waitForResult() {
        // Looks for any result at all, so it returns at once when one from an earlier login is
        // still in the list.
        return loop.runUntil([&] { return !screen.results.empty(); });
    }
    // A whole successful login; the proxy answers every hello.
    void loginFully() {
        // Both peers are scripted before the login starts, because the requests go out as soon as
        // the library has succeeded and must find their answers ready.
        scriptDirectory(fromHex("01 00"), loopbackReply());
        scriptProxyLogin(loginReply());
        libraryLogin();
        ASSERT_TRUE(waitForResult());
        ASSERT_EQ(screen.results.front().first, 0);
        ASSERT_EQ(account().getSessionState(), core::kSessionLoggedIn);
    }
    // Runs the loop in short real-time slices until the condition holds (for conditions on what a
    // fake saw, which no loop arrival announces).
    bool pump(const std::function<bool()>& done) {
        // Gives up after 500 slices of 20 ms, about 10 seconds. The condition is tested again
        // before every slice, so a change that no loop event announces is noticed within roughly
        // one slice.
        for (int i = 0; i < 500 && !done(); ++i) {
            (void)loop.runUntil(done, std::chrono::milliseconds(20));
        }
        // Lets the work set off by the awaited event finish before the test goes on. The condition
        // is then evaluated afresh, since that work may have changed it.
        loop.runUntilIdle();
        return done();
    }
    bool dirFrames(std::size_t n) {
        // n counts all frames the directory fake reports, not just new ones, so a test waiting for
        // one more has to add those already there.
        return pump([&] { return dirPeer.frames().size() >= n; });
    }
    // Runs the loop until the proxy fake has read n frames and what followed ran.
    bool proxyFrames(std::size_t n) {
        // waitForFrames blocks this thread without turning the loop, so sends still queued on the
        // loop must be flushed first or the wait could never be satisfied.
        loop.runUntilIdle();
        if (!proxyPeer.waitForFrames(n)) {
            return false;
        }
        loop.runUntilIdle();
        return true;
    }
    [[nodiscard]] std::vector<ChannelPeer::Frame> proxyFramesOf(std::uint16_t command,
                                                                int subcmd = -1) const {
        std::vector<ChannelPeer::Frame> out;
        for (auto& f : proxyPeer.frames()) {
            // A negative subcmd accepts every subcommand. proxyFramesOf(0x3100, 1) returns just
            // the login requests, proxyFramesOf(0x3100) everything sent under that command.
            if (f.command == command && (subcmd < 0 || f.subcmd == subcmd)) {
                out.push_back(f);
            }
        }
        return out;
    }

    testsupport::TempDir dir;
    platform::ManualLoop loop;
    // None of the rig's helpers turn this loop. Work posted to it stays put until the test runs
    // it, which lets a test look at the state in between.
    platform::ManualLoop worker;
    // Port 8000 always refuses; the proxy fake's port refuses while refuseProxy is set. Connect
    // attempts to the proxy fake are counted (on the network thread).
    std::atomic<bool> refuseProxy{false};
    std::atomic<int> proxyConnectAttempts{0};
    // The proxy fake's port, kept apart: the network thread may still connect while the fake goes.
    std::atomic<std::uint16_t> proxyPort{0};
    // The gate's members are declared before network and so are destroyed after it, which keeps
    // them valid for a hook still running on the network thread.
    std::mutex gate;
    std::condition_variable gateOpened;
    bool connectsHeld = false;  // guarded by gate
    // Connects that waited at the gate (counted on the network thread as each arrives there).
    std::atomic<int> heldConnects{0};
    platform::NetworkService network{[this] {
        auto options = coretest::offPort8000();
        // The hook from offPort8000 is copied into the lambda before the assignment replaces it.
        // Reading options.connectFault inside the new hook instead would not reach the old rule.
        options.connectFault = [this, port8000 = options.connectFault](
                                   const platform::Endpoint& target) -> std::optional<platform::NetError> {
            if (target.port == proxyPort) {
                // Counted before the gate, so an attempt that is held counts here at once and
                // again in heldConnects.
                ++proxyConnectAttempts;
                std::unique_lock lock(gate);
                if (connectsHeld) {
                    ++heldConnects;
                    // Waiting releases the mutex, which letProxyConnectsGo needs to open the gate.
                    // The predicate guards against spurious wake-ups.
                    gateOpened.wait(lock, [this] { return !connectsHeld; });
                }
                lock.unlock();
                // Read only after the gate has opened, so a test can hold a connect, set
                // refuseProxy and then let it go to have that same attempt refused.
                if (refuseProxy) {
                    return platform::NetError::Refused;
                }
            }
            // Other targets, and proxy connects that were not refused, still go through the port
            // 8000 rule.
            return port8000(target);
        };
        return options;
    }()};
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::NotificationCenter notifications{loop};
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    // The fixed seed makes the random choices repeat from run to run, so a failure can be
    // reproduced.
    platform::SeededRandom random{7};
    platform::FakeAppLifecycle lifecycle;
    statstest::StatsRig stats;
    FakeFactory factory;
    peers::DirectoryPeer dirPeer{coretest::kKey};
    peers::ProxyPeer proxyPeer{coretest::kKey};
    // This and dva are views of objects owned on the manager's side: null until their factory has
    // run, and not to be used after the manager is gone.
    FakeSdk* sdk = nullptr;
    FakeDva* dva = nullptr;
    std::string hostVersion;
    LoginScreen screen;
    ChannelScreen channelScreen;
    // Declared last so that it is destroyed before the members it refers to, even if the
    // destructor's explicit reset were removed. New members that the manager uses belong above it.
    std::unique_ptr<core::InterfaceManager> manager;
};

}  // namespace sessiontest
