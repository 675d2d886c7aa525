#include "GuiVideoSteps.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "GuiDriverSteps.h"
#include "roomui/widgets/VideoWidgets.h"

namespace guidriver {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kVideoRoom = 30030;
constexpr auto kFirstPictureWithin = 10s;
constexpr auto kRssAfter = 60s;

// A picture of one colour all over shows nothing of the stream.
bool uniform(const video::VideoImage& picture) {
    const auto& pixels = picture.image.pixels;
    if (pixels.size() < 3) {
        return true;
    }
    return std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t value) {
        return std::abs(static_cast<int>(value) - static_cast<int>(pixels[0])) < 8;
    });
}

// The resident set of this process in kB, from the kernel's status file; 0 when unreadable.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

}  // namespace

void videoRoomSteps(hall::Shell& shell, app::GuiScreens& window, const std::string& screens) {
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kVideoRoom);
    const auto joined = Clock::now();
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join the video room from"};
    }
    roomui::VideoModeView* panel = nullptr;
    waitFor([&] { return (panel = visible<roomui::VideoModeView>(shell, "videoMode")) != nullptr; },
            "video panel", 10s);
    auto& controller = panel->controller();
    waitFor(
        [&] {
            auto& player = controller.player();
            const auto& layer = player.video_frame();
            return player.state() == video::VideoPlayerView::kStateVideo && layer && layer->picture;
        },
        "first picture", kFirstPictureWithin);
    const auto pictureMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count();
    const auto& picture = *controller.player().video_frame()->picture;
    std::cout << "time video-picture " << pictureMs << std::endl;
    std::cout << "step video-picture " << picture.image.width << "x" << picture.image.height << " "
              << (uniform(picture) ? "uniform" : "varied") << std::endl;
    waitFor([&] { return controller.anchorBar().name != roomui::kNoAnchorText; }, "anchor name", 10s);
    std::cout << "step video-anchor " << controller.anchorBar().name << std::endl;

    auto* bar = visible<roomui::VideoActionBarView>(shell, "videoActionBar");
    if (bar == nullptr) {
        throw Failed{"no video action bar"};
    }
    auto& actions = bar->controller();
    waitFor([&] { return actions.state().badgeText != "0"; }, "free flowers", 10s);
    std::cout << "step video-flowers " << actions.state().badgeText << std::endl;
    panel->refresh();
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_room-video.png"));
    }
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VideoActionController::Button::Flower).center());
    waitFor([&] { return actions.state().badgeText == "0"; }, "flowers given", 10s);
    std::cout << "step video-flowers-given" << std::endl;

    // The resident memory once the room has played for a minute from its join.
    waitFor([&] { return Clock::now() - joined >= kRssAfter; }, "a minute in the video room",
            kRssAfter + 10s);
    std::cout << "rss-video-room " << residentKb() << std::endl;

    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item in the video room"};
    }
    QTest::mouseClick(left, Qt::LeftButton);
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "hall after the video room", 10s);
    std::cout << "step video-left" << std::endl;
}

}  // namespace guidriver
