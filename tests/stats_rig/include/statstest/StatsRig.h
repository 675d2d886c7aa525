/*
 * Builds a complete statistics context for a test on services the test can set and read back.
 * StatsRig owns those services and passes them to the context in makeContext(), and the fakes
 * reach back into the context through contextPointer. What the context does shows in public fields
 * such as the store's counters, the error texts and the logged lines, which survive restart().
 * fixTimeZone() has to run before localTime() or a default RigOptions, because both depend on the
 * process's zone.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/ManualLoop.h"
#include "platform/Pasteboard.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "stats/StatsContext.h"
#include "testsupport/TempDir.h"

namespace statstest {

using testsupport::runPython;
using testsupport::TempDir;

// Local times in tests follow one fixed zone, eight hours east of UTC without daylight saving, so
// that a local date differs from the UTC date for part of each day.
inline void fixTimeZone(const char* zone = "Asia/Shanghai") {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Seconds since 1970 of a local time in the fixed zone.
inline std::int64_t localTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out daylight saving from the zone, which matters when
    // fixTimeZone is given a zone that has it.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

// A store that keeps everything in memory and makes a user the way the real one does.
class FakeStore final : public stats::DVAStoreService {
public:
    // Keeps a reference to the rig's pointer, not its value: the pointer is still null here and
    // changes at a restart.
    explicit FakeStore(stats::StatsContext*& context) : m_context(context) {}

    void loadConfig(const std::function<void(const stats::DVADataConfig&)>& each) override {
        for (const auto& [type, config] : configs) {
            each(config);
        }
    }
    void storeConfig(const stats::DVADataConfig& config) override {
        configs[config.type] = config;
        ++configWrites;
    }
    // On a fresh store the first load creates the user and counts that as a write, so two loads
    // leave userLoads at 2 and userWrites at 1.
    std::optional<stats::DVAUser> loadUser() override {
        ++userLoads;
        // A forced failure counts as a load but creates no user, so a later load can still make
        // one.
        if (failUserLoad) {
            return std::nullopt;
        }
        if (!user) {
            const auto& env = m_context->helper().getEnv();
            user = stats::DVAUser{env.deviceid.value_or(""), 0, env.app_version, m_context->nowSeconds()};
            ++userWrites;
        }
        return user;
    }
    void storeUser(const stats::DVAUser& changed) override {
        user = changed;
        ++userWrites;
    }
    // Calls the completion before returning, once the event is in the list, so a callback that
    // looks at events finds it there. An empty completion is allowed.
    void storeEvent(stats::DVAEventPtr event, std::function<void()> completion) override {
        events.push_back(std::move(event));
        if (completion) {
            completion();
        }
    }

    std::map<std::uint32_t, stats::DVADataConfig> configs;
    int configWrites = 0;
    std::optional<stats::DVAUser> user;
    bool failUserLoad = false;
    int userLoads = 0;
    int userWrites = 0;
    std::vector<stats::DVAEventPtr> events;

private:
    stats::StatsContext*& m_context;
};

class RecordingErrors final : public stats::DVAErrorReporter {
public:
    void trackError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// Leaves fixed results in the settings, as the dispatcher's speed test does.
class FakeSpeedTester final : public stats::DVASpeedTester {
public:
    explicit FakeSpeedTester(stats::StatsContext*& context) : m_context(context) {}
    void speedTest(const std::string& text) override {
        texts.push_back(text);
        m_context->config().update([](stats::DVASettings& s) {
            s.sp = R"([{"dm":"a","pt":81,"st":0}])";
            s.cn = "WIFI";
        });
    }
    std::vector<std::string> texts;

private:
    stats::StatsContext*& m_context;
};

inline platform::DeviceInfo testDevice() {
    platform::DeviceInfo info;
    info.machine = "x86_64";
    info.model = "ThinkStation P3";
    info.systemName = "Linux";
    info.systemVersion = "6.1.0-18-amd64";
    info.deviceName = "desk";
    info.vendorId = "5B1E3C9A-0F3D-5E8B-9A77-2D4C6E8F1A3B";
    info.timeZone = "Asia/Shanghai";
    info.language = "zh_CN";
    info.screenPixels = platform::ScreenSize{1080, 1920};
    return info;
}

struct RigOptions {
    platform::DeviceInfo device = testDevice();
    // The number holds the same address with its first octet in the lowest byte: 0x1401A8C0 read
    // from the low end is C0, A8, 01, 14, or 192.168.1.20.
    std::vector<platform::NetInterface> interfaces = {
        {"lo", "127.0.0.1", 0x0100007F, ""},
        {"en0", "192.168.1.20", 0x1401A8C0, "0a:1b:2c:3d:4e:5f"},
    };
    stats::ApplicationInfo application{std::string("2.3.0"), std::string("230"), "com.example.app"};
    // Worked out when the options object is made, in the zone set by then; at UTC+8 this is 01:00
    // UTC on the same date.
    std::int64_t startSeconds = localTime(2026, 3, 10, 9, 0, 0);
};

// One statistics context on fixed services: a manual wall clock, a fake network, a fixed device,
// files in a temporary folder, and a manual loop for every queue.
class StatsRig {
public:
    explicit StatsRig(RigOptions options = {})
        : clock(std::chrono::seconds(options.startSeconds)),
          device(options.device, options.interfaces),
          root(platform::DataRoot::at(dir.path())),
          defaults(dir.path() / "defaults.plist"),
          pasteboards(dir.path() / "pasteboards"),
          store(contextPointer),
          speedTester(contextPointer),
          application(std::move(options.application)) {
        makeContext();
    }

    // A new context over the same files and services, as at the next start of the application.
    void restart() {
        // The old context goes first, so that the rig never has two contexts working on the same
        // files.
        context.reset();
        makeContext();
    }

    [[nodiscard]] std::vector<std::string> logged() const { return lines; }
    // Matches a whole line exactly, not a part of one, and looks through the lines of earlier
    // contexts too.
    [[nodiscard]] bool loggedLine(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared first because root, defaults and pasteboards are built from its path and must be
    // destroyed before it.
    TempDir dir;
    platform::ManualWallClock clock;
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::FixedDeviceIdentity device;
    platform::DataRoot root;
    platform::UserDefaults defaults;
    platform::Pasteboards pasteboards;
    platform::SeededRandom random{7};
    platform::ManualLoop loop;
    stats::StatsContext* contextPointer = nullptr;
    FakeStore store;
    RecordingErrors errors;
    FakeSpeedTester speedTester;
    stats::ApplicationInfo application;
    std::vector<std::string> lines;
    // Declared last so that it is destroyed first, while the services, hooks and log it was given
    // still exist.
    std::unique_ptr<stats::StatsContext> context;

private:
    void makeContext() {
        stats::StatsServices services{clock,
                                      reachability,
                                      device,
                                      defaults,
                                      pasteboards,
                                      root,
                                      random,
                                      loop,
                                      loop,
                                      loop,
                                      loop,
                                      application,
                                      [this](std::string_view line) { lines.emplace_back(line); }};
        context = std::make_unique<stats::StatsContext>(std::move(services),
                                                        stats::StatsHooks{&store, &speedTester, &errors});
        // Set only once the constructor has returned, so a fake must not be asked during
        // construction for anything that needs the context.
        contextPointer = context.get();
    }
};

}  // namespace statstest
