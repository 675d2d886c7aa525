// The room screen's views offscreen over the recording fakes: what each state shows, the answers
// of its buttons, and the screenshots under the build's screens/room/.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <optional>

#include "QtTestApp.h"
#include "hall/HallRoutes.h"
#include "kit/widgets/Shell.h"
#include "platform/ManualLoop.h"
#include "room/NetDataStatic.h"
#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/ChatInstall.h"
#include "roomui/chat/TextScreenChild.h"
#include "roomui/chat/TextScreenView.h"
#include "roomui/modes/SpeakInstall.h"
#include "roomui/room/AskPasswordView.h"
#include "roomui/room/RoomInstall.h"
#include "roomui/room/RoomModePanelView.h"
#include "roomui/room/RoomView.h"
#include "roomui/video/VideoInstall.h"
#include "roomuitest/FakeChatPort.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace {

using namespace std::chrono_literals;
using uitest::processEvents;
using uitest::saveScreen;

class PendingEnvironment final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return stamp; }
    void setPendingTimestamp(std::uint32_t seconds) override { stamp = seconds; }
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string& /*id*/) override {}
    std::uint32_t stamp = 0;
    room::NetDataStatic counters;
};

class HallScreen final : public kit::ScreenWidget {
public:
    HallScreen() { setWindowTitle(QStringLiteral("大厅")); }
};

template <class T = QWidget>
T* shown(QWidget& root, const char* name) {
    for (auto* widget : root.findChildren<T*>(QString::fromLatin1(name))) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

bool logged(const roomuitest::CallLog& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The window with the hall beneath the room screen, joining main room 1000 by its id.
// The screen beneath the room screen.
struct HallRoute {
    static constexpr std::string_view kName = "Hall";
};

struct ScreenRig {
    platform::ManualLoop loop;
    platform::ManualWallClock wall{std::chrono::seconds(1'700'000'000)};
    roomuitest::FakeServices services;
    PendingEnvironment pending;
    kit::ScreenRegistry registry;
    // Before the shell, so that the screens go first.
    std::optional<roomui::RoomScreenServices> screens;
    std::optional<kit::Shell> shell;

    // The setup registers children before the room screen is pushed.
    explicit ScreenRig(const std::function<void(roomui::RoomScreenServices&)>& setup = {}) {
        services.roomFake.mainInfo.name = "自由麦房间";
        services.roomFake.mainInfo.shortId = "8080";
        registry.add<HallRoute>([](const HallRoute&, const kit::ScreenPlace&) { return new HallScreen; });
        shell.emplace(loop, registry, QSize(320, 568));
        screens.emplace(roomui::RoomScreenServices{loop, services, *shell, wall, pending, nullptr, {}});
        if (setup) {
            setup(*screens);
        }
        roomui::installRoom(registry, *screens);
        shell->push<HallRoute>();
        shell->show();
        room::OperationBundle bundle;
        bundle.value = 1000;
        shell->push(hall::RoomRoute{bundle});
        processEvents();
    }
    roomui::RoomView& screen() { return *static_cast<roomui::RoomView*>(shell->navigation().top()); }
    void answerJoin(int code, std::optional<std::string> text = std::nullopt) {
        services.accountFake.state = roomui::AccountPort::kInRoom;
        services.roomListFake.joinDelegate.lock()->onJoinRoom(code, text);
        processEvents();
    }
    void showRoom() {
        answerJoin(0);
        services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
        processEvents();
    }
    std::string title() { return shown<QLabel>(*shell, "roomTitle")->text().toStdString(); }
};

// The room installs stand-ins for the mode panels, the features their own children: in either
// order the free room shows the real panel, its bar and the chat.
TEST(RoomScreenView, TheFeaturesInstallInAnyOrder) {
    struct Row {
        const char* name;
        bool beforeTheRoom;
    };
    for (const Row& row : {Row{"features first", true}, Row{"room first", false}}) {
        SCOPED_TRACE(row.name);
        roomuitest::CallLog log;
        platform::ManualLoop videoLoop;
        roomuitest::FakeSpeakServices speak{log};
        roomuitest::FakeVideoServices video{log, videoLoop};
        roomuitest::FakeVoiceHost host{log};
        roomuitest::FakeChatPort chat;
        platform::SeededRandom random{1};
        const auto install = [&](roomui::RoomScreenServices& screens) {
            const roomui::RoomFeatureServices ui{
                screens.loop,  screens.wallClock,       random, screens.ports, speak, video, chat,
                screens.shell, screens.shell.dialogs(), host,   {320, 568},    {}};
            roomui::installSpeakPanels(screens.children, ui);
            roomui::installVideo(screens.children, ui);
            roomui::installChat(screens.children, ui);
        };
        // Gone before the fakes its panels hold.
        std::optional<ScreenRig> rig;
        if (row.beforeTheRoom) {
            rig.emplace(install);
        } else {
            rig.emplace();
            install(*rig->screens);
        }
        rig->showRoom();
        EXPECT_NE(shown(*rig->shell, "freeMode"), nullptr);
        EXPECT_NE(shown(*rig->shell, "actionBar"), nullptr);
        EXPECT_NE(shown(*rig->shell, "TextScreenController"), nullptr);
    }
}

TEST(RoomScreenView, LoadingTimesOutAndCancelGoesBackWithoutLeaving) {
    ScreenRig rig;
    ASSERT_NE(shown(*rig.shell, "loadingView"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "cancelLoading"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "roomLeft"), nullptr);
    EXPECT_EQ(shown(*rig.shell, "roomContainer"), nullptr);
    EXPECT_EQ(rig.title(), "正在进房");
    saveScreen(*rig.shell, "room", "RoomView-loading");

    rig.loop.advance(5000ms);
    processEvents();
    auto* cancel = shown<QPushButton>(*rig.shell, "cancelLoading");
    ASSERT_NE(cancel, nullptr);
    saveScreen(*rig.shell, "room", "RoomView-timed-out");
    cancel->click();
    processEvents();
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
    EXPECT_FALSE(logged(rig.services.log, "roomList.exitMainRoom"));
}

TEST(RoomScreenView, AJoinAlertsButtonGoesBack) {
    struct Row {
        const char* name;
        int code;
        std::optional<std::string> text;
        std::int32_t mode;
        bool leaves;
    };
    const Row rows[] = {
        {"join-alert", 7, std::string("房间已满"), 0, false},
        {"mode-alert", 0, std::nullopt, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenRig rig;
        rig.services.roomFake.roomMode = row.mode;
        rig.answerJoin(row.code, row.text);
        auto* button = shown<QPushButton>(*rig.shell, "alertButton");
        ASSERT_NE(button, nullptr);
        saveScreen(*rig.shell, "room", std::string("RoomView-") + row.name);
        button->click();
        processEvents();
        EXPECT_EQ(rig.shell->navigation().depth(), 1U);
        EXPECT_EQ(logged(rig.services.log, "roomList.exitMainRoom"), row.leaves);
    }
}

TEST(RoomScreenView, MobileQuestionThenTheShownRoomWithItsBar) {
    ScreenRig rig;
    rig.services.reachability.status = 1;
    rig.showRoom();
    EXPECT_EQ(rig.title(), "自由麦房间");
    EXPECT_EQ(shown(*rig.shell, "loadingView"), nullptr);
    auto* confirm = shown<QPushButton>(*rig.shell, "confirm_button");
    ASSERT_NE(confirm, nullptr) << "the mobile-data question";
    saveScreen(*rig.shell, "room", "RoomView-mobile-data");
    EXPECT_FALSE(logged(rig.services.log, "room.joinVoiceServer"));
    confirm->click();
    processEvents();
    EXPECT_TRUE(logged(rig.services.log, "room.joinVoiceServer"));
    EXPECT_EQ(rig.services.wwan.answer, 2);

    auto* panel = shown(*rig.shell, "FreeMode");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, 290));
    ASSERT_NE(shown(*rig.shell, "roomLeft"), nullptr);
    saveScreen(*rig.shell, "room", "RoomView-shown");
    rig.loop.advance(5000ms);
    processEvents();
    saveScreen(*rig.shell, "room", "RoomView-shown-collapsed");

    shown<QPushButton>(*rig.shell, "roomLeft")->click();
    processEvents();
    EXPECT_TRUE(logged(rig.services.log, "roomList.exitMainRoom"));
    EXPECT_EQ(rig.shell->navigation().depth(), 1U);
}

// The chat list fills the chat container; the chat input is placed over the screen once, with the
// face set of the room's mode, and shown again afterwards.
TEST(RoomScreenView, TheChatListAndInputTakeTheirPlaces) {
    struct Row {
        std::int32_t mode;
        bool videoFaces;
    };
    for (const auto& row : {Row{0, false}, Row{1, true}}) {
        SCOPED_TRACE(row.mode);
        roomuitest::FakeChatPort chat;
        std::shared_ptr<roomui::ChatInputChild> input;
        std::optional<ScreenRig> rig;
        rig.emplace([&](roomui::RoomScreenServices& screens) {
            screens.children.makers.add(std::string(roomui::kScreenTextScreen), [&] {
                return std::make_shared<roomui::TextScreenChild>(rig->loop, chat,
                                                                 roomui::ChatLineLayout::shared());
            });
            screens.children.makers.add(std::string(roomui::kScreenChatInput), [&] {
                input = std::make_shared<roomui::ChatInputChild>(
                    chat, [&] { return rig->services.roomFake.roomMode; });
                return input;
            });
            for (std::string_view id : {roomui::kScreenTextScreen, roomui::kScreenChatInput}) {
                screens.children.views.add(std::string(id), roomui::makeChatView);
            }
        });
        rig->services.roomFake.roomMode = row.mode;
        rig->showRoom();
        auto* list = shown<roomui::TextScreenView>(*rig->shell, "TextScreenController");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->parentWidget()->objectName(), QStringLiteral("textScreenContainer"));
        EXPECT_EQ(list->geometry(), list->parentWidget()->rect());
        ASSERT_TRUE(input);
        EXPECT_EQ(input->controller(), nullptr) << "no input view before the first keyboard";

        rig->screen().controller().showKeyBoard();
        processEvents();
        auto* panel = shown<roomui::ChatInputView>(*rig->shell, "ChatInputController");
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(input->controller(), nullptr);
        EXPECT_EQ(input->controller()->sysfaceForVideo(), row.videoFaces);
        QTest::keyClicks(panel->textField(), QStringLiteral("hi"));
        QTest::keyClick(panel->textField(), Qt::Key_Return);
        processEvents();
        EXPECT_EQ(chat.said, std::vector<std::string>{"hi"});
        EXPECT_FALSE(rig->screen().isInputViewVisible());

        rig->screen().controller().showKeyBoard();
        processEvents();
        EXPECT_EQ(shown<roomui::ChatInputView>(*rig->shell, "ChatInputController"), panel)
            << "the same view shows again";
        EXPECT_EQ(rig->shell->findChildren<QWidget*>(QStringLiteral("ChatInputController")).size(), 1);
    }
}

// The chat input lies over the room, but not over its bar: one tap on the back item leaves, as it
// does with the input closed.
TEST(RoomScreenView, WithTheChatInputOpenOneTapOnTheBackItemLeaves) {
    roomuitest::FakeChatPort chat;
    std::optional<ScreenRig> rig;
    rig.emplace([&](roomui::RoomScreenServices& screens) {
        screens.children.makers.add(std::string(roomui::kScreenChatInput), [&] {
            return std::make_shared<roomui::ChatInputChild>(chat,
                                                            [&] { return rig->services.roomFake.roomMode; });
        });
        screens.children.views.add(std::string(roomui::kScreenChatInput), roomui::makeChatView);
    });
    rig->showRoom();
    rig->screen().controller().showKeyBoard();
    processEvents();
    ASSERT_NE(shown<roomui::ChatInputView>(*rig->shell, "ChatInputController"), nullptr);
    auto* left = shown<QPushButton>(*rig->shell, "roomLeft");
    ASSERT_NE(left, nullptr);
    // At the window, so that whatever lies over the item gets the tap first.
    QWindow* window = rig->shell->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, left->mapTo(rig->shell->window(), left->rect().center()));
    processEvents();
    EXPECT_TRUE(logged(rig->services.log, "roomList.exitMainRoom"));
    EXPECT_EQ(rig->shell->navigation().depth(), 1U);
}

TEST(RoomScreenView, AwayPanelThenResume) {
    ScreenRig rig;
    rig.services.roomFake.session.isPending = true;
    rig.showRoom();
    auto* away = shown(*rig.shell, "RoomPendingView");
    ASSERT_NE(away, nullptr);
    EXPECT_EQ(away->geometry(), QRect(53, 64 + 44, 214, 200));
    EXPECT_EQ(rig.title(), "省流量模式");
    EXPECT_EQ(shown(*rig.shell, "roomContainer"), nullptr);
    saveScreen(*rig.shell, "room", "RoomView-away");

    rig.services.log.clear();
    shown<QPushButton>(*away, "cancel")->click();
    processEvents();
    EXPECT_EQ(shown(*rig.shell, "RoomPendingView"), nullptr);
    ASSERT_NE(shown(*rig.shell, "FreeMode"), nullptr);
    const auto& log = rig.services.log;
    const auto proxy = std::find(log.begin(), log.end(), "roomList.pendingProxy 0");
    const auto voice = std::find(log.begin(), log.end(), "room.joinVoiceServer");
    ASSERT_NE(proxy, log.end());
    EXPECT_LT(proxy, voice);
}

class PasswordAnswers final : public roomui::AskPasswordDelegate {
public:
    void onAcceptPassword(const std::string& password) override { passwords.push_back(password); }
    std::vector<std::string> passwords;
};

TEST(RoomModePanelView, DrawnWhenTheBarChangesAndNeverWhileNothingDoes) {
    platform::ManualLoop loop;
    roomuitest::FakeServices services;
    auto panel = std::make_shared<roomui::RoomModeController>(loop, services, "FreeMode");
    panel->viewDidLoad();
    QWidget window;
    window.resize(320, 290);
    auto* view = new roomui::RoomModePanelView(panel, &window);
    view->resize(320, 290);
    window.show();
    uitest::processEvents();
    uitest::PaintCount paints(*view);

    uitest::processEvents();
    EXPECT_EQ(paints.paints, 0);
    EXPECT_EQ(uitest::runningTimers(*view), 0);

    panel->onPullMyRoomNum(5);
    uitest::processEvents();
    EXPECT_EQ(paints.paints, 1) << "the online number";
    EXPECT_EQ(panel->roomInfoBar().state().numText, "5");
    loop.advance(roomui::RoomInfoBarShowing::kHideAfter);
    uitest::processEvents();
    EXPECT_EQ(paints.paints, 2) << "the bar folded";
}

TEST(AskPasswordView, TypedUnitsAreCappedAndReturnConfirms) {
    ScreenRig rig;
    auto answers = std::make_shared<PasswordAnswers>();
    rig.shell->present(roomui::AskPasswordRoute{answers});
    processEvents();
    auto* field = shown<QLineEdit>(*rig.shell, "passwordField");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("0123456789abcdefXYZ"));
    EXPECT_EQ(field->text().toStdString(), "0123456789abcdef");
    saveScreen(*rig.shell, "room", "AskPassword");
    QTest::keyClick(field, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(answers->passwords, (std::vector<std::string>{"0123456789abcdef"}));
    EXPECT_EQ(shown(*rig.shell, "passwordField"), nullptr);
}

}  // namespace
