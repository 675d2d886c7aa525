/*
 * Runs a whole pool of login processes on the network rig and turns their callbacks into lines a
 * test can compare. A test takes a process from prepared(), makes its signature with tgtgt(),
 * starts a login and then turns the loop with waitForEvents(). Picture steps are answered
 * automatically unless the test replaces the hook.
 */
#pragma once
// The process tests' rig: a pool of login processes against the fake login server, and a double of
// the core client that records what each process forwards.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoginRig.h"
#include "login/Md5.h"
#include "login/process/UserLoginProcessManager.h"

namespace login::testing {

// Plays the core client: records what each process forwards, with the sender's tag.
class ClientDouble final : public UserLoginProcessDelegate {
public:
    std::vector<std::string> events;
    std::function<void(UserLoginProcess&)> onShowPicture;

    void record(UserLoginProcess& sender, const std::string& what) {
        // Process 2 failing with result 5 gives "2 failed 5"; the error info is not recorded.
        events.push_back(std::to_string(sender.dwProcessIndex()) + " " + what);
    }
    void caculateChallenge(UserLoginProcess& sender) override { record(sender, "challenge"); }
    void protocolLoginSuccessSig(UserLoginProcess& sender) override { record(sender, "success"); }
    void protocolNegotiateSecGUID(UserLoginProcess& sender) override { record(sender, "secguid"); }
    void protocolLoginFailed(UserLoginProcess& sender, int result, const PloginErrInfo&) override {
        record(sender, "failed " + std::to_string(result));
    }
    void protocolLoginError(UserLoginProcess& sender, int result, const PloginErrInfo&) override {
        record(sender, "error " + std::to_string(result));
    }
    void protocolShowPicture(UserLoginProcess& sender) override {
        record(sender, "picture");
        if (onShowPicture) {
            onShowPicture(sender);
        }
    }
    void protocolInputSmsCode(UserLoginProcess& sender, const PloginMbPhoneInfo&) override {
        record(sender, "sms");
    }
    void protocolInputSmsCodeBySmsVerifyLogin(UserLoginProcess& sender) override {
        record(sender, "sms-verify");
    }
};

struct PoolRig : LoginNetRig {
    ClientDouble client;
    std::unique_ptr<UserLoginProcessManager> pool;

    PoolRig() : PoolRig(Options{}) {}
    explicit PoolRig(const Options& options) : LoginNetRig(options) {
        // Reset before the pool exists, so that the tags in the events do not depend on tests run
        // earlier in the same program.
        UserLoginProcess::resetTagCounterForTesting();
        pool = std::make_unique<UserLoginProcessManager>(services(), 8001, "1.0.0.0", 0x01000000, 1, &client,
                                                         nullptr);
        pool->setProcessDispatchQueue(loop);
        client.onShowPicture = [](UserLoginProcess& sender) {
            // A failed ASSERT_TRUE returns from this lambda, so checkPic() is not called without a
            // filed code.
            ASSERT_TRUE(fileTypedPicture(sender.ploginProtocol()));
            EXPECT_EQ(sender.checkPic(), 0);
        };
    }
    // The pool holds a pointer to client, so it must go first. The explicit reset keeps that true
    // even if the members are reordered.
    ~PoolRig() { pool.reset(); }

    UserLoginProcess& prepared() {
        UserLoginProcess& process = pool->emptyUserLoginProcess();
        process.ploginProtocol().setSrcAppid(16, 1, kDstAppid, 1);
        process.ploginProtocol().setPkgHeadUin(10001);
        process.setTmpUserAccount("10001");
        return process;
    }
    MemSig tgtgt(UserLoginProcess& process) {
        MemSig sig;
        const auto passwordMd5 = md5_digest(asBytes("secret"));
        // EXPECT and not ASSERT, which needs a void function; on failure the signature is still
        // returned as it stands.
        EXPECT_TRUE(process.ploginProtocol().genTGTGTbyPasswd(*passwordMd5, 10001, 1, &sig, 1, 0));
        return sig;
    }
    bool waitForEvents(std::size_t n) {
        // n counts all events since the rig was made: after two events, waiting for one more takes
        // 3.
        return loop.runUntil([&] { return client.events.size() >= n; });
    }
};

}  // namespace login::testing
