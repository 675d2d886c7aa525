#pragma once
// The real transfer client over loopback to the fake login server's transfer service, for the
// transfer's users: the network rig, a core with its signature tables, and platform data.

#include <memory>

#include "FakeTranCore.h"
#include "LoginRig.h"
#include "PlatformRig.h"
#include "login/transfer/PloginTranSdk.h"

namespace login::testing {

struct TransferLoopback {
    PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();
    FakeTranCore core;
    // Declared last so it goes first: the fake server's threads end before the device's folders
    // are removed, and no descriptor of theirs can be reused underneath them.
    LoginNetRig net{LoginNetRig::Options{}};

    peers::LoginTransferPeer& service() { return net.peer.transfer(); }
    PloginTranClientFactory factory() {
        return makePloginTranSdkFactory({net.loop, LoginNetwork{*net.network, *net.http}, net.info,
                                         secureRandomSource(), service().port()},
                                        core);
    }
    // Runs the loop until done() or the real-time limit.
    bool runUntil(const std::function<bool()>& done) { return net.loop.runUntil(done); }
};

}  // namespace login::testing
