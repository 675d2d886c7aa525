// Typed routes through the window: a screen gets the route it was opened with, pushes land on the
// stack of whoever pushes, and a route nobody installed is found at start-up.
#include <gtest/gtest.h>

#include <QLabel>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "kit/widgets/Shell.h"
#include "platform/ManualLoop.h"

namespace uitest::registry {
namespace {

// Opens small test routes through a real shell and checks which screen appears, on which stack,
// and when its parts are destroyed. Rig installs the routes in a registry and shows a window with
// the home screen at the bottom of its stack. Tests then push, present, pop or dismiss, and
// replace a route's maker where they need another kind of screen. Destruction is followed through
// a log of strings or a weak pointer, with processEvents run after a pop so that pending deletions
// are done before the check.
struct HomeRoute {
    static constexpr std::string_view kName = "TestHome";
};
struct NoteRoute {
    static constexpr std::string_view kName = "TestNote";
    std::string text;
};
struct StackRoute {
    static constexpr std::string_view kName = "TestStack";
};
// Opened below, installed by nobody.
struct OrphanRoute {
    static constexpr std::string_view kName = "TestOrphan";
};

// Keeps what its maker was given, so a test can compare both the text and the navigator it was
// opened from.
class NoteScreen final : public kit::ScreenWidget {
public:
    NoteScreen(std::string text, kit::Navigator& navigator) : text(std::move(text)), navigator(&navigator) {}
    std::string text;
    kit::Navigator* navigator;
};

// The order of the members matters: the shell is destroyed first, while the registry and loop it
// was made with still exist. The stack route's maker captures this, so a Rig must stay where it
// was built.
struct Rig {
    platform::ManualLoop loop;
    kit::ScreenRegistry registry;
    std::optional<kit::Shell> shell;
    Rig() {
        registry.add<HomeRoute>(
            [](const HomeRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        registry.add<NoteRoute>([](const NoteRoute& route, const kit::ScreenPlace& place) {
            return new NoteScreen(route.text, place.navigator);
        });
        // The shell is still empty when this is installed. It is dereferenced only when the route
        // is opened, after emplace has filled it.
        registry.add<StackRoute>([this](const StackRoute&, const kit::ScreenPlace&) {
            auto* container = new kit::NavigationContainer(*shell);
            container->setRoot(new kit::ScreenWidget);
            return container;
        });
        shell.emplace(loop, registry);
        shell->push(HomeRoute{}, false);
        shell->show();
        processEvents();
    }
};

TEST(ScreenRegistry, ARouteReachesItsScreenOnTheStackOfWhoeverOpensIt) {
    Rig rig;
    rig.shell->push(NoteRoute{"夜话"});
    // The cast is unchecked and holds because Rig's maker for NoteRoute returns a NoteScreen.
    auto* note = static_cast<NoteScreen*>(rig.shell->navigation().top());
    EXPECT_EQ(note->objectName(), "TestNote") << "named after its route, as the drivers find it";
    EXPECT_EQ(note->text, "夜话");
    EXPECT_EQ(note->navigator, &*rig.shell);

    rig.shell->present<StackRoute>(false);
    // The container's own stack is a different navigator from the shell, which the pointer
    // comparison further down relies on.
    kit::Navigator* stack = rig.shell->presentedStack<StackRoute>();
    ASSERT_NE(stack, nullptr) << "the presented container's stack is found by its route";
    stack->push(NoteRoute{"楼上"}, false);
    auto* layer = rig.shell->topLayer();
    auto* above = layer->findChild<NoteScreen*>(QStringLiteral("TestNote"));
    ASSERT_NE(above, nullptr) << "pushed inside the container, not under it";
    EXPECT_EQ(above->text, "楼上");
    EXPECT_EQ(above->navigator, stack);
    // Home and the first note make 2. Had the second note landed on the window's stack, this would
    // be 3.
    EXPECT_EQ(rig.shell->navigation().depth(), 2U) << "the window's stack is left alone";

    stack->present(NoteRoute{"模态"}, false);
    EXPECT_EQ(rig.shell->topLayer()->objectName(), "TestNote") << "a present from inside goes to the window";
    // Only the note presented last goes; the container under it must become the top layer again,
    // as the same object.
    rig.shell->dismiss<NoteRoute>();
    EXPECT_EQ(rig.shell->topLayer(), layer);
    // The inner stack dismisses the very container it belongs to, so the request has to reach the
    // window. Afterwards neither a layer nor a stack is found for the route.
    stack->dismiss<StackRoute>();
    EXPECT_EQ(rig.shell->topLayer(), nullptr);
    EXPECT_EQ(rig.shell->presentedStack<StackRoute>(), nullptr);
}

TEST(ScreenRegistry, ARouteOpenedWithoutAScreenIsAStartUpError) {
    Rig rig;
    rig.shell->push<OrphanRoute>(false);
    // Only the home screen that Rig pushed: opening a route without a maker leaves the stack as it
    // was.
    EXPECT_EQ(rig.shell->navigation().depth(), 1U) << "no empty page is shown";
    const auto missing = rig.registry.missing();
    EXPECT_NE(std::find(missing.begin(), missing.end(), "TestOrphan"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "TestNote"), missing.end());
    // ADD_FAILURE is reached only when check returns normally. The message has to hold the route's
    // name in quotes, so that whoever starts the program sees which one lacks a screen.
    try {
        rig.registry.check();
        ADD_FAILURE() << "the check passed with a route missing";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("\"TestOrphan\""), std::string::npos) << error.what();
    }
    rig.registry.add<OrphanRoute>(
        [](const OrphanRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
    // Asked anew, since the earlier result was taken before the route was installed.
    const auto after = rig.registry.missing();
    EXPECT_EQ(std::find(after.begin(), after.end(), "TestOrphan"), after.end());
}

// What installs share is made once, by whichever asks first, and dropped last made first, so
// that a part made from another goes before it.
TEST(ScreenRegistry, InstallsShareOnePartWhateverTheirOrder) {
    struct Ports {
        std::vector<std::string>& log;
        ~Ports() { log.push_back("ports gone"); }
    };
    struct Screens {
        Ports& ports;
        std::vector<std::string>& log;
        ~Screens() { log.push_back("screens gone"); }
    };
    // Declared before the registry, so it outlives the parts, whose destructors write to it.
    std::vector<std::string> log;
    kit::ScreenRegistry registry;
    int made = 0;
    const auto ports = [&]() -> Ports& {
        return registry.shared<Ports>([&] {
            ++made;
            return std::make_shared<Ports>(log);
        });
    };
    // Ports is asked for while Screens is still being made, so Ports is finished first. The order
    // of release depends on this: Screens holds a reference to Ports and has to go before it.
    Screens& screens = registry.shared<Screens>([&] { return std::make_shared<Screens>(ports(), log); });
    EXPECT_EQ(&screens.ports, &ports()) << "a later install gets the part the first one made";
    // Here shared gets a constructor argument instead of a maker. As the part already exists,
    // neither form makes another.
    EXPECT_EQ(&registry.shared<Ports>(log), &screens.ports) << "whatever maker or arguments it asks with";
    EXPECT_EQ(&registry.shared<Ports>([&] { return std::make_shared<Ports>(log); }), &screens.ports);
    // Counts only the maker in the ports lambda; the address comparisons above cover the other two
    // ways of asking.
    EXPECT_EQ(made, 1);
    registry.release();
    EXPECT_EQ(log, (std::vector<std::string>{"screens gone", "ports gone"}));
    registry.release();
    EXPECT_EQ(log.size(), 2U) << "released once";
}

// A screen made as a view and a controller over it: the controller finds the view whole, the view
// holds it, and both go with the screen.
TEST(ScreenRegistry, APairedScreensControllerIsMadeOverItsWholeViewAndGoesWithIt) {
    struct Greeter {
        explicit Greeter(std::vector<std::string>& log) : log(log) {}
        ~Greeter() { log.push_back("controller gone"); }
        std::vector<std::string>& log;
    };
    class GreetingView final : public kit::Controlled<Greeter> {
    public:
        explicit GreetingView(std::vector<std::string>& log) : log(log) { label = new QLabel(this); }
        void show(const std::string& text) { label->setText(QString::fromStdString(text)); }
        void attached() override { log.push_back("attached"); }
        ~GreetingView() override {
            // A derived destructor's body runs before its base is destroyed, so the controller the
            // base holds is still there. That is why the view's line comes before the controller's
            // in the log.
            log.push_back(hasController() ? "view gone with its controller" : "view gone");
        }
        QLabel* label = nullptr;
        std::vector<std::string>& log;
    };
    // Declared before the rig, as the view and the controller still write to it while they are
    // destroyed.
    std::vector<std::string> log;
    Rig rig;
    // Rig has already installed a maker for NoteRoute, and this pair has to take its place. The
    // first function makes the view, the second gets that view and returns the controller over it.
    rig.registry.add<NoteRoute>(
        [&log](const NoteRoute&, const kit::ScreenPlace&) { return new GreetingView(log); },
        [&log](const NoteRoute& route, const kit::ScreenPlace&, GreetingView& view) {
            view.show(route.text);  // the view is whole before its controller is made
            return std::make_unique<Greeter>(log);
        });
    rig.shell->push(NoteRoute{"早安"}, false);
    // Rig's own NoteScreen has no label, so finding one shows that the new view was made. Its text
    // was set by the controller's maker.
    auto* view = rig.shell->navigation().top()->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), "早安");
    EXPECT_EQ(log, (std::vector<std::string>{"attached"}));
    // The screen's deletion may be deferred, so events are processed before the log is read.
    rig.shell->pop(false);
    processEvents();
    EXPECT_EQ(log,
              (std::vector<std::string>{"attached", "view gone with its controller", "controller gone"}));
}

// A controller made shared hands itself weakly to what may outlive it (a dialog, a posted task):
// the view keeps it alive, and its weak holders see it go with the view.
TEST(ScreenRegistry, APairedScreensSharedControllerLivesAsLongAsItsView) {
    struct Counter : std::enable_shared_from_this<Counter> {};
    class CounterView final : public kit::Controlled<Counter> {};
    // Watches without owning, so the test itself does not keep the controller alive.
    std::weak_ptr<Counter> held;
    Rig rig;
    rig.registry.add<NoteRoute>([](const NoteRoute&, const kit::ScreenPlace&) { return new CounterView; },
                                [&held](const NoteRoute&, const kit::ScreenPlace&, CounterView&) {
                                    auto made = std::make_shared<Counter>();
                                    // weak_from_this gives a usable pointer only once a shared_ptr
                                    // owns the object, which the line above has seen to. Returning
                                    // made leaves the view as the lasting owner.
                                    held = made->weak_from_this();
                                    return made;
                                });
    rig.shell->push(NoteRoute{"计数"}, false);
    processEvents();
    EXPECT_FALSE(held.expired());
    rig.shell->pop(false);
    processEvents();
    EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace uitest::registry
