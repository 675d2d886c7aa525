/*
 * Drives the window of a joined free room through its steps with other users: a lit tile, a chat
 * line each way, then a held talk button. Input goes in as synthetic key and mouse events on the
 * widgets, and results are read back from the controllers behind the views. Waiting goes through
 * waitFor, which asks its condition again while the window's events run, so a condition has to
 * return quickly. A missing widget or a wrong measure throws Failed and ends the remaining steps.
 * Progress goes to standard output for the calling process, whose go-ahead comes back on standard
 * input.
 */
#include "GuiRoomTalkChat.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "GuiDriverSteps.h"
#include "kit/widgets/UiKit.h"
#include "room/SystemFaces.h"
#include "roomui/actionbar/ActionBarView.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/TextScreenView.h"
#include "roomui/free/FreeModeView.h"
#include "roomui/talk/VoicePanelView.h"

namespace guidriver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTalkerBot = 20001;
constexpr std::int32_t kSmile = 14;
constexpr auto kTalkerLitWithin = std::chrono::seconds(8);
// Limit for the window's own reactions, and the slack runFor adds to its span.
constexpr auto kTalkStepLimit = std::chrono::seconds(15);
constexpr auto kHold = std::chrono::seconds(3);
// Room for the listener to hear the end of the speech after the release.
constexpr auto kAfterHold = std::chrono::seconds(3);

// Wall-clock time, unlike Clock: a steady clock's values mean nothing to another process, while
// these can be set against times taken elsewhere.
long long epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lets the window run for the time, its events handled.
void runFor(Clock::duration span, const std::string& what) {
    const auto until = Clock::now() + span;
    // The deadline must lie beyond the span or the wait would fail before it is over: a span of 1
    // s gets a limit of 16 s.
    waitFor([&] { return Clock::now() >= until; }, what,
            std::chrono::duration_cast<std::chrono::seconds>(span) + kTalkStepLimit);
}

void waitForStandardInput() {
    waitFor(
        [] {
            // Waits at most 1 ms for input, so the window's events are not held up. A closed input
            // also makes poll return above 0 and ends the wait.
            pollfd input{0, POLLIN, 0};
            return ::poll(&input, 1, 0) > 0;
        },
        "go from the caller", std::chrono::seconds(40));
    std::string line;
    // Takes the line off the input. This read blocks without running the window, so the caller
    // should write the line whole, with its newline.
    std::getline(std::cin, line);
}

// Types the text as key presses that carry it, as an input method delivers CJK text.
void typeText(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 and only the text counts. One press carries one UTF-16 unit, which is
        // enough for 你好 but would split a character outside the basic plane in two.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&widget, &release);
    }
}

void waitForTalkerTile(kit::Shell& shell) {
    auto* panel = visible<roomui::FreeModeView>(shell, "freeMode");
    if (panel == nullptr) {
        throw Failed{"free panel"};
    }
    const auto from = Clock::now();
    waitFor(
        [&] {
            // The bot may sit on any tile, so they are all searched on each try.
            for (std::size_t i = 0; i < roomui::FreeModeController::kTiles; ++i) {
                const auto& tile = panel->controller().tile(i);
                if (tile.uin == kTalkerBot && !tile.state().hidden && tile.state().micShown) {
                    return true;
                }
            }
            return false;
        },
        "lit tile of the talker bot", kTalkerLitWithin);
    // Counted from the start of this wait, not from the start of the process.
    std::cout << "time talker-lit "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count()
              << std::endl;
}

// What a chat row shows: pictures as "[name]", characters as they are.
std::string rowText(const roomui::ChatCellContent& cell) {
    std::string text;
    // A cell without elements gives an empty text. The chosen vector is a temporary, which the
    // range-for keeps alive for the loop.
    for (const auto& piece : cell.elements != nullptr ? *cell.elements : std::vector<roomui::CharElement>{}) {
        if (piece.type == roomui::CharElement::kFace && piece.data) {
            text += "[" + *piece.data + "]";
        } else if (piece.data) {
            text += *piece.data;
        }
    }
    return text;
}

// Returns row indices in list order, empty when nothing matches. They describe the list as it is
// now, so look them up again after events have run.
std::vector<std::size_t> rowsShowing(const roomui::TextScreenController& list, const std::string& name,
                                     const std::string& text) {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < list.rowCount(); ++row) {
        const auto cell = list.cellContent(row);
        if (cell.name == name && rowText(cell) == text) {
            rows.push_back(row);
        }
    }
    return rows;
}

// The characters of the row stand at the advances of the font they are painted in.
void checkMeasured(const roomui::TextScreenController& list, std::size_t row) {
    const QFontMetricsF metrics(kit::UIUtil::defaultFontWithSize(roomui::ChatLineLayout::kFontSize));
    for (const auto& piece : *list.cellContent(row).elements) {
        // Pictures have no font advance to compare with: in the peer's line the face is skipped
        // and the characters of "ok" are checked.
        if (piece.type != roomui::CharElement::kCharacter || !piece.data) {
            continue;
        }
        const double advance = metrics.horizontalAdvance(QString::fromStdString(*piece.data));
        if (std::abs(piece.frame.width - advance) > 0.01) {
            throw Failed{"'" + *piece.data + "' laid out " + std::to_string(piece.frame.width) +
                         " wide, painted " + std::to_string(advance)};
        }
    }
    std::cout << "step chat-measured" << std::endl;
}

void chat(kit::Shell& shell, const std::string& screens) {
    auto* input = visible<roomui::ChatInputView>(shell, "ChatInputController");
    auto* listPanel = visible<roomui::TextScreenView>(shell, "TextScreenController");
    if (input == nullptr || listPanel == nullptr) {
        throw Failed{"chat input and list"};
    }
    const auto& list = listPanel->controller();
    typeText(*input->textField(), QStringLiteral("你好"));
    QTest::mouseClick(input->modeButton(), Qt::LeftButton);
    const std::string smile = room::SystemFaces::imageNameWithIndex(kSmile).value_or("");
    QWidget* face = nullptr;
    waitFor(
        [&] {
            for (auto* page : input->pageViews()) {
                // Hidden pages are passed over, because the face found is clicked next and must be
                // on show.
                for (std::size_t i = 0; page->isVisible() && i < roomui::SysfaceExController::kFacesPerPage;
                     ++i) {
                    if (page->faceView(i)->property("image").toString().toStdString() == smile) {
                        face = page->faceView(i);
                        return true;
                    }
                }
            }
            return false;
        },
        "the smile among the faces", kTalkStepLimit);
    QTest::mouseClick(face, Qt::LeftButton);
    QTest::mouseClick(input->modeButton(), Qt::LeftButton);
    QTest::keyClicks(input->textField(), QStringLiteral("hi"));
    std::cout << "step chat-typed " << input->textField()->toPlainText().toStdString() << std::endl;
    QTest::keyClick(input->textField(), Qt::Key_Return);
    // The face stands between the two typed parts, as it was put in. It appears by its image name,
    // since rowText writes a face's data in brackets.
    const std::string own = "你好[" + smile + "]hi";
    waitFor([&] { return !rowsShowing(list, "我", own).empty(); }, "the own line in the list",
            kTalkStepLimit);
    std::cout << "step chat-sent" << std::endl;

    const std::string peers = "[" + smile + "]ok";
    std::vector<std::size_t> heard;
    waitFor(
        [&] {
            heard = rowsShowing(list, "Lily", peers);
            return !heard.empty();
        },
        "the peer's line in the list", kTalkStepLimit);
    std::cout << "step chat-received Lily " << peers << std::endl;
    // No events run between finding the row and measuring it, so the index still fits.
    checkMeasured(list, heard.front());
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_room-chat.png"));
    }
    // Counted once the peer's line is in: 1 means the own line stands in the list once, 2 that it
    // was added again in the meantime.
    std::cout << "step own-lines " << rowsShowing(list, "我", own).size() << std::endl;
}

void holdTheTalkButton(kit::Shell& shell, app::HeadlessAudio& audio, const std::string& screens) {
    auto* bar = visible<roomui::ActionBarView>(shell, "actionBar");
    if (bar == nullptr) {
        throw Failed{"action bar"};
    }
    // The microphone plays from now on; only the held button may let it out.
    audio.startTalking();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->buttonRect(roomui::VoiceActionBar::Button::Voice).center());
    roomui::VoicePanelView* panel = nullptr;
    // The condition also stores the panel, which the presses below need.
    waitFor([&] { return (panel = visible<roomui::VoicePanelView>(shell, "voicePanel")) != nullptr; },
            "talk panel", kTalkStepLimit);
    // The tone already plays while the button is up, so sound heard from this stretch did not come
    // from the hold.
    runFor(std::chrono::seconds(1), "the microphone before the hold");
    // Printed before the press, as hold-end is after the release, so the two times enclose the
    // hold.
    std::cout << "time hold-start " << epochMs() << std::endl;
    QTest::mousePress(panel, Qt::LeftButton, {}, panel->buttonRect().center());
    std::cout << "step holding " << panel->controller().status() << std::endl;
    runFor(kHold / 2, "the first half of the hold");
    if (!screens.empty()) {
        shell.grab().save(QString::fromStdString(screens + "/gui_room-talking.png"));
    }
    runFor(kHold / 2, "the second half of the hold");
    QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->buttonRect().center());
    std::cout << "time hold-end " << epochMs() << std::endl;
    std::cout << "step released " << panel->controller().status() << std::endl;
    // The microphone goes on playing after the release; stopping it earlier would hide sound still
    // let out by a released button.
    runFor(kAfterHold, "the microphone after the hold");
    audio.stopTalking();
    QTest::keyClick(panel, Qt::Key_Escape);
    // Looks the panel up by name instead of using the pointer, which may not outlive the closing.
    waitFor([&] { return visible(shell, "voicePanel") == nullptr; }, "talk panel closed", kTalkStepLimit);
    std::cout << "step hold-done" << std::endl;
}

}  // namespace

void talkAndChatWithPeers(kit::Shell& shell, app::HeadlessAudio& audio, const std::string& screens) {
    std::cout << "step peers-wanted" << std::endl;
    waitForTalkerTile(shell);
    // The caller may answer while the tile is still awaited; the line stays in the input until it
    // is read here.
    waitForStandardInput();
    chat(shell, screens);
    holdTheTalkButton(shell, audio, screens);
}

}  // namespace guidriver
