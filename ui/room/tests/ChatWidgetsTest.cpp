/*
 * Drives the chat widgets with real events and checks what is painted, laid out and sent. Painting
 * cases render one cell onto a black image and find the name and the text again by their colours.
 * Window cases build a 320 by 480 window around a fake chat port, send it mouse, key and wheel
 * events, let Qt work off its queue and then read the widgets' state. Each such window lives for
 * one case or one row, while the measurer and the layout used for painting are shared for the
 * whole run.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "QtTestApp.h"
#include "kit/widgets/UiKit.h"
#include "platform/ManualLoop.h"
#include "roomui/chat/ChatInputView.h"
#include "roomui/chat/FaceImages.h"
#include "roomui/chat/FacePageView.h"
#include "roomui/chat/TextCell.h"
#include "roomui/chat/TextEmotionCell.h"
#include "roomui/chat/TextScreenView.h"
#include "roomui/chat/TouchableTableView.h"
#include "roomuitest/FakeChatPort.h"

namespace roomui {
namespace {

using uitest::processEvents;
using uitest::saveScreen;

// The rows and columns of the picture's pixels that match, as a box; empty when none does.
QRect boxOf(const QImage& image, const std::function<bool(QColor)>& matches) {
    // Starts as a null rectangle, and uniting with one gives the other operand, so the first match
    // sets the box and later ones widen it. Right and bottom of a QRect are the last pixels
    // inside: a single match at (3, 4) gives left and right 3, top and bottom 4.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (matches(image.pixelColor(x, y))) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

bool greenish(QColor c) {
    // The title's (0, 200, 0) passes, but an edge pixel blended with the black ground down to (0,
    // 100, 0) does not, so a box may be slightly tighter than the glyphs. The three colour tests
    // exclude each other: a pixel is green, white, red or none of them.
    return c.green() > 120 && c.red() < 80 && c.blue() < 80;
}
bool whitish(QColor c) {
    return c.red() > 120 && c.green() > 120 && c.blue() > 120;
}
bool reddish(QColor c) {
    return c.red() > 120 && c.green() < 60 && c.blue() < 60;
}

// Types the text as key presses that carry it, as an input method delivers CJK text.
void typeText(QWidget* widget, const QString& text) {
    // One press for each UTF-16 unit, with 0 as the key code, so only the carried text says what
    // to insert. A character outside the basic plane would arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

room::ChatMessage lineOf(std::uint32_t uin, std::optional<std::string> nickname,
                         const std::vector<std::variant<std::string, std::int32_t>>& parts) {
    room::ChatMessage line;
    // Without a nickname the line gets no speaker at all and uin is dropped; the system lines are
    // made this way. An empty nickname still makes a speaker.
    if (nickname) {
        core::UserInfo speaker;
        speaker.uin = uin;
        speaker.nickname = nickname;
        line.speaker = speaker;
    }
    room::TesselMessage content;
    for (const auto& part : parts) {
        if (const auto* text = std::get_if<std::string>(&part)) {
            content.addElement(room::TesselText{*text, {}, {}, {}, {}});
        } else {
            content.addElement(room::TesselSysFace{std::get<std::int32_t>(part), {}, std::nullopt});
        }
    }
    line.setContent(std::move(content));
    return line;
}

// The window's measurer, as the client installs it.
const platform::TextMeasurer& windowMeasurer() {
    // Built on first use and kept until the program ends. The static layout in paintedLine is
    // constructed from it, thus after it, and is destroyed before it.
    static const kit::QtTextMeasurer measurer;
    return measurer;
}

QImage paintedLine(const room::ChatMessage& line, int msgType, const QString& title) {
    static ChatLineLayout layout(windowMeasurer());
    // The cell is given the address of an entry's textDetail, so the entry has to outlive the
    // cell. A later push_back may move the entries, but by then the cell of the earlier call is
    // gone.
    static std::vector<TextInfo> kept;
    // Dereferenced unchecked: the line needs content with at least one element, or the layout
    // gives no value.
    kept.push_back(*layout.initTextInfo(&*line.content()));
    TextEmotionCell cell("TextCell");
    cell.setDividerShown(false);
    cell.resize(320, static_cast<int>(kept.back().height));
    cell.setEleArry(&kept.back().textDetail);
    cell.setMsgType(msgType);
    cell.setName(title);
    cell.setTitleColor(QColor(0, 200, 0));
    cell.setTextColor(Qt::white);
    QImage image(cell.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Black fails all three colour tests, so only what the
    // cell paints can be found.
    image.fill(Qt::black);
    QPainter painter(&image);
    cell.render(&painter);
    return image;
}

TEST(ChatWidgets, ANormalLineHasItsNameAtTheTopAndTextFromSixteen) {
    const QImage image = paintedLine(lineOf(5, "ann", {std::string("WWW")}), TextInfo::kNormalLine, "ann");
    const QRect name = boxOf(image, greenish);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_GE(name.left(), 10);
    EXPECT_LT(name.bottom(), 12);
    const QRect text = boxOf(image, whitish);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.top(), 16);
    EXPECT_GE(text.left(), 10);
    // The text's frame starts at 16; the 8 rows leave room for the space a font keeps above its
    // capitals.
    EXPECT_LT(text.top(), 16 + 8);
}

TEST(ChatWidgets, ASystemLineHasNoNameAndRedTextFromSix) {
    // The title and the white text colour are passed as for a normal line; the message type alone
    // makes the cell leave out the name and paint in red.
    const QImage image =
        paintedLine(lineOf(0, std::nullopt, {std::string("WWW")}), TextInfo::kSystemLine, "ann");
    EXPECT_TRUE(boxOf(image, greenish).isEmpty());
    EXPECT_TRUE(boxOf(image, whitish).isEmpty());
    const QRect text = boxOf(image, reddish);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.top(), 6);
    EXPECT_LT(text.top(), 6 + 8);
}

TEST(ChatWidgets, FacesArePicturesOfTheirOwn) {
    const QImage smile = FaceImages::faceWithIndex(14).toImage();
    const QImage surprise = FaceImages::faceWithIndex(0).toImage();
    ASSERT_FALSE(smile.isNull());
    ASSERT_FALSE(surprise.isNull());
    EXPECT_NE(smile, surprise);
    // An index need not have a picture: 187 has one, 140 gives a null one.
    EXPECT_FALSE(FaceImages::faceWithIndex(187).isNull());
    EXPECT_TRUE(FaceImages::faceWithIndex(140).isNull());

    const QImage line = paintedLine(lineOf(5, "ann", {std::int32_t{14}}), TextInfo::kNormalLine, {});
    // The face's box starts at (10, 10) and holds the picture, not the black ground.
    EXPECT_NE(line.pixelColor(22, 22), QColor(Qt::black));
    // The pixel checked above is the middle of the 24-point box, 10 + 12 = 22 both ways. This one
    // lies at the same height in the left margin and must stay black.
    EXPECT_EQ(line.pixelColor(5, 22), QColor(Qt::black));
}

TEST(ChatWidgets, ALongLineWrapsInsideTheRowWithEveryCharacterWhole) {
    const QString text = QString(40, QChar(0x597D));  // 好
    const QImage image = paintedLine(lineOf(5, "ann", {text.toStdString()}), TextInfo::kNormalLine, {});
    const QRect ink = boxOf(image, whitish);
    ASSERT_FALSE(ink.isEmpty());
    // Ten points of margin on either side of the 320-point row, and a second line below.
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 310);
    // The second line starts one line below the first, at 16 + 24 = 40, so ink that reaches row 40
    // shows that the text wrapped.
    EXPECT_GE(ink.bottom(), 16 + 24);
    QLabel shot;
    shot.setPixmap(QPixmap::fromImage(image));
    shot.resize(image.size());
    saveScreen(shot, "room", "chat-long-line");
}

TEST(ChatWidgets, TheWindowMeasurerLaysCharactersOutAtThePaintedFontsAdvances) {
    // Each character is painted at its stored place: a place from any other measure spaces Latin
    // text unevenly and squeezes or spreads CJK.
    const QFontMetricsF metrics(kit::UIUtil::defaultFontWithSize(ChatLineLayout::kFontSize));
    ChatLineLayout layout(windowMeasurer());
    const auto line = lineOf(5, "ann", {std::string("mi你好W.")});
    const auto info = layout.initTextInfo(&*line.content());
    ASSERT_TRUE(info);
    // m, i, two CJK characters, W and the full stop. None of them is a line break, so data may be
    // dereferenced below.
    ASSERT_EQ(info->textDetail.size(), 6U);
    // The sum of the advances so far: each piece must start where the one before it ends. As x
    // never goes back to 0, this also needs all six on one line.
    double x = 0;
    for (const auto& piece : info->textDetail) {
        const double advance = metrics.horizontalAdvance(QString::fromStdString(*piece.data));
        EXPECT_DOUBLE_EQ(piece.frame.x, x) << *piece.data;
        EXPECT_DOUBLE_EQ(piece.frame.width, advance) << *piece.data;
        x += advance;
    }
    EXPECT_GT(info->textDetail[0].frame.width, info->textDetail[1].frame.width) << "m wider than i";
    EXPECT_GE(info->textDetail[2].frame.width, ChatLineLayout::kFontSize) << "a CJK character a full em";
}

TEST(ChatWidgets, TheMarkupCellSizesItsLabels) {
    TextCell cell;
    cell.setName(QStringLiteral("ann"));
    EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("ann:"));
    EXPECT_TRUE(cell.textLabel()->text().isEmpty());

    const double lineSpacing = QFontMetricsF(cell.textLabel()->font()).lineSpacing();
    struct Row {
        const char* name;
        QString text;
        int maxLines;
        // The limit the cell keeps: -2 is raised to 0, while 1 and 2 stay.
        int expectedMaxLines;
        // The height is bounded in lines, since where the text wraps depends on the font; the
        // checks allow one more pixel either way for rounding.
        int minLines;
        int maxLinesHigh;
    };
    const Row rows[] = {
        {"one short line", QStringLiteral("hi"), 1, 1, 1, 1},
        {"wrapped within 100 points, no limit below 1",
         QStringLiteral("one two three four five six seven eight nine ten"), -2, 0, 3, 6},
        {"the height follows the text, not the line count",
         QStringLiteral("one two three four five six seven eight nine ten"), 2, 2, 3, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One cell takes the rows in turn, so each call has to replace what the one before left.
        // With a limit of 2 the ten words still get 3 to 6 lines of height within 100 points.
        cell.setText(row.text, row.maxLines, QSize(100, 1000));
        EXPECT_EQ(cell.textLabel()->text(), row.text);
        EXPECT_EQ(cell.textMaxLines(), row.expectedMaxLines);
        EXPECT_GE(cell.textLabel()->height(), row.minLines * lineSpacing - 1);
        EXPECT_LE(cell.textLabel()->height(), row.maxLinesHigh * lineSpacing + 1);
    }

    room::TesselMessage content;
    content.addElement(room::TesselText{"hi", {}, {}, {}, {}});
    const QSize shortLine = TextCell::optimalSizeWithText(tesselToHtml(&content), QSize(300, 400));
    EXPECT_GT(shortLine.width(), 0);
    EXPECT_LT(shortLine.width(), 100);
    EXPECT_GT(shortLine.height(), 5);
    EXPECT_LT(shortLine.height(), 40);
    // Added to the same message, after "hi". The 400 letters have no space to break at, yet the
    // width must stay within 300.
    content.addElement(room::TesselText{std::string(400, 'w') + " and more", {}, {}, {}, {}});
    const QSize capped = TextCell::optimalSizeWithText(tesselToHtml(&content), QSize(300, 60));
    EXPECT_LE(capped.width(), 300);
    EXPECT_EQ(capped.height(), 60) << "no higher than the bound";
}

// Members are built in the order of declaration: loop, port and layout before the controller made
// from them, the controller before the panel. They go in reverse, so panel and container are gone
// before root, which would otherwise delete its child widgets itself.
struct ChatListWindow {
    ChatListWindow() {
        root.resize(320, 480);
        root.setObjectName(QStringLiteral("root"));
        root.setStyleSheet(QStringLiteral("QWidget#root { background: #40607a; }"));
        // The closed place of the list, the lower 200 of 480 points. A tap stretches the container
        // over the whole window and the next one brings it back here.
        container.setGeometry(0, 280, 320, 200);
        panel.show();
        controller.viewWillAppear(panel);
        root.show();
    }

    platform::ManualLoop loop;
    roomuitest::FakeChatPort chat;
    ChatLineLayout layout{windowMeasurer()};
    TextScreenController controller{loop, chat, layout};
    QWidget root;
    QWidget container{&root};
    TextScreenView panel{controller, &container};
};

TEST(ChatWidgets, TheChatListOpensToTheTopWithATap) {
    ChatListWindow window;
    window.chat.broadcast(
        window.chat.subRoom,
        {lineOf(5, "小明", {std::string("大家好"), std::int32_t{14}, std::string(" hello")}),
         lineOf(6, "", {std::string("no name here "), std::int32_t{0}, std::int32_t{2}})});
    window.chat.chatEvent(lineOf(window.chat.ownUin, "me", {std::string("我来了 "), std::int32_t{63}}));
    window.chat.chatEvent(lineOf(0, std::nullopt, {std::string("发言过于频繁，请稍后再试")}));
    window.chat.chatEvent(
        lineOf(7, "长句子",
               {std::string("这是一句很长的话，它会一直写到超过一行的宽度然后换到下一行继续写下去。"),
                std::int32_t{20}, std::int32_t{21}}));
    // The manual loop is worked off first, then Qt's own queue, and only then are the rows
    // counted: two lines from the broadcast and three single events make five.
    window.loop.runUntilIdle();
    processEvents();
    EXPECT_EQ(window.panel.table()->model()->rowCount(), 5);
    saveScreen(window.root, "room", "TextScreen-normal");

    QTest::mouseClick(window.panel.table()->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    processEvents();
    EXPECT_EQ(window.controller.mode(), 1);
    EXPECT_EQ(window.container.geometry(), QRect(0, 0, 320, 480));
    EXPECT_EQ(window.panel.geometry(), QRect(0, 0, 320, 480));
    saveScreen(window.root, "room", "TextScreen-opened");

    QTest::mouseClick(window.panel.table()->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    processEvents();
    EXPECT_EQ(window.container.geometry(), QRect(0, 280, 320, 200));

    // A double click: its first click opens, its second touch leaves the list open.
    QTest::mouseClick(window.panel.table()->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseDClick(window.panel.table()->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    // Ends the second touch. The tap before the double click had closed the list, so its first
    // click opens it, and the mode must still be 1 after this release.
    QTest::mouseRelease(window.panel.table()->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    processEvents();
    EXPECT_EQ(window.controller.mode(), 1);
}

// Panel and controller need each other: the panel is built first, the controller takes it by
// reference, and setController in the constructor's body gives the panel its controller. The face
// set is chosen before initViews builds on it.
struct ChatInputWindow {
    explicit ChatInputWindow(bool video) {
        root.resize(320, 480);
        root.setStyleSheet(QStringLiteral("QWidget#root { background: #40607a; }"));
        root.setObjectName(QStringLiteral("root"));
        panel.setController(controller);
        controller.setSysfaceForVideo(video);
        root.show();
        controller.initViews();
        processEvents();
    }

    roomuitest::FakeChatPort chat;
    QWidget root;
    ChatInputView panel{&root};
    ChatInputController controller{chat, panel};
};

TEST(ChatWidgets, TypingPickingAndReturnSendTheLine) {
    ChatInputWindow window(false);
    EXPECT_TRUE(window.panel.isVisible());
    // bottom is the last row inside, so 479 means the bar ends flush with the 480-point window.
    EXPECT_EQ(window.panel.bar()->geometry().bottom(), 479) << "the desktop moves nothing for a keyboard";
    typeText(window.panel.textField(), QStringLiteral("你好"));
    saveScreen(window.root, "room", "ChatInput-keyboard");
    QTest::mouseClick(window.panel.modeButton(), Qt::LeftButton);
    processEvents();
    ASSERT_EQ(window.controller.mode(), ChatInputController::kFaceMode);
    EXPECT_TRUE(window.panel.isVisible());
    EXPECT_TRUE(window.panel.facePanel()->isVisible());
    ASSERT_FALSE(window.panel.pageViews().empty());
    saveScreen(window.root, "room", "ChatInput-faces-first");
    QTest::mouseClick(window.panel.pageViews()[0]->faceView(0), Qt::LeftButton);
    EXPECT_EQ(window.panel.textField()->toPlainText(), QStringLiteral("你好[微笑]"));
    window.controller.changeMode(ChatInputController::kKeyboardMode);
    QTest::keyClicks(window.panel.textField(), QStringLiteral("hi"));
    QTest::keyClick(window.panel.textField(), Qt::Key_Backspace);
    QTest::keyClicks(window.panel.textField(), QStringLiteral("i"));
    QTest::keyClick(window.panel.textField(), Qt::Key_Return);
    // h, i, backspace and i leave "hi" behind the face's code. The port gets the whole field as
    // one line, with the face still spelled out in brackets.
    EXPECT_EQ(window.chat.said, (std::vector<std::string>{"你好[微笑]hi"}));
    EXPECT_TRUE(window.panel.textField()->toPlainText().isEmpty());
    EXPECT_FALSE(window.panel.isVisible());
}

TEST(ChatWidgets, TheTextFieldGrowsUpwardsToThreeLines) {
    ChatInputWindow window(false);
    const int oneLine = window.panel.bar()->height();
    typeText(window.panel.textField(), QString(20, QChar(0x804a)));
    const int twoLines = window.panel.bar()->height();
    EXPECT_GT(twoLines, oneLine);
    // Eighty characters in all would need more than three lines. The growth from two lines must
    // equal the growth from one, so just one more line was added.
    typeText(window.panel.textField(), QString(60, QChar(0x804a)));
    const int threeLines = window.panel.bar()->height();
    EXPECT_EQ(threeLines - twoLines, twoLines - oneLine) << "no fourth line";
    EXPECT_EQ(window.panel.bar()->geometry().bottom(), 479);
    saveScreen(window.root, "room", "ChatInput-three-lines");
}

TEST(ChatWidgets, TheDeleteButtonTakesAPickedFaceWhole) {
    ChatInputWindow window(false);
    QTest::keyClicks(window.panel.textField(), QStringLiteral("ab"));
    window.controller.changeMode(ChatInputController::kFaceMode);
    QTest::mouseClick(window.panel.pageViews()[0]->faceView(0), Qt::LeftButton);
    // One click has to remove all four characters of [微笑] and leave the typed "ab".
    QTest::mouseClick(window.panel.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(window.panel.textField()->toPlainText(), QStringLiteral("ab"));
}

TEST(ChatWidgets, FacePagesOfBothFaceSets) {
    struct Row {
        const char* name;
        bool video;
        const char* lastPicture;
    };
    const Row rows[] = {{"classic", false, "smiley_104"}, {"video", true, "smiley_223"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatInputWindow window(row.video);
        window.controller.changeMode(ChatInputController::kFaceMode);
        processEvents();
        saveScreen(window.root, "room", std::string("ChatInput-faces-first-") + row.name);
        ASSERT_EQ(window.panel.pageViews().size(), 5u);
        // The pages lie side by side, 320 wide each, so the last of the five starts at 1280.
        window.panel.scrollPagesTo(4 * 320);
        processEvents();
        EXPECT_EQ(window.panel.currentPage(), 4);
        saveScreen(window.root, "room", std::string("ChatInput-faces-last-") + row.name);
        const auto* last = window.panel.pageViews().back();
        // The index of the last filled place, not a count: 8 is the ninth place, 12 the
        // thirteenth. The place after it must exist but show no picture.
        const std::size_t shown = row.video ? 12 : 8;
        EXPECT_EQ(last->faceView(shown)->property("image").toString(), QString::fromUtf8(row.lastPicture));
        EXPECT_TRUE(last->faceView(shown + 1)->pixmap().isNull());

        QTest::mouseClick(&window.panel, Qt::LeftButton, {}, QPoint(160, 40));
        EXPECT_FALSE(window.panel.isVisible()) << "a tap on the clear area closes";
    }
}

// A left-button event at a point of the screen as the window delivers it to the widget under the
// mouse (or to the one that took the press), passed on to the widgets beneath when that one leaves
// it. The widget may have moved since the press: the screen's point stays where the mouse is.
void mouse(QWidget* target, QEvent::Type type, QPoint global) {
    // Qt keeps the button that caused an event apart from the buttons held down: a move is caused
    // by none while the left one is held, a release is caused by the left one, which is then no
    // longer held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag leftwards by the distance from the middle of the widget, in steps; the page shown before
// the release.
int dragLeft(QWidget* target, int distance) {
    // Taken once, in screen coordinates, before the pages move: a target that scrolls along under
    // the mouse must not shift the path of the drag.
    const QPoint from = target->mapToGlobal(target->rect().center());
    mouse(target, QEvent::MouseButtonPress, from);
    // The distance should be a multiple of 10; with 25 the moves would stop at 20 and the release
    // would jump the rest.
    for (int moved = 10; moved <= distance; moved += 10) {
        mouse(target, QEvent::MouseMove, from - QPoint(moved, 0));
    }
    auto* input = target->window()->findChild<ChatInputView*>();
    // Read while the button is still down, so the caller can check that the indicator has not
    // moved yet; -1 stands for a window without an input view.
    const int duringTheDrag = input != nullptr ? input->currentPage() : -1;
    mouse(target, QEvent::MouseButtonRelease, from - QPoint(distance, 0));
    return duringTheDrag;
}

void wheel(QWidget* target, QPoint angle) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // Only the angle is given and the pixel delta stays empty, as with a plain wheel mouse. A
    // notch is 120 units, so -240 is two notches; negative values scroll down or to the right.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// The face pages with a mouse: a drag rests on the nearest whole page and only then moves the
// indicator, a wheel notch or an arrow key turns one page, and a click (not a drag) on a face
// enters it.
TEST(ChatWidgets, TheMousePagesTheFaces) {
    struct Row {
        const char* name;
        std::function<void(ChatInputView&)> act;
        int page;
        QString text;
    };
    const auto pages = [](ChatInputView& panel) { return panel.pagesView()->viewport(); };
    // Half a page, 160 points, decides a drag: 200 goes on to page 1, 100 falls back to page 0.
    // The drag that starts on a face must leave the field empty, although press and release both
    // go to that face.
    const Row rows[] = {
        {"drag 200 pt",
         [&](ChatInputView& panel) {
             EXPECT_EQ(dragLeft(pages(panel), 200), 0) << "the indicator moved in the drag";
         },
         1,
         {}},
        {"drag 100 pt", [&](ChatInputView& panel) { dragLeft(pages(panel), 100); }, 0, {}},
        {"wheel down",
         [&](ChatInputView& panel) {
             wheel(pages(panel), {0, -120});
         },
         1,
         {}},
        {"wheel to the right, two notches",
         [&](ChatInputView& panel) {
             wheel(pages(panel), {-240, 0});
         },
         2,
         {}},
        {"wheel up at page 0",
         [&](ChatInputView& panel) {
             wheel(pages(panel), {0, 120});
         },
         0,
         {}},
        {"Right key", [](ChatInputView& panel) { QTest::keyClick(panel.pagesView(), Qt::Key_Right); }, 1, {}},
        {"drag that starts on a face",
         [](ChatInputView& panel) { dragLeft(panel.pageViews()[0]->faceView(1), 200); },
         1,
         {}},
        {"click on a face",
         [](ChatInputView& panel) { QTest::mouseClick(panel.pageViews()[0]->faceView(0), Qt::LeftButton); },
         0, QStringLiteral("[微笑]")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Page, scroll position and text last as long as the window, so each row gets its own.
        ChatInputWindow window(false);
        window.controller.changeMode(ChatInputController::kFaceMode);
        processEvents();
        row.act(window.panel);
        processEvents();
        EXPECT_EQ(window.panel.currentPage(), row.page);
        // Checked apart from the indicator, which could be right while the pages rest between two
        // places: page 2 has to lie at exactly 640.
        EXPECT_EQ(window.panel.pagesView()->horizontalScrollBar()->value(), row.page * 320)
            << "at rest on a page";
        EXPECT_EQ(window.panel.textField()->toPlainText(), row.text);
    }
    // Two drags and the third page is there, its dot lit.
    ChatInputWindow window(true);
    window.controller.changeMode(ChatInputController::kFaceMode);
    processEvents();
    dragLeft(window.panel.pagesView()->viewport(), 200);
    // Starts on a face of page 1, in view after the first drag. From 320 the pages move to 570,
    // nearer to 640 than to 320, and so come to rest on page 2.
    dragLeft(window.panel.pageViews()[1]->faceView(9), 250);
    processEvents();
    EXPECT_EQ(window.panel.currentPage(), 2);
    saveScreen(window.root, "room", "ChatInput-faces-dragged-third");
}

// The input stays up while its field lends the cursor for a while (its edit menu, another window)
// and goes when the field gives it up for good.
TEST(ChatWidgets, TheInputClosesOnlyWhenItsFieldGivesUpTheCursorForGood) {
    struct Row {
        const char* name;
        std::function<void(ChatInputWindow&)> act;
        bool shown;
    };
    const Row rows[] = {
        {"edit menu",
         [](ChatInputWindow& window) {
             // The timer below is set before the event is sent, since a menu with its own loop
             // holds sendEvent until it is closed.
             bool menuOpened = false;
             // The menu runs a loop of its own: it is looked at and closed from there.
             QTimer::singleShot(0, [&] {
                 QWidget* menu = QApplication::activePopupWidget();
                 menuOpened = qobject_cast<QMenu*>(menu) != nullptr;
                 EXPECT_TRUE(window.panel.isVisible()) << "closed as the menu opened";
                 if (menu != nullptr) {
                     menu->close();
                 }
             });
             QWidget* field = window.panel.textField()->viewport();
             QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(20, 10),
                                   field->mapToGlobal(QPoint(20, 10)));
             QApplication::sendEvent(field, &ask);
             // If no menu opened, the timer is still waiting: it has to fire here, while the
             // menuOpened it refers to exists.
             processEvents();
             EXPECT_TRUE(menuOpened);
         },
         true},
        {"other window",
         [](ChatInputWindow& window) {
             QWidget other;
             other.resize(100, 100);
             other.show();
             other.activateWindow();
             // A failed ASSERT leaves only this lambda; the checks after row.act still run.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             EXPECT_TRUE(window.panel.isVisible()) << "closed as the other window came up";
             window.root.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window.root));
         },
         true},
        {"Return", [](ChatInputWindow& window) { QTest::keyClick(window.panel.textField(), Qt::Key_Return); },
         false},
        {"tap on the clear area",
         [](ChatInputWindow& window) {
             QTest::mouseClick(&window.panel, Qt::LeftButton, {}, QPoint(160, 40));
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatInputWindow window(false);
        window.root.activateWindow();
        // QApplication::focusWidget gives a widget only while a window of the application has the
        // focus, so the window must be active before the next check.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window.root));
        ASSERT_EQ(QApplication::focusWidget(), window.panel.textField());
        row.act(window);
        processEvents();
        EXPECT_EQ(window.panel.isVisible(), row.shown);
        if (row.shown) {
            // Asked of the window, not of the application: this names the child that holds the
            // focus within root, whichever window is active at the moment.
            EXPECT_EQ(window.root.focusWidget(), window.panel.textField()) << "the cursor came back";
            typeText(window.panel.textField(), QStringLiteral("好"));
            EXPECT_EQ(window.panel.textField()->toPlainText(), QStringLiteral("好"));
        }
    }
}

}  // namespace
}  // namespace roomui
