// The statistics events the screens record without keys, as the statistics server receives them
// from the client's real services.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/InterfaceManager.h"
#include "hall/personal/PersonalPorts.h"
#include "platform/ManualLoop.h"
#include "statsserver/StatsServer.h"
#include "testsupport/TempDir.h"

namespace uitest::keyless {
namespace {

using namespace std::chrono_literals;

// None of them carries "kv", not even an empty one. The personal centre's and the followed-anchor
// grid's go through the personal centre's port, which is handed an empty list of keys; the other
// screens' ports hand the statistics bridge no set.
TEST(KeylessEvents, NoneCarriesAKeyValueSetAtTheServer) {
    struct Row {
        const char* event;
        bool personalPort;
    };
    const std::vector<Row> rows = {
        {"点击我的房间", true},      {"点击订阅艺人", true},      {"点击修改签名", true},
        {"点击修改昵称", true},      {"点击修改头像", true},      {"注册用户", true},
        {"点击直播主播", true},      {"删除关注主播", true},      {"点击退出登录", false},
        {"修改网络设置", false},     {"点击官方公告", false},     {"点击官方论坛", false},
        {"首页点击房间搜索", false}, {"点击正在播放", false},     {"快捷进入房间", false},
        {"快捷退出房间", false},     {"点击意见反馈", false},     {"查看房间信息", false},
        {"查看成员列表", false},     {"麦序模式点击排麦", false}, {"麦序模式点击语音", false},
        {"麦序模式点击红心", false}, {"公屏发送文字", false},     {"视频房间赠送鲜花", false},
        {"视频房间点击礼物", false}, {"视频房间赠送", false},     {"视频房间订阅主播", false},
        {"视频房间取消订阅", false},
    };
    // Without TZ the C library reads the zone again at every local-time conversion, under a lock of
    // its own that the thread sanitizer cannot see.
    ::setenv("TZ", "UTC", 0);
    statsserver::StatsServer server;
    testsupport::TempDir dir;
    client::ClientSettings settings;
    settings.statisticsReportUrl = server.url();
    platform::ManualLoop loop;
    client::ClientServicesOptions options;
    options.engines = room::SpeechEngineFactory{};
    options.root = platform::DataRoot::at(dir.path() / "home");
    std::set<std::string> seen;
    const auto allSeen = [&] {
        for (const auto& event : server.events()) {
            if (event.contains("ei")) {
                seen.insert(event["ei"].get<std::string>());
            }
        }
        return std::all_of(rows.begin(), rows.end(),
                           [&](const Row& row) { return seen.contains(row.event); });
    };
    {
        client::ClientServices services(loop, settings, std::move(options));
        ports::PersonalPorts personal(services.manager(), services.roomSession(), services.joinEvents(),
                                      nullptr);
        for (const auto& row : rows) {
            if (row.personalPort) {
                personal.event(row.event, {});
            } else {
                services.manager().dva().trackCustomKeyValueEvent(row.event, std::nullopt);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!allSeen() && std::chrono::steady_clock::now() < deadline) {
            (void)server.waitForEvents(server.events().size() + 1, 100ms);
            loop.runUntilIdle();
        }
        services.terminate();
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        ASSERT_TRUE(seen.contains(row.event));
        for (const auto& event : server.events()) {
            if (event.value("ei", "") == row.event) {
                EXPECT_FALSE(event.contains("kv")) << event.dump();
            }
        }
    }
}

}  // namespace
}  // namespace uitest::keyless
