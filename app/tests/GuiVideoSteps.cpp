/*
 * Drives the window through one visit to the video room and prints a "step", "time" or "rss" line
 * for each thing it sees happen. Input is sent as Qt test clicks and keys, and each result is
 * awaited by polling the controllers or visible widgets under a time limit. The stages share one
 * room and one join time, and each leaves the state the next one needs: flowers arrive before they
 * are given, and the picture is upright again before the heart is tapped.
 */
#include "GuiVideoSteps.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "GuiDriverSteps.h"
#include "roomui/video/VideoActionBarView.h"
#include "roomui/video/VideoModeView.h"

namespace guidriver {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kVideoRoom = 30030;
// Counted from the moment the panel shows, not from the join, so the printed video-picture time
// can be longer than this.
constexpr auto kFirstPictureWithin = 10s;
constexpr auto kRssAfter = 60s;

// A picture of one colour all over shows nothing of the stream.
bool uniform(const video::VideoImage& picture) {
    // Compares each pixel with the top left one and stops at the first that stands out.
    const auto& image = picture.image;
    // An empty picture counts as uniform, and has no pixel at 0, 0 to compare with.
    if (image.width == 0 || image.height == 0) {
        return true;
    }
    const platform::Rgb first = image.colour(0, 0);
    // Small noise still counts as one colour: against a red of 100, 107 is near and 108 is not.
    const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) < 8; };
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const platform::Rgb colour = image.colour(x, y);
            if (!near(colour.r, first.r) || !near(colour.g, first.g) || !near(colour.b, first.b)) {
                return false;
            }
        }
    }
    return true;
}

// The resident set of this process in kB, from the kernel's status file; 0 when unreadable.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; stol passes over the blanks and stops before
            // the unit, so "VmRSS:   51234 kB" gives 51234.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Ctrl+Left turns the picture full screen over the window, Ctrl+Up brings it back: keys typed on
// the window, as a user types them.
void fullScreenByKeys(kit::Shell& shell, roomui::VideoModeView& panel, const std::string& screens) {
    // Key presses depend on the window being active, so that is awaited before the first key.
    shell.activateWindow();
    waitFor([&] { return QApplication::activeWindow() == shell.window(); }, "the window active", 5s);
    auto& controller = panel.controller();
    QTest::keyClick(shell.window(), Qt::Key_Left, Qt::ControlModifier);
    waitFor(
        [&] {
            // Asked for on every poll, since the layer may still be null when the key has just
            // been pressed.
            QWidget* layer = panel.fullScreenLayer();
            return controller.deviceOrientation() == roomui::kLandscapeLeft && !controller.isMoving() &&
                   controller.fullScreen().backdrop && layer != nullptr && layer->isVisible();
        },
        "the picture full screen after Ctrl+Left", 5s);
    std::cout << "step video-full-screen" << std::endl;
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_room-video-full-screen.png"));
    }
    QTest::keyClick(shell.window(), Qt::Key_Up, Qt::ControlModifier);
    waitFor(
        [&] {
            // Waits for the turn to end and for both picture and backdrop to leave the window, so
            // that the next tap meets the room's upright layout.
            return controller.deviceOrientation() == roomui::kPortrait && !controller.isMoving() &&
                   !controller.fullScreen().pictureOnWindow && !controller.fullScreen().backdrop;
        },
        "the picture upright after Ctrl+Up", 5s);
    std::cout << "step video-upright" << std::endl;
}

// A tap on the heart under the picture asks to follow the anchor (or, confirmed in its sheet, to
// stop): the answer turns the heart, and a request the server leaves unanswered is told as a toast.
void followTheAnchor(kit::Shell& shell, roomui::VideoModeView& panel) {
    auto& controller = panel.controller();
    waitFor([&] { return !controller.anchorBar().subscribeHidden; }, "the heart", 10s);
    // Taken before the tap, because the answer is recognised only as a change from this value.
    const bool before = controller.subscribeAnchor();
    QTest::mouseClick(&panel, Qt::LeftButton, {}, roomui::VideoModeView::kSubscribe.center());
    if (before) {
        QPushButton* choice = nullptr;
        waitFor([&] { return (choice = visible<QPushButton>(shell, "actionSheetButton0")) != nullptr; },
                "the sheet to stop following", 5s);
        QTest::mouseClick(choice, Qt::LeftButton);
    }
    // Only a toast with the network error text counts; one with other words does not end the wait.
    const auto told = [&] {
        auto* toast = visible<QLabel>(shell, "toast");
        return toast != nullptr && toast->text().toStdString() == roomui::kNetworkErrorText;
    };
    // Outlasts the controller's own timeout, so that its toast can still appear. The cast drops
    // part seconds: 2500 ms would become 2 s, plus 2 s of margin.
    waitFor([&] { return controller.subscribeAnchor() != before || told(); }, "an answer to the heart",
            std::chrono::duration_cast<std::chrono::seconds>(roomui::VideoModeController::kSubscribeTimeout) +
                2s);
    std::cout << "step video-heart "
              << (controller.subscribeAnchor() != before
                      ? (controller.subscribeAnchor() ? "followed" : "unfollowed")
                      : "told")
              << std::endl;
}

}  // namespace

void videoRoomSteps(kit::Shell& shell, app::GuiScreens& window, const std::string& screens) {
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(kVideoRoom);
    // Taken before joining, so both the picture time and the minute before the memory reading
    // include the join itself.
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
            // The state alone is not enough: the frame and its picture are both dereferenced
            // below.
            auto& player = controller.player();
            const auto& layer = player.video_frame();
            return player.state() == video::VideoPlayerView::kStateVideo && layer && layer->picture;
        },
        "first picture", kFirstPictureWithin);
    const auto pictureMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count();
    // This reference is read only up to the next waitFor, during which events run and the player
    // may move on to another frame.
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
    // A badge above zero must be seen first, or the later wait for "0" would pass without any
    // flower given.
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

    fullScreenByKeys(shell, *panel, screens);
    followTheAnchor(shell, *panel);
    if (!screens.empty()) {
        panel->refresh();
        shell.grab().save(QString::fromStdString(screens + "/gui_room-video-followed.png"));
    }

    // The resident memory once the room has played for a minute from its join.
    waitFor([&] { return Clock::now() - joined >= kRssAfter; }, "a minute in the video room",
            kRssAfter + 10s);
    // Earlier steps count towards the minute: if they took 25 s, the wait above lasted about 35 s
    // more.
    std::cout << "rss-video-room " << residentKb() << std::endl;

    // One tap on the back arrow is enough, the chat input open over the room or not: tapped at the
    // window, so that whatever lies over the arrow takes the tap first.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VideoActionController::Button::Say).center());
    waitFor([&] { return visible(shell, "ChatInputController") != nullptr; },
            "the chat input in the video room", 5s);
    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item in the video room"};
    }
    // Given the QWindow, Qt itself picks the widget under the point; given the button, QTest would
    // deliver the click straight to it, past anything on top. The centre is therefore mapped to
    // window coordinates.
    QTest::mouseClick(shell.window()->windowHandle(), Qt::LeftButton, {},
                      left->mapTo(shell.window(), left->rect().center()));
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "hall after one tap on the video room's back arrow", 2s);
    std::cout << "step video-left" << std::endl;
}

}  // namespace guidriver
