// What a user can tap, as accessibility tells it: rows and tappable labels by their role and text,
// and the areas custom-drawn views hit-test themselves by name, place and state.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <vector>

#include "QtTestApp.h"
#include "kit/widgets/TapTargets.h"

namespace uitest::taps {
namespace {

// Checks what Qt's accessibility tree reports for painted tap areas and for ordinary widgets given
// a role. Each test builds a window, describes its targets through kit, shows it and queries the
// interfaces as an assistive tool would. This lookup goes through the direct children only,
// compares the full name and returns null when none matches, so callers assert on the result
// before using it.
QAccessibleInterface* childNamed(QAccessibleInterface& parent, const QString& name) {
    for (int i = 0; i < parent.childCount(); ++i) {
        QAccessibleInterface* child = parent.child(i);
        if (child != nullptr && child->text(QAccessible::Name) == name) {
            return child;
        }
    }
    return nullptr;
}

TEST(TapTargets, PaintedAreasAreButtonsThatFollowTheViewsState) {
    QWidget window;
    window.resize(320, 200);
    auto* view = new QWidget(&window);
    view->setGeometry(10, 50, 300, 100);
    auto* child = new QLabel(QStringLiteral("标题"), view);
    child->setGeometry(0, 0, 100, 20);
    bool sendEnabled = false;
    // A function rather than a fixed list: sendEnabled is captured by reference, so a later change
    // shows without the areas being set again.
    kit::setTapAreas(*view, [&] {
        return std::vector<kit::TapArea>{{QStringLiteral("聊天"), QRect(20, 40, 60, 44), true},
                                         {QStringLiteral("发送"), QRect(200, 40, 60, 44), sendEnabled}};
    });
    window.show();
    processEvents();

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(shown, nullptr);
    // The child widget first, then the areas.
    ASSERT_EQ(shown->childCount(), 3);
    EXPECT_EQ(shown->child(0)->object(), child);
    QAccessibleInterface* chat = childNamed(*shown, QStringLiteral("聊天"));
    QAccessibleInterface* send = childNamed(*shown, QStringLiteral("发送"));
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(chat->role(), QAccessible::Button);
    EXPECT_EQ(chat->parent(), shown);
    // The label is 0, chat 1 and send 2: areas follow the child widgets in the order the function
    // lists them.
    EXPECT_EQ(shown->indexOfChild(send), 2);
    // Accessibility rectangles are in screen coordinates. The view sits at (10, 50) in the window,
    // so the area at (20, 40) starts at (30, 90) from the window's origin; its size is unchanged.
    EXPECT_EQ(chat->rect(), QRect(view->mapToGlobal(QPoint(20, 40)), QSize(60, 44)));
    EXPECT_FALSE(chat->state().disabled);
    EXPECT_FALSE(chat->state().invisible);
    EXPECT_TRUE(send->state().disabled);

    sendEnabled = true;
    // The interface fetched earlier is asked again on purpose: it must report the present state,
    // not the one it was found with.
    EXPECT_FALSE(send->state().disabled);
    view->hide();
    // The area has no visibility of its own and takes it from the view that paints it.
    EXPECT_TRUE(chat->state().invisible);
}

TEST(TapTargets, PlainWidgetsTakeTheirRoleAndTheTextTheyShow) {
    QWidget window;
    window.resize(320, 200);
    auto* row = new QWidget(&window);
    row->setGeometry(0, 0, 320, 60);
    (new QLabel(QStringLiteral("晚间音乐厅"), row))->move(10, 10);
    (new QLabel(QStringLiteral("30001"), row))->move(10, 30);
    // No name is given, so it is put together from the two labels, joined by a space: 晚间音乐厅 30001.
    kit::setControl(*row, QAccessible::ListItem);
    // A label whose interface was made before it was told of, as a tool that listens early makes.
    auto* link = new QLabel(QStringLiteral("忘记密码？"), &window);
    link->move(200, 100);
    // This query itself makes Qt create and keep an interface for the label. The role set next has
    // to show although that one already exists.
    ASSERT_EQ(QAccessible::queryAccessibleInterface(link)->role(), QAccessible::StaticText);
    kit::setControl(*link, QAccessible::Link);
    // It has no label and no text, so its accessible name can come only from the one passed in.
    auto* named = new QWidget(&window);
    kit::setControl(*named, QAccessible::Button, QStringLiteral("关闭"));
    window.show();
    processEvents();

    struct Row {
        // Describes the case in failure messages; the accessible name expected is in text.
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString text;
    };
    for (const Row& expected : std::vector<Row>{
             {"a row is named after its labels", row, QAccessible::ListItem,
              QStringLiteral("晚间音乐厅 30001")},
             {"a label after its own text", link, QAccessible::Link, QStringLiteral("忘记密码？")},
             {"a name given wins", named, QAccessible::Button, QStringLiteral("关闭")},
         }) {
        SCOPED_TRACE(expected.name);
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(expected.widget);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->role(), expected.role);
        EXPECT_EQ(shown->text(QAccessible::Name), expected.text);
    }
}

}  // namespace
}  // namespace uitest::taps
