#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReachabilityMonitor.h"
#include "RouteNotices.h"
#include "peers/Wait.h"
#include "platform/Log.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"

using namespace platform;
using detail::NoticeSocket;
using detail::ReachabilityMonitor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One message as the kernel writes it (host byte order): a header and a zeroed body of `body`
// bytes, padded to the next message; `claimed` writes another length into the header.
Bytes message(std::uint16_t type, std::size_t body, std::optional<std::uint32_t> claimed = std::nullopt) {
    nlmsghdr header{};
    header.nlmsg_len = claimed.value_or(static_cast<std::uint32_t>(NLMSG_LENGTH(body)));
    header.nlmsg_type = type;
    Bytes out(NLMSG_SPACE(body));
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

const Bytes kLinkUp = message(RTM_NEWLINK, sizeof(ifinfomsg));
const Bytes kLinkGone = message(RTM_DELLINK, sizeof(ifinfomsg));
const Bytes kAddressAdded = message(RTM_NEWADDR, sizeof(ifaddrmsg));
const Bytes kAddressGone = message(RTM_DELADDR, sizeof(ifaddrmsg));
const Bytes kRouteAdded = message(RTM_NEWROUTE, sizeof(rtmsg));
const Bytes kRouteGone = message(RTM_DELROUTE, sizeof(rtmsg));
const Bytes kGarbage = {0xde, 0xad, 0xbe, 0xef, 0x10, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
                        0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

struct NoticeCase {
    std::string name;
    Bytes datagram;
    bool announces;
};

// The datagram is outside input: only a whole message of a change type counts, and a length that
// lies ends the walk.
TEST(RouteNotices, OnlyAWholeMessageOfAChangeTypeAnnouncesAChange) {
    const NoticeCase cases[] = {
        {"link_up", kLinkUp, true},
        {"link_gone", kLinkGone, true},
        {"address_added", kAddressAdded, true},
        {"address_gone", kAddressGone, true},
        {"route_added", kRouteAdded, true},
        {"route_gone", kRouteGone, true},
        {"change_after_other_messages",
         join({message(NLMSG_NOOP, 0), message(RTM_NEWNEIGH, 12), kRouteAdded}), true},
        {"header_only_change", message(RTM_NEWLINK, 0), true},
        {"end_and_error_only", join({message(NLMSG_DONE, 4), message(NLMSG_ERROR, sizeof(nlmsgerr))}), false},
        {"neighbour_only", message(RTM_NEWNEIGH, 12), false},
        {"empty", {}, false},
        {"header_cut_short", cut(kLinkUp, 10), false},
        {"body_cut_short", cut(kLinkUp, sizeof(nlmsghdr) + 4), false},
        {"length_past_the_end", message(RTM_NEWROUTE, sizeof(rtmsg), 4096), false},
        {"length_below_a_header", message(RTM_NEWROUTE, sizeof(rtmsg), 8), false},
        {"length_zero", message(RTM_NEWROUTE, sizeof(rtmsg), 0), false},
        {"change_behind_a_length_past_the_end", join({message(NLMSG_NOOP, 0, 4096), kRouteAdded}), false},
        {"change_behind_a_length_of_zero", join({message(NLMSG_NOOP, 0, 0), kRouteAdded}), false},
        {"garbage", kGarbage, false},
    };
    for (const NoticeCase& c : cases) {
        EXPECT_EQ(detail::announcesChange(c.datagram), c.announces) << c.name;
        // A datagram that does not start on a header's alignment reads the same.
        Bytes shifted(c.datagram.size() + 1);
        std::copy(c.datagram.begin(), c.datagram.end(), shifted.begin() + 1);
        EXPECT_EQ(detail::announcesChange(std::span(shifted).subspan(1)), c.announces)
            << c.name << " shifted";
    }
}

// A socket pair stands in for the kernel's route socket: datagrams keep their bounds as there.
struct NoticePair {
    NoticePair() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        monitorEnd = ends[0];
        testEnd = ends[1];
    }
    ~NoticePair() { ::close(testEnd); }
    NoticePair(const NoticePair&) = delete;
    NoticePair& operator=(const NoticePair&) = delete;

    void send(const Bytes& datagram) const {
        EXPECT_EQ(::send(testEnd, datagram.data(), datagram.size(), 0),
                  static_cast<ssize_t>(datagram.size()));
    }
    // The monitor's end, handed over to it.
    NoticeSocket socket(bool fromKernelOnly = false) const {
        return NoticeSocket(monitorEnd, fromKernelOnly);
    }

    int monitorEnd = -1;
    int testEnd = -1;
};

// The network state as a test scripts it: the first read finds `first`, every later one `later`.
// Reads run on the monitor's loop and the constructing thread, and are counted.
struct ScriptedState {
    NetworkStatus first = NetworkStatus::WiFi;
    std::atomic<NetworkStatus> later{NetworkStatus::NotReachable};
    std::atomic<int> reads{0};

    NetworkStatus read() { return reads.fetch_add(1) == 0 ? first : later.load(); }
};

// What the monitor reported, on its loop.
struct Reported {
    std::mutex mutex;
    std::vector<NetworkStatus> changes;  // guarded by mutex

    void add(NetworkStatus status) {
        std::lock_guard lock(mutex);
        changes.push_back(status);
    }
    std::vector<NetworkStatus> all() {
        std::lock_guard lock(mutex);
        return changes;
    }
};

// Waits until the monitor has taken every datagram off its socket, then for the loop's turn that
// took them to end.
void waitUntilDrained(Loop& loop, int monitorEnd) {
    const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    pollfd pending{monitorEnd, POLLIN, 0};
    while (::poll(&pending, 1, 0) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "datagrams left unread";
    EXPECT_TRUE(loop.postAndWait([] {}));
}

struct MonitorCase {
    std::string name;
    std::vector<Bytes> datagrams;
    NetworkStatus later;
    int reads;  // the first, when made, included
    std::vector<NetworkStatus> reported;
    bool fromKernelOnly = false;
};

// The state is read again only when notices arrived that announce a change, once for all that were
// pending, and a status that changed is reported; nothing else makes it read.
TEST(ReachabilityMonitor, ReadsAgainOnlyAfterNoticesOfAChange) {
    using enum NetworkStatus;
    const MonitorCase cases[] = {
        {"link_notice", {kLinkGone}, NotReachable, 2, {NotReachable}},
        {"address_notice", {kAddressGone}, NotReachable, 2, {NotReachable}},
        {"route_notice", {kRouteGone}, MobileData, 2, {MobileData}},
        {"pending_notices_read_once",
         {kLinkUp, kAddressAdded, kRouteAdded, kRouteGone},
         NotReachable,
         2,
         {NotReachable}},
        {"notice_without_a_change", {kRouteAdded}, WiFi, 2, {}},
        {"truncated_notice", {cut(kLinkGone, 10)}, NotReachable, 1, {}},
        {"lying_length", {message(RTM_DELROUTE, sizeof(rtmsg), 4096)}, NotReachable, 1, {}},
        {"garbage", {kGarbage}, NotReachable, 1, {}},
        {"garbage_beside_a_notice", {kGarbage, kRouteGone, kGarbage}, NotReachable, 2, {NotReachable}},
        {"notice_not_from_the_kernel", {kLinkGone}, NotReachable, 1, {}, true},
        {"no_notice", {}, NotReachable, 1, {}},
    };
    for (const MonitorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadLoop loop("reachability", ThreadLoop::Waits::TasksAndDescriptors);
        NoticePair pair;
        // Queued before the monitor looks, so that they are all pending at its first turn.
        for (const Bytes& datagram : c.datagrams) {
            pair.send(datagram);
        }
        ScriptedState state;
        state.later = c.later;
        Reported reported;
        ReachabilityMonitor monitor(
            loop, pair.socket(c.fromKernelOnly), [&] { return state.read(); },
            [&](NetworkStatus s) { reported.add(s); });
        waitUntilDrained(loop, pair.monitorEnd);
        EXPECT_EQ(state.reads.load(), c.reads);
        EXPECT_EQ(reported.all(), c.reported);
        EXPECT_EQ(monitor.status(), c.reads > 1 ? c.later : NetworkStatus::WiFi);
        bool follows = false;
        bool timed = true;
        EXPECT_TRUE(loop.postAndWait([&] {
            follows = monitor.followsNotices();
            timed = loop.hasTimer(&monitor, "poll");
        }));
        EXPECT_TRUE(follows);
        EXPECT_FALSE(timed) << "no timer wakes it: only a notice does";
    }
}

// The loop sleeps until a notice comes; the change it announces is reported from there.
TEST(ReachabilityMonitor, ANoticeWakesItFromItsSleep) {
    ThreadLoop loop("reachability", ThreadLoop::Waits::TasksAndDescriptors);
    NoticePair pair;
    ScriptedState state;
    std::promise<NetworkStatus> reported;
    ReachabilityMonitor monitor(
        loop, pair.socket(), [&] { return state.read(); }, [&](NetworkStatus s) { reported.set_value(s); });
    ASSERT_TRUE(loop.postAndWait([] {})) << "its first task, which watches the socket, has run";
    EXPECT_EQ(state.reads.load(), 1);

    pair.send(kRouteGone);
    auto change = reported.get_future();
    ASSERT_EQ(change.wait_for(peers::kEventDeadline), std::future_status::ready);
    EXPECT_EQ(change.get(), NetworkStatus::NotReachable);
    EXPECT_EQ(state.reads.load(), 2);
    EXPECT_EQ(monitor.status(), NetworkStatus::NotReachable);
}

struct FallbackCase {
    std::string name;
    bool withSocket;
};

// Without notices to wait on, it reads each second as before, and says why once.
TEST(ReachabilityMonitor, WithoutNoticesItReadsEachSecondAndSaysSoOnce) {
    const FallbackCase cases[] = {
        {"no_route_socket", false},
        // A manual loop waits on no descriptors: the socket cannot be watched there.
        {"loop_without_descriptors", true},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        ScopedLogSink sink(
            [&](LogLevel, std::string_view component, std::string_view text) {
                lines.push_back(std::string(component) + ": " + std::string(text));
            },
            LogLevel::info);
        ManualLoop loop;
        NoticePair pair;
        std::optional<NoticeSocket> socket;
        if (c.withSocket) {
            socket.emplace(pair.socket());
        } else {
            ::close(pair.monitorEnd);
        }
        ScriptedState state;
        state.later = NetworkStatus::WiFi;
        Reported reported;
        ReachabilityMonitor monitor(
            loop, std::move(socket), [&] { return state.read(); }, [&](NetworkStatus s) { reported.add(s); },
            "refused here");
        loop.runUntilIdle();
        EXPECT_FALSE(monitor.followsNotices());
        EXPECT_EQ(state.reads.load(), 1);
        loop.advance(Millis{999});
        EXPECT_EQ(state.reads.load(), 1);
        loop.advance(Millis{1});
        EXPECT_EQ(state.reads.load(), 2);
        state.later = NetworkStatus::MobileData;
        loop.advance(Millis{2000});
        EXPECT_EQ(state.reads.load(), 4);
        EXPECT_EQ(reported.all(), std::vector<NetworkStatus>{NetworkStatus::MobileData});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("reachability: no route notices"), std::string::npos) << lines[0];
        if (!c.withSocket) {
            EXPECT_NE(lines[0].find("refused here"), std::string::npos) << lines[0];
        }
    }
}

// A socket that fails gives way to the timer instead of waking the loop at every turn.
TEST(ReachabilityMonitor, ASocketThatFailsGivesWayToTheTimer) {
    std::promise<std::string> said;
    ScopedLogSink sink(
        [&](LogLevel, std::string_view, std::string_view text) { said.set_value(std::string(text)); },
        LogLevel::info);
    ThreadLoop loop("reachability", ThreadLoop::Waits::TasksAndDescriptors);
    NoticePair pair;
    ScriptedState state;
    state.later = NetworkStatus::WiFi;
    ReachabilityMonitor monitor(
        loop, pair.socket(), [&] { return state.read(); }, [](NetworkStatus) {});
    // In place of the socket, on the loop between two of its polls: something always readable that
    // no datagram can be read from.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    int replaced = -1;
    ASSERT_TRUE(loop.postAndWait([&] { replaced = ::dup2(other, pair.monitorEnd); }));
    ASSERT_EQ(replaced, pair.monitorEnd);
    ::close(other);
    auto line = said.get_future();
    ASSERT_EQ(line.wait_for(peers::kEventDeadline), std::future_status::ready);
    EXPECT_NE(line.get().find("the route socket failed"), std::string::npos);
    bool follows = true;
    bool polling = false;
    EXPECT_TRUE(loop.postAndWait([&] {
        follows = monitor.followsNotices();
        polling = loop.hasTimer(&monitor, "poll");
    }));
    EXPECT_FALSE(follows);
    EXPECT_TRUE(polling);
    EXPECT_EQ(state.reads.load(), 2) << "read once more: what was pending may have been a change";
}

// The kernel's own route socket, in a network namespace of a thread's own so that nothing outside
// changes: bringing its loopback link up sends the notices that the socket subscribed to.
TEST(RouteNotices, TheKernelsSocketAnnouncesALinkComingUp) {
    std::promise<std::string> outcome;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            outcome.set_value(std::string("skip: no network namespace here: ") + std::strerror(errno));
            return;
        }
        std::string why;
        auto notices = NoticeSocket::openRoute(&why);
        if (!notices) {
            outcome.set_value("skip: no route socket here: " + why);
            return;
        }
        if (notices->drain() != NoticeSocket::Drained::Nothing) {
            outcome.set_value("a notice before any change");
            return;
        }
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                        (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
        ::close(control);
        if (!up) {
            outcome.set_value(std::string("skip: cannot bring the link up: ") + std::strerror(errno));
            return;
        }
        // The notices were queued on the socket before the call that made them returned.
        const auto drained = notices->drain();
        outcome.set_value(drained == NoticeSocket::Drained::Announced ? "announced" : "not announced");
    }).join();
    const std::string result = outcome.get_future().get();
    if (result.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result, "announced");
}

}  // namespace
