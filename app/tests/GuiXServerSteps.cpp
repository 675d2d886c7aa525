#include "GuiXServerSteps.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GuiDriverSteps.h"
#include "GuiSubRoomSteps.h"
#include "client/RoomSession.h"
#include "kit/widgets/Palette.h"
#include "roomui/actionbar/ActionBarView.h"
#include "roomui/talk/VoicePanelView.h"
#include "roomui/video/VideoActionBarView.h"
#include "roomui/video/VideoModeView.h"

namespace guidriver {

namespace {

using namespace std::chrono_literals;

// Named apart from the other steps' constants: a unity batch holds them all.
constexpr std::uint32_t kTalkRoom = 30001;
constexpr std::uint32_t kTurnRoom = 30030;
constexpr const char* kWrongPassword = "0000";

// What the room session tells: the voice joined.
class VoiceJoined final : public client::RoomSessionListener {
public:
    void onVoiceJoined() override { joined = true; }
    bool joined = false;
};

// From the hall into the room, its voice joined.
void intoRoom(app::GuiScreens& window, client::ClientServices& services, std::uint32_t id) {
    auto events = std::make_shared<VoiceJoined>();
    services.roomSession().addListener(events);
    room::OperationBundle bundle;
    bundle.value = static_cast<std::int32_t>(id);
    if (!window.joinRoom(bundle)) {
        throw Failed{"no hall to join from"};
    }
    waitFor([&] { return events->joined; }, "voice joined in " + std::to_string(id));
    services.roomSession().removeListener(events.get());
}

// The room's left item, and the hall shown.
void backToTheHall(kit::Shell& shell) {
    auto* left = visible<QPushButton>(shell, "roomLeft");
    if (left == nullptr) {
        throw Failed{"no left item"};
    }
    QTest::mouseClick(left, Qt::LeftButton);
    waitFor([&] { return visible(shell, "RoomView") == nullptr && topLayer(shell) == "RVXView"; },
            "the hall");
}

// 10001 from the guide to the hall.
void signedIn(kit::Shell& shell) {
    pullPastTheGuide(shell);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
}

// The window active and the widget holding the keyboard, as the X server sees it: keys typed on the
// server reach it.
void giveKeyboard(kit::Shell& shell, QWidget& widget) {
    shell.activateWindow();
    waitFor([&] { return QApplication::activeWindow() == shell.window(); }, "the window active", 5s);
    widget.setFocus();
    waitFor([&] { return QApplication::focusWidget() == &widget; }, "the keyboard focus", 5s);
}

// The window's pixels as the X server holds them, once everything the window drew so far went
// there: what a user sees, leftovers included, where the window's own grab paints afresh.
QImage onTheServer(kit::Shell& shell) {
    QWidget& window = *shell.window();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    const QPoint at = window.mapToGlobal(QPoint(0, 0));
    return window.screen()->grabWindow(0, at.x(), at.y(), window.width(), window.height()).toImage();
}

// The same, with every widget drawn anew first: the screen to compare with, whatever earlier
// overlays left.
QImage drawnAfresh(kit::Shell& shell) {
    for (QWidget* widget : shell.window()->findChildren<QWidget*>()) {
        if (widget->isVisible()) {
            widget->update();
        }
    }
    return onTheServer(shell);
}

// The rectangle of the window (in points) in the picture's pixels, its edges rounded as the
// window's painting rounds them.
QRect inPixels(const QRect& points, double ratio) {
    const auto at = [ratio](int point) { return static_cast<int>(std::lround(point * ratio)); };
    return QRect(QPoint(at(points.left()), at(points.top())),
                 QPoint(at(points.left() + points.width()) - 1, at(points.top() + points.height()) - 1));
}

// A pixel that changed by more than this in a colour channel differs. Where an edge falls inside a
// pixel, the window's blends of the widgets on both sides come out a few levels apart from one
// drawing to the next; what an overlay leaves there (a piece of the picture, a toast's grey edge)
// is dozens of levels off.
constexpr int kSeenDifference = 16;

bool differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > kSeenDifference ||
           std::abs(qGreen(a) - qGreen(b)) > kSeenDifference ||
           std::abs(qBlue(a) - qBlue(b)) > kSeenDifference;
}

// The pixels that differ between the pictures outside the rectangles (in the window's points), and
// their bounds: "none", or "<n> at <x>,<y> <w>x<h>".
std::string difference(const QImage& before, const QImage& after, const std::vector<QRect>& changing,
                       int pointsWide) {
    if (before.size() != after.size()) {
        return "of another size";
    }
    const double ratio = static_cast<double>(before.width()) / pointsWide;
    std::vector<QRect> skipped;
    for (const QRect& points : changing) {
        skipped.push_back(inPixels(points, ratio));
    }
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool skip =
                std::any_of(skipped.begin(), skipped.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (!skip && differs(a.pixel(x, y), b.pixel(x, y))) {
                ++count;
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    if (count == 0) {
        return "none";
    }
    return std::to_string(count) + " at " + std::to_string(bounds.x()) + "," + std::to_string(bounds.y()) +
           " " + std::to_string(bounds.width()) + "x" + std::to_string(bounds.height());
}

// "step leftovers <what> ..." for the screen now against the one before; both pictures saved.
void compare(kit::Shell& shell, const QImage& before, const std::vector<QRect>& changing,
             const std::string& what, const std::string& screens) {
    const QImage after = onTheServer(shell);
    std::cout << "step leftovers " << what << " "
              << difference(before, after, changing, shell.window()->width()) << std::endl;
    if (!screens.empty()) {
        before.save(QString::fromStdString(screens + "/gui_leftovers-" + what + "-before.png"));
        after.save(QString::fromStdString(screens + "/gui_leftovers-" + what + "-after.png"));
    }
}

QRect inWindow(kit::Shell& shell, QWidget& widget, const QRect& rect) {
    return rect.translated(widget.mapTo(shell.window(), QPoint(0, 0)));
}

// The video room as the server shows it once entered from the hall, at the rows where its action
// bar's edges fall inside a pixel: each pixel there beside the bar's buttons is the bar's ground,
// not a blend with the lighter screen beneath. "step leftovers enter-video none", or the count of
// pixels off and their rows.
void videoRoomAsEntered(kit::Shell& shell, const std::string& screens) {
    auto* bar = visible<roomui::VideoActionBarView>(shell, "videoActionBar");
    if (bar == nullptr) {
        throw Failed{"no video action bar"};
    }
    const QImage entered = onTheServer(shell).convertToFormat(QImage::Format_RGB32);
    const double ratio = static_cast<double>(entered.width()) / shell.window()->width();
    const QRect points = inWindow(shell, *bar, bar->rect());
    const int top = static_cast<int>(std::floor(points.top() * ratio));
    const int bottom =
        std::min(entered.height() - 1, static_cast<int>(std::ceil((points.bottom() + 1) * ratio)) - 1);
    const QRgb ground = kit::Palette::colour(kit::Palette::Role::Dark).rgb();
    // The server's own rounding of a colour; what the screen beneath mixes in is a dozen levels off.
    constexpr int kGroundTolerance = 4;
    int off = 0;
    std::set<int> rows;
    for (const int y : {top, bottom}) {
        // The left end of the bar, short of its first button.
        for (int x = 0; x < static_cast<int>(40 * ratio); ++x) {
            const QRgb at = entered.pixel(x, y);
            if (std::abs(qRed(at) - qRed(ground)) > kGroundTolerance ||
                std::abs(qGreen(at) - qGreen(ground)) > kGroundTolerance ||
                std::abs(qBlue(at) - qBlue(ground)) > kGroundTolerance) {
                ++off;
                rows.insert(y);
            }
        }
    }
    std::cout << "step leftovers enter-video";
    if (off == 0) {
        std::cout << " none";
    } else {
        std::cout << " " << off << " at rows";
        for (const int y : rows) {
            std::cout << " " << y;
        }
    }
    std::cout << std::endl;
    if (!screens.empty()) {
        entered.save(QString::fromStdString(screens + "/gui_leftovers-enter-video.png"));
    }
}

// Ctrl+Left turns the picture full screen, Ctrl+Up back upright; the lock button that shows after
// each turn goes 2.5 s later. The player goes on showing the anchor's pictures and the flower
// button's ring fills with time: only what lies around them must be as before.
void fullScreenAndBack(kit::Shell& shell, roomui::VideoModeView& panel, const std::string& screens) {
    auto& controller = panel.controller();
    auto* bar = visible<roomui::VideoActionBarView>(shell, "videoActionBar");
    if (bar == nullptr) {
        throw Failed{"no video action bar"};
    }
    const std::vector<QRect> changing{
        inWindow(shell, panel, roomui::VideoModeView::kPlayer),
        inWindow(shell, *bar, bar->buttonRect(roomui::VideoActionController::Button::Flower))
            .adjusted(-2, -2, 2, 2)};
    giveKeyboard(shell, *shell.window());
    waitFor([&] { return !controller.lockButton().onWindow; }, "no lock button", 5s);
    const QImage before = drawnAfresh(shell);
    QTest::keyClick(shell.window(), Qt::Key_Left, Qt::ControlModifier);
    waitFor(
        [&] {
            return controller.deviceOrientation() == roomui::kLandscapeLeft && !controller.isMoving() &&
                   controller.fullScreen().backdrop;
        },
        "the picture full screen", 5s);
    // The backdrop covers the whole window, its last pixel row too, which the window's edge at
    // this scale cuts: the row's pixels beside the turned picture are black.
    const QImage full = onTheServer(shell).convertToFormat(QImage::Format_RGB32);
    int notBlack = 0;
    for (int x = 0; x < full.width() / 4; ++x) {
        for (const int at : {x, full.width() - 1 - x}) {
            const QRgb pixel = full.pixel(at, full.height() - 1);
            notBlack += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 8 ? 1 : 0;
        }
    }
    std::cout << "step full-screen-last-row " << notBlack << " not black" << std::endl;
    QTest::keyClick(shell.window(), Qt::Key_Up, Qt::ControlModifier);
    waitFor(
        [&] {
            const QWidget* layer = panel.fullScreenLayer();
            return controller.deviceOrientation() == roomui::kPortrait && !controller.isMoving() &&
                   !controller.fullScreen().pictureOnWindow && !controller.lockButton().onWindow &&
                   (layer == nullptr || !layer->isVisible());
        },
        "the picture upright, the lock button gone", 10s);
    compare(shell, before, changing, "full-screen", screens);
}

// The tree's password sub-room with a wrong password: the toast that says so, and the tree after it.
void wrongPasswordToast(kit::Shell& shell, const std::string& screens) {
    tapMenuTile(shell, 1);
    waitFor([&] { return visible(shell, "topoRow_30003") != nullptr; }, "the tree");
    const QImage before = drawnAfresh(shell);
    // Found again: the tree makes its rows anew whenever an answer of the server changes them.
    QWidget* row = visible(shell, "topoRow_30003");
    if (row == nullptr) {
        throw Failed{"the tree's password sub-room gone"};
    }
    QTest::mouseClick(row, Qt::LeftButton);
    QLineEdit* field = nullptr;
    waitFor([&] { return (field = visible<QLineEdit>(shell, "passwordField")) != nullptr; },
            "password dialog");
    // Over the tree, which shows through its dim: the rows above the box are not of one colour.
    const QImage dialog = onTheServer(shell);
    std::set<QRgb> colours;
    for (int y = 0; y < dialog.height() / 4; ++y) {
        for (int x = 0; x < dialog.width(); ++x) {
            colours.insert(dialog.pixel(x, y));
        }
    }
    std::cout << "step password-backdrop " << colours.size() << " colours" << std::endl;
    if (!screens.empty()) {
        dialog.save(QString::fromStdString(screens + "/gui_leftovers-password-over-tree.png"));
    }
    field->setFocus();
    QTest::keyClicks(field, QString::fromLatin1(kWrongPassword));
    QTest::keyClick(field, Qt::Key_Return);
    QLabel* toast = nullptr;
    waitFor([&] { return (toast = visible<QLabel>(shell, "toast")) != nullptr; }, "the toast");
    std::cout << "step toast " << toast->text().toStdString() << std::endl;
    waitFor([&] { return visible(shell, "toast") == nullptr && visible(shell, "passwordField") == nullptr; },
            "the toast gone");
    compare(shell, before, {}, "toast", screens);
}

// The caller's next line on standard input, the window's events running while it is awaited.
void callersLine(const std::string& what, std::chrono::seconds limit) {
    waitFor(
        [] {
            pollfd input{0, POLLIN, 0};
            return ::poll(&input, 1, 0) > 0;
        },
        what, limit);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace

void talkByHeldKey(kit::Shell& shell, app::GuiScreens& window, client::ClientServices& services) {
    signedIn(shell);
    intoRoom(window, services, kTalkRoom);
    closeTheGuide(shell, {});
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr) {
        throw Failed{"no action bar"};
    }
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VoiceActionBar::Button::Voice).center());
    roomui::VoicePanelView* panel = nullptr;
    waitFor([&] { return (panel = visible<roomui::VoicePanelView>(shell, "voicePanel")) != nullptr; },
            "the talk panel");
    auto& controller = panel->controller();
    waitFor([&] { return controller.status() == roomui::VoiceController::kReady; }, "the talk panel ready");
    giveKeyboard(shell, *panel);
    int starts = 0;
    int ends = 0;
    std::int32_t last = controller.status();
    const auto counting = controller.changes().subscribe([&] {
        const std::int32_t now = controller.status();
        starts += now == roomui::VoiceController::kTalking && last != now ? 1 : 0;
        ends += last == roomui::VoiceController::kTalking && now != last ? 1 : 0;
        last = now;
    });
    std::cout << "step talk-ready" << std::endl;
    callersLine("the key's release from the caller", 90s);
    waitFor([&] { return controller.status() != roomui::VoiceController::kTalking; }, "the microphone closed",
            5s);
    std::cout << "step talk-key starts " << starts << " ends " << ends << std::endl;
    // The end of speech leaves from the engine's own thread after the microphone closed: the user
    // stays in the room until the caller has seen it reach the voice server.
    callersLine("the caller's word that the speech ended at the server", 30s);
    QTest::keyClick(panel, Qt::Key_Escape);
    waitFor([&] { return visible(shell, "voicePanel") == nullptr; }, "the talk panel closed");
}

// The picture-code account's code typed and sent by Return, its wrong code's alert answered, the
// field given the keys again: while its cursor blinks off, the field on the server is the field
// drawn afresh, with no piece of the cursor above the text. "step leftovers picture-code none";
// then back to the login screen.
void pictureCodeAfterReturn(kit::Shell& shell, const std::string& screens) {
    signIn(shell, "10003", "demo-pass-3");
    QLineEdit* code = nullptr;
    waitFor(
        [&] {
            auto* picture = visible<QLabel>(shell, "picture");
            code = visible<QLineEdit>(shell, "code");
            return code != nullptr && picture != nullptr && picture->property("shown").toBool();
        },
        "the picture-code screen");
    giveKeyboard(shell, *code);
    QTest::keyClicks(code, QStringLiteral("abce"));
    QTest::keyClick(code, Qt::Key_Return);
    waitFor([&] { return topLayer(shell) == "alert"; }, "the wrong code's alert");
    QTest::mouseClick(visible<QPushButton>(*shell.topLayer(), "alertButton"), Qt::LeftButton);
    waitFor([&] { return topLayer(shell) != "alert"; }, "the alert closed");
    giveKeyboard(shell, *code);
    // The field's clear button fades on its own time: the field's text and cursor are judged.
    std::vector<QRect> changing;
    for (QWidget* part : code->findChildren<QWidget*>()) {
        changing.push_back(inWindow(shell, *part, part->rect()).adjusted(-1, -1, 1, 1));
    }
    const QRect cursor = inWindow(shell, *code, code->inputMethodQuery(Qt::ImCursorRectangle).toRect());
    // Off: no dark pixel on the cursor's line, a few pixels either side of it, at mid-height.
    const auto cursorOff = [&](const QImage& picture) {
        const double ratio = static_cast<double>(picture.width()) / shell.window()->width();
        const int x = static_cast<int>(std::lround((cursor.left() + cursor.width() / 2.0) * ratio));
        const int y = static_cast<int>(std::lround((cursor.top() + cursor.height() / 2.0) * ratio));
        for (int dx = -3; dx <= 3; ++dx) {
            if (QColor(picture.pixel(x + dx, y)).lightness() < 120) {
                return false;
            }
        }
        return true;
    };
    // Caught between two blinks, the cursor off in both pictures.
    std::string left;
    QImage shown;
    waitFor(
        [&] {
            shown = onTheServer(shell);
            if (!cursorOff(shown)) {
                return false;
            }
            const QImage afresh = drawnAfresh(shell);
            if (!cursorOff(afresh)) {
                return false;
            }
            left = difference(shown, afresh, changing, shell.window()->width());
            return true;
        },
        "the cursor blinked off", 5s);
    std::cout << "step leftovers picture-code " << left << std::endl;
    if (!screens.empty()) {
        shown.save(QString::fromStdString(screens + "/gui_leftovers-picture-code.png"));
    }
    auto* back = visible<QPushButton>(shell, "navigationBack");
    if (back == nullptr) {
        throw Failed{"no back item on the picture-code screen"};
    }
    QTest::mouseClick(back, Qt::LeftButton);
    waitFor([&] { return visible(shell, "code") == nullptr && visible(shell, "loginBtn") != nullptr; },
            "the login screen");
}

void leftoversOfFullScreenAndToast(kit::Shell& shell, app::GuiScreens& window,
                                   client::ClientServices& services, const std::string& screens) {
    pullPastTheGuide(shell);
    pictureCodeAfterReturn(shell, screens);
    signIn(shell, "10001", "demo-pass-1");
    hallShown(shell);
    // The first room shows the guide, whose going repaints the whole window: the video room comes
    // second, from the hall, as a user enters it on any later visit.
    intoRoom(window, services, kTalkRoom);
    closeTheGuide(shell, {});
    backToTheHall(shell);
    intoRoom(window, services, kTurnRoom);
    roomui::VideoModeView* panel = nullptr;
    waitFor([&] { return (panel = visible<roomui::VideoModeView>(shell, "videoMode")) != nullptr; },
            "the video panel");
    waitFor(
        [&] {
            auto& player = panel->controller().player();
            return player.state() == video::VideoPlayerView::kStateVideo && player.video_frame() &&
                   player.video_frame()->picture;
        },
        "the first picture");
    videoRoomAsEntered(shell, screens);
    fullScreenAndBack(shell, *panel, screens);
    backToTheHall(shell);
    intoRoom(window, services, kTalkRoom);
    waitFor([&] { return visible(shell, "freeMode") != nullptr; }, "the free room");
    wrongPasswordToast(shell, screens);
}

}  // namespace guidriver
