// The tap crawler: from the start screen it signs in and walks, breadth first, every screen of the
// window it can reach by tapping, beside the local servers (in their own process) and the bots.
// On each screen it taps every control a user sees, through Qt's event system (a mouse press and
// release at the control's centre; the window's keyboard shortcuts where they apply), and records
// what followed within 2 s: another screen, a dialog or toast, a request the servers logged, a
// change of what the screen shows, or nothing; then it comes back.
//
//   gui_crawler_driver --settings FILE --servers-log FILE --out DIR
//
// A screen opened over a room (its details, members, sub-room tree) is that room's: the same screen
// of two rooms shows other rows that lead elsewhere, and each is walked as a screen of its own.
//
// It walks as 10001, starting on the login screen (the picture-code account's screen on the way);
// then 10001 logs out by the personal centre's settings, 10004 signs in, and every screen the walk
// reached is shown again: none may show a text of 10001.
//
// Writes DIR/<screen>.png once per screen and DIR/taps.md, the table of screens and taps. Prints
// "screen <key>" for each new screen, "tap <screen> | <control> | <outcome>" for each tap, and ends
// with "passed" or "failed <why>" (exit 1): a tap that brought nothing (outside the short list of
// controls whose silence the system intends), a screen it could not come back from, a screen it
// should reach and did not, a text of the first account after the switch, or a warning of Qt.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GuiCrawler.h"
#include "GuiDriverSteps.h"
#include "roomui/video/VideoModeView.h"

namespace {

using crawl::Control;
using crawl::Look;
using crawl::Outcome;
using guidriver::Failed;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kAnswerWithin = 2000ms;
using crawl::isPassing;
using crawl::kLookEvery;
// The longest a control shows by itself and goes (the video's lock button: 2.5 s after a turn).
constexpr auto kMomentary = 2700ms;
// Fewer pixels than this changed is a cursor or an edge, not an answer.
constexpr int kPixels = 20;
// A screen with this many rows of one list is walked through its first ones: the others lead
// where these do.
constexpr int kRowsPerList = 3;
constexpr auto kBudget = std::chrono::minutes(11);
constexpr auto kRevisitBudget = std::chrono::minutes(3);

struct Account {
    std::string uin;
    std::string password;
};

// The demo account that the login server asks for a picture code.
constexpr const char* kPictureCodeAccount = "10003";

std::string passwordOf(const std::string& uin) {
    static const std::map<std::string, std::string> passwords = {{"10001", "demo-pass-1"},
                                                                 {"10002", "demo-pass-2"},
                                                                 {"10003", "demo-pass-3"},
                                                                 {"10004", "demo-pass-4"}};
    const auto found = passwords.find(uin);
    return found == passwords.end() ? std::string() : found->second;
}

// Controls (and keys) whose silence the system intends, each with the reason; on the screens that
// match, or on any.
struct Silent {
    std::regex control;
    std::string reason;
    std::regex screen = std::regex(".*");
};

const std::vector<Silent>& intendedSilence() {
    static const std::vector<Silent> list = {
        {std::regex(".*tabItem[0-9](:.*)?"),
         "the tab already shown: selecting the selected tab again is refused"},
        {std::regex("videoFullScreen:视频画面"),
         "a tap on the full-screen picture shows the phone's status bar for 2 s; a window has none"},
        {std::regex(".*(recentRow|topoRow)_[0-9]+:.*（当前所在）"),
         "the sub-room the user is in: its row in the room details and in the tree does nothing"},
        {std::regex("key ctrl\\+up"),
         "the picture stands upright already: a turn to where it faces changes nothing",
         std::regex(".*videoMode.*")},
        {std::regex("key ctrl\\+left"),
         "the picture faces left already (Ctrl+Left turned it full screen): a turn to where it faces changes "
         "nothing",
         std::regex("videoFullScreen")},
    };
    return list;
}

// An action from one state to another: a tap on a control, a key, or a sign-in.
struct Action {
    std::string kind;  // "tap", "key", "sign-in"
    std::string what;  // the control's id, the key's name, the account
    friend bool operator<(const Action& a, const Action& b) {
        return std::tie(a.kind, a.what) < std::tie(b.kind, b.what);
    }
};

struct Node {
    std::string key;
    std::string screen;          // screenOf
    std::string marker;          // for a state of a screen: the controls that make it
    std::set<std::string> base;  // the controls of the state it was opened from, not tapped again
};

struct Row {
    std::string screen;
    std::string control;
    std::string label;
    std::string followed;
    bool silent = false;
};

std::string fileName(const std::string& key) {
    std::string name;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters of any script stay; what a file name cannot hold or a shell would read becomes _.
        name += (std::isalnum(byte) != 0 || byte >= 0x80 || c == '-' || c == '_') ? c : '_';
    }
    return name.empty() ? "window" : name;
}

// The login screen itself, in the start's container or the one logout opens.
bool isLogin(const std::string& screen) {
    return screen == "LoginView" || screen.ends_with("/LoginView");
}

// Whether the control's own widget has that name.
bool named(const Control& control, const std::string& name) {
    std::string path = control.id.substr(0, control.id.find_first_of(":#"));
    return path == name || path.ends_with("/" + name);
}

// Where a control is, without what it reads: "path:label" gives "path".
std::string placeOf(const std::string& id) {
    return id.substr(0, id.find(':'));
}

// A text field's own button (its clear button) comes and goes with the text.
bool partOfField(const Control& control) {
    return control.id.find("QLineEditIconButton") != std::string::npos;
}

// A layer over the whole window that is no stack of screens: a dialog, a guide, a panel.
bool isOverlay(const std::string& screen) {
    return !screen.empty() && screen.find('/') == std::string::npos && !isLogin(screen);
}

bool isDialog(const std::string& screen) {
    if (isPassing(screen)) {
        return true;
    }
    for (const char* name : {"alert", "actionSheet", "AskMobileController", "RVXDialog", "waitingOverlay"}) {
        const std::string n(name);
        if (screen == n || screen.ends_with("/" + n) || screen.find("/" + n + "/") != std::string::npos ||
            screen.starts_with(n + "/")) {
            return true;
        }
    }
    return false;
}

// By state and step: how often the step failed there.
using Penalties = std::map<std::pair<std::string, Action>, int>;

// Where a row of a list led first: the state that shows the list, and the list.
struct RowWay {
    std::string state;
    std::string list;
};

class Crawler {
public:
    Crawler(kit::Shell& shell, crawl::ServerLog& log, std::string out)
        : m_shell(shell), m_log(log), m_out(std::move(out)), m_started(Clock::now()) {}

    // Past the guide to the login screen, which the walk starts from.
    void startOnTheLoginScreen(const Account& account) {
        m_account = account;
        guidriver::pullPastTheGuide(m_shell);
        const Look first = settle();
        visitOnce(first);
        enqueue(Node{first.screen, first.screen, {}, {}});
    }

    // Walks breadth first from the states queued; the rows of the table.
    void walk() {
        for (;;) {
            while (!m_queue.empty()) {
                if (Clock::now() - m_started > kBudget) {
                    m_failures.push_back("the walk took longer than its budget; left: " +
                                         m_queue.front().key);
                    return;
                }
                const Node node = m_queue.front();
                m_queue.pop_front();
                crawlNode(node);
            }
            if (m_later.empty()) {
                return;
            }
            // What could not be reached, once more, now that the walk knows every way it found.
            m_queue.assign(m_later.begin(), m_later.end());
            m_later.clear();
        }
    }

    // After the walk: the walk's account logs out the way the walk found, the next one signs in
    // and finds its recent rooms empty, and every state the walk reached is shown again; none may
    // show a text of the first account. Answers how many states were shown.
    int switchAndRevisit(const Account& next, std::vector<std::string> forbidden) {
        const auto login = std::find_if(m_visited.begin(), m_visited.end(),
                                        [](const std::string& key) { return key == "LoginView"; });
        if (login == m_visited.end() || !reach(*login)) {
            m_failures.push_back("could not log out by the way the walk found");
            return 0;
        }
        m_account = next;
        m_forbidden = std::move(forbidden);
        // The rows the walk found its way by were the first account's lists.
        m_byRow.clear();
        const Look signIn = settle();
        (void)perform(signIn, {"sign-in", next.uin}, stateOf(signIn));
        // What the first sign-in's prompt left untapped is tapped on this one's.
        const std::vector<Node> prompts = std::exchange(m_afterSignIn, {});
        for (const Node& prompt : prompts) {
            if (within(stateOf(settle()), prompt.key)) {
                crawlNode(prompt);
            } else {
                m_failures.push_back("no " + prompt.key + " after the second sign-in");
            }
        }
        if (reach("RVXView/HallView/UserRoomView") && shownRows("UserRoomView") != 0) {
            m_failures.push_back("the recent rooms of " + next.uin + " show rows right after the switch");
        }
        // The screens of the signed-in user, each once: the states within a screen, the dialogs
        // and the layers over it show what their screen shows.
        int shown = 0;
        const auto until = Clock::now() + kRevisitBudget;
        // A room the first account found in its own lists may be in none of the next one's: its
        // screens are not shown again.
        std::set<std::string> roomsNotFound;
        std::set<std::string> left;
        for (const std::string& key : m_visited) {
            const auto node = m_nodes.find(key);
            if (key.starts_with("RVXView/") && node != m_nodes.end() && node->second.marker.empty()) {
                left.insert(key);
            }
        }
        while (!left.empty()) {
            const std::string key = nearest(left);
            left.erase(key);
            const std::string room = crawl::roomOf(key);
            if (roomsNotFound.count(room) != 0) {
                continue;
            }
            if (Clock::now() > until) {
                m_failures.push_back("the screens shown again took longer than their budget; left: " + key);
                break;
            }
            if (!reach(key)) {
                if (room.empty()) {
                    m_failures.push_back("could not show " + key + " again as " + next.uin);
                } else {
                    roomsNotFound.insert(room);
                }
                continue;
            }
            const Look now = settle();
            checkTexts(now, stateOf(now));
            ++shown;
        }
        return shown;
    }

    // Of the states, the one the shortest known way leads to from where the window is (the first
    // by name among equals): in the order of their names, the screens shown again took the window
    // to and fro between the hall's tabs and the rooms.
    std::string nearest(const std::set<std::string>& states) const {
        const Look now = crawl::look(m_shell);
        const std::string at = stateOf(now);
        std::string best = *states.begin();
        std::size_t shortest = std::numeric_limits<std::size_t>::max();
        for (const std::string& key : states) {
            const auto route = routeFrom(&now, at, key);
            if (route && route->size() < shortest) {
                best = key;
                shortest = route->size();
            }
        }
        return best;
    }

    [[nodiscard]] const std::vector<std::string>& failures() const { return m_failures; }
    [[nodiscard]] const std::set<std::string>& screens() const { return m_visited; }

    // The rows of the lists on the screen shown whose path names that screen.
    int shownRows(const std::string& screen) {
        const Look now = settle();
        return static_cast<int>(
            std::count_if(now.controls.begin(), now.controls.end(), [&](const Control& control) {
                return control.row && control.id.find(screen) != std::string::npos;
            }));
    }

    void writeTable() const {
        std::ofstream table(m_out + "/taps.md");
        table << "# Screens and taps\n\n";
        table << "Screens reached (" << m_visited.size() << "):\n\n";
        for (const auto& screen : m_visited) {
            table << "- `" << screen << "` (" << fileName(screen) << ".png)\n";
        }
        table << "\n| screen | control | label | what followed |\n|---|---|---|---|\n";
        for (const Row& row : m_rows) {
            table << "| `" << row.screen << "` | `" << row.control << "` | " << row.label << " | "
                  << row.followed << " |\n";
        }
    }

private:
    // The state a look shows: its screen, or a known state of that screen whose controls show.
    std::string stateOf(const Look& now) const {
        if (isDialog(now.screen) && !isPassing(now.screen)) {
            // Each dialog by what it says: their buttons differ.
            return now.screen + " " + dialogText(now);
        }
        std::string key = now.screen;
        for (const auto& [nodeKey, node] : m_nodes) {
            if (node.screen != now.screen || node.marker.empty()) {
                continue;
            }
            for (const Control& control : now.controls) {
                if (control.id.starts_with(node.marker)) {
                    key = nodeKey;  // the last made wins: the deeper state
                    break;
                }
            }
        }
        return key;
    }

    void enqueue(Node node) {
        if (m_nodes.count(node.key) != 0) {
            return;
        }
        m_nodes.emplace(node.key, node);
        m_queue.push_back(std::move(node));
    }

    void visitOnce(const Look& shown) {
        const std::string key = stateOf(shown);
        for (const Control& control : shown.controls) {
            if (!control.row) {
                m_seen[key].insert(control.id);
            }
        }
        if (!m_visited.insert(key).second) {
            return;
        }
        std::cout << "screen " << key << std::endl;
        shown.picture.save(QString::fromStdString(m_out + "/" + fileName(key) + ".png"));
        checkTexts(shown, key);
    }

    void checkTexts(const Look& shown, const std::string& key) {
        // A picture is described by Qt's cache key, a count that grows with every picture the
        // process makes and may read like a number of the first account: not a text on show.
        static const std::regex kPictureKeys(R"((picture|icon) \d+)");
        for (const auto& line : shown.widgets) {
            const std::string text =
                std::regex_replace(line.substr(line.find('|', line.find('|') + 1) + 1), kPictureKeys, "");
            for (const auto& forbidden : m_forbidden) {
                if (text.find(forbidden) != std::string::npos) {
                    m_failures.push_back("screen " + key + " shows \"" + forbidden +
                                         "\" of the first account (" + line + ")");
                }
            }
        }
    }

    // A turn does nothing while no video shows (as on the phone): a video room entered a moment
    // ago is given the time its first picture takes, at most a few seconds.
    void waitForThePicture() {
        const auto showing = [this] {
            for (auto* panel : m_shell.findChildren<roomui::VideoModeView*>(QStringLiteral("videoMode"))) {
                const auto& player = panel->controller().player();
                if (panel->isVisible() && player.state() == video::VideoPlayerView::kStateVideo &&
                    player.video_frame()) {
                    return true;
                }
            }
            return false;
        };
        const auto until = Clock::now() + 8s;
        while (!showing() && Clock::now() < until) {
            crawl::pump(kLookEvery);
        }
    }

    // Lets what is under way come to rest, a passing screen gone (the room's join progress).
    Look settle(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds limit = 3000ms) {
        return crawl::settle(m_shell, m_noise, quiet, limit);
    }

    // Watches a while without touching, so that what changes by itself is not taken for an answer.
    Look observe(std::chrono::milliseconds time) {
        Look before = crawl::look(m_shell);
        const auto until = Clock::now() + time;
        while (Clock::now() < until) {
            crawl::pump(kLookEvery * 2);
            Look now = crawl::look(m_shell);
            m_noise.learn(before, now);
            before = std::move(now);
        }
        // What the client sends untouched (hellos, a poll) is no answer to a tap.
        for (const auto& request : m_log.newRequests()) {
            m_background.insert(kindOf(request));
        }
        return before;
    }

    // What to do on a state: its controls (less those of the state it was opened from, and the
    // rows of a long list past its first ones), its keys, and on the login screen the sign-ins.
    std::vector<std::pair<Action, std::string>> actionsOf(const Node& node, const Look& shown) const {
        std::vector<std::pair<Action, std::string>> todo;
        std::map<std::string, int> perList;
        for (const Control& control : shown.controls) {
            if (node.base.count(control.id) != 0) {
                continue;
            }
            const std::string list = control.id.substr(0, control.id.find('#'));
            if (++perList[list] > kRowsPerList) {
                continue;
            }
            todo.push_back({{"tap", control.id}, control.label});
        }
        for (const std::string& key : keysFor(node.key)) {
            todo.push_back({{"key", key}, "key " + key});
        }
        if (isLogin(node.key)) {
            // The account that is asked for a picture code first, then the walk's own.
            for (const std::string& uin : {std::string(kPictureCodeAccount), m_account.uin}) {
                todo.push_back({{"sign-in", uin}, "account and password typed, login tapped"});
            }
        }
        return todo;
    }

    void crawlNode(const Node& node) {
        if (!comeBack(node, "")) {
            return;
        }
        Look shown = observe(m_visited.count(node.key) != 0 ? 300ms : 800ms);
        visitOnce(shown);
        auto& done = m_done[node.key];
        for (const auto& [action, label] : actionsOf(node, shown)) {
            if (done.count(action) != 0) {
                continue;
            }
            if (!comeBack(node, " for " + action.what)) {
                return;
            }
            const Look before = observe(150ms);
            done.insert(action);
            if (action.kind == "tap" && !shows(before, action.what)) {
                m_rows.push_back({node.key, action.what, label, "gone before its tap", false});
                continue;
            }
            record(node, before, action, action.kind == "tap" ? action.what : action.kind + " " + action.what,
                   label);
        }
    }

    // Brings the window back to the state, or puts the state off: a prompt that a sign-in brings
    // (the update) comes back with the next sign-in; another state once the walk knows more ways.
    bool comeBack(const Node& node, const std::string& why) {
        if (cameWithSignIn(node.key) && !within(stateOf(settle()), node.key)) {
            if (std::none_of(m_afterSignIn.begin(), m_afterSignIn.end(),
                             [&](const Node& put) { return put.key == node.key; })) {
                m_afterSignIn.push_back(node);
            }
            return false;
        }
        if (!reach(node.key)) {
            defer(node, "could not come back to " + node.key + why);
            return false;
        }
        return true;
    }

    // Whether the state showed after a sign-in: a prompt shown once per sign-in.
    bool cameWithSignIn(const std::string& key) const {
        return std::any_of(m_edges.begin(), m_edges.end(), [&](const auto& from) {
            return std::any_of(from.second.begin(), from.second.end(), [&](const auto& edge) {
                return edge.first.kind == "sign-in" && edge.first.what == m_account.uin && edge.second == key;
            });
        });
    }

    // A state the walk cannot come back to now (a prompt that shows once per sign-in) waits until
    // the rest taught the way; a second time it is a fault.
    void defer(const Node& node, const std::string& why) {
        if (m_deferred.insert(node.key).second) {
            m_later.push_back(node);
            return;
        }
        m_failures.push_back(why);
    }

    // The window's keyboard shortcuts where a screen has them.
    // The window's keyboard shortcuts where a screen has them, and the drag that takes the room
    // screen back to the hall without leaving the room.
    static std::vector<std::string> keysFor(const std::string& key) {
        std::vector<std::string> keys;
        if (key.find("roomContainer/videoMode") != std::string::npos || key.starts_with("videoFullScreen")) {
            keys = {"ctrl+left", "ctrl+right", "ctrl+up"};
        }
        if (key == "voicePanel") {
            keys = {"space", "space+up", "down", "escape"};
        }
        if (key.find("RoomView/roomBody/roomContainer/") != std::string::npos) {
            keys.emplace_back("drag-back");
        }
        return keys;
    }

    void record(const Node& node, const Look& before, const Action& action, const std::string& id,
                const std::string& label) {
        Look after;
        const Outcome outcome = perform(before, action, node.key, &after);
        std::string followed = std::string(crawl::kindName(outcome.kind));
        if (!outcome.what.empty()) {
            followed += ": " + outcome.what;
        }
        bool silent = outcome.kind == Outcome::Kind::Nothing;
        if (silent) {
            for (const Silent& allowed : intendedSilence()) {
                if (std::regex_match(id, allowed.control) && std::regex_match(node.key, allowed.screen)) {
                    followed += " (intended: " + allowed.reason + ")";
                    silent = false;
                }
            }
            if (silent) {
                m_failures.push_back("tap " + id + " on " + node.key + " brought nothing");
            }
        }
        std::cout << "tap " << node.key << " | " << id << " | " << followed << " (at "
                  << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_started).count()
                  << " s)" << std::endl;
        m_rows.push_back({node.key, id, label, followed, silent});
        if (outcome.kind == Outcome::Kind::Change && action.kind == "tap") {
            putBack(node, after, action.what);
        }
        std::string to = stateOf(after);
        if ((outcome.kind == Outcome::Kind::Screen || outcome.kind == Outcome::Kind::Dialog) &&
            m_seen.count(to) != 0) {
            // A screen known, with buttons it did not show before (the current room's button
            // on a list while the user is in a room): a state of its own.
            // By place, not by label: a row that now says it is where the user is stays that row.
            std::set<std::string> places;
            for (const std::string& id : m_seen[to]) {
                places.insert(placeOf(id));
            }
            std::vector<std::string> added;
            for (const Control& c : after.controls) {
                if (!c.row && !partOfField(c) && places.count(placeOf(c.id)) == 0) {
                    added.push_back(c.id);
                }
            }
            if (!added.empty() && m_nodes.count(to) != 0 && m_nodes.at(to).marker.empty() &&
                ownPart(commonParent(added), after.screen) &&
                lasting(added, after.screen + "+" + commonParent(added))) {
                const std::string marker = commonParent(added);
                const std::string key = after.screen + "+" + marker;
                if (m_nodes.count(key) == 0) {
                    Node state{key, after.screen, marker, m_seen[to]};
                    m_nodes.emplace(key, state);
                    m_queue.push_back(state);
                }
                to = stateOf(after);
            }
        }
        if (outcome.kind == Outcome::Kind::Screen || outcome.kind == Outcome::Kind::Dialog) {
            if (isPassing(to)) {
                // Still passing when its time was up: no screen to walk, nor a step to go by.
                return;
            }
            learn(node.key, action, to, isRow(before, action));
            visitOnce(after);
            // What the login screen opens is walked before signing in takes the window away.
            const bool beforeSignIn = isLogin(node.key) && !isLogin(to) &&
                                      !(action.kind == "sign-in" && action.what == m_account.uin);
            if ((outcome.kind == Outcome::Kind::Dialog || isOverlay(to) || beforeSignIn ||
                 crawl::overRoom(to) || !wayBackKnown(after, node.key)) &&
                m_nodes.count(to) == 0) {
                // A dialog or an overlay goes with the state that opened it: walked now, while it
                // shows. So does a screen opened over a room, while the way into that room is
                // known: a room found as a row of a list may have moved in it by the time the
                // walk comes back.
                Node dialog{to, after.screen, {}, {}};
                m_nodes.emplace(to, dialog);
                crawlNode(dialog);
                return;
            }
            enqueue(Node{to, after.screen, {}, {}});
        } else if (outcome.kind == Outcome::Kind::Change && after.screen == before.screen) {
            // New buttons or fields (not rows) make a state of this screen of its own.
            std::set<std::string> had;
            for (const Control& c : before.controls) {
                had.insert(c.id);
            }
            std::vector<std::string> added;
            for (const Control& c : after.controls) {
                if (had.count(c.id) == 0 && !c.row && !partOfField(c)) {
                    added.push_back(c.id);
                }
            }
            if (!added.empty() && ownPart(commonParent(added), after.screen) &&
                lasting(added, after.screen + "+" + commonParent(added))) {
                const std::string marker = commonParent(added);
                const std::string key = after.screen + "+" + marker;
                learn(node.key, action, key);
                if (m_nodes.count(key) == 0) {
                    Node state{key, after.screen, marker, had};
                    m_nodes.emplace(key, state);
                    visitOnce(after);
                    m_queue.push_back(state);
                }
            }
        }
    }

    // A control that now names the opposite of what it named (lock and unlock) is tapped again,
    // so that what it holds (a locked picture) does not stand in the walk's way.
    void putBack(const Node& node, const Look& after, const std::string& tapped) {
        const std::string place = placeOf(tapped);
        for (const Control& control : after.controls) {
            if (control.id != tapped && control.id.find(':') != std::string::npos &&
                placeOf(control.id) == place && !shows(after, tapped)) {
                Look back;
                const Outcome outcome = perform(after, {"tap", control.id}, node.key, &back);
                std::cout << "put back " << node.key << " | " << control.id << " | "
                          << crawl::kindName(outcome.kind) << std::endl;
                m_rows.push_back({node.key, control.id, control.label,
                                  std::string("put back: ") + crawl::kindName(outcome.kind), false});
                return;
            }
        }
    }

    // Whether new controls stay: a button shown for a moment (the lock after a turn of the video)
    // makes no state of its own. Known at once when they make a state (key) that was found to
    // last before.
    bool lasting(const std::vector<std::string>& added, const std::string& key) {
        if (m_nodes.count(key) != 0) {
            return true;
        }
        crawl::pump(kMomentary);
        const Look later = crawl::look(m_shell);
        return std::any_of(added.begin(), added.end(),
                           [&](const std::string& id) { return shows(later, id); });
    }

    // Whether controls under that path make a state apart from the screen: not when they belong
    // to the screen's own view (a button it paints for a while).
    static bool ownPart(const std::string& marker, const std::string& screen) {
        return !marker.empty() && !screen.starts_with(marker);
    }

    static std::string commonParent(const std::vector<std::string>& ids) {
        const auto parentOf = [](const std::string& id) {
            const auto colon = id.find(':');
            const std::string path = id.substr(0, colon);
            if (colon != std::string::npos) {
                return path;
            }
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(0, slash);
        };
        std::string common = parentOf(ids.front());
        for (const auto& id : ids) {
            while (!common.empty() && !id.starts_with(common)) {
                const auto slash = common.rfind('/');
                common = slash == std::string::npos ? std::string() : common.substr(0, slash);
            }
        }
        return common.empty() ? parentOf(ids.front()) : common;
    }

    // Does the action and watches until something follows or its time is up.
    Outcome perform(const Look& before, const Action& action, const std::string& from,
                    Look* shown = nullptr) {
        m_log.skip();
        std::vector<std::string> dialogs;
        // A dialog of the system's own runs its own event loop inside the tap: seen, pictured and
        // closed from within.
        QTimer native;
        native.setInterval(50);
        QObject::connect(&native, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != &m_shell && top->isVisible() && qobject_cast<QDialog*>(top) != nullptr) {
                    dialogs.push_back(top->windowTitle().toStdString());
                    top->grab().save(QString::fromStdString(m_out + "/" + fileName(from) + "-dialog.png"));
                    static_cast<QDialog*>(top)->reject();
                    m_shell.activateWindow();
                }
            }
        });
        native.start();
        // A tap on a text field is answered by the focus, on anything else by what a user sees.
        bool field = false;
        for (const Control& control : before.controls) {
            field = field || (control.field && action.kind == "tap" && control.id == action.what);
        }
        act(before, action);
        Outcome outcome;
        std::vector<std::string> requests;
        std::string toast;
        Look after = before;
        bool changed = false;
        const auto until = Clock::now() + kAnswerWithin;
        while (Clock::now() < until) {
            crawl::pump(kLookEvery);
            after = crawl::look(m_shell);
            for (auto& request : m_log.newRequests()) {
                if (m_background.count(kindOf(request)) == 0) {
                    requests.push_back(std::move(request));
                }
            }
            for (const auto& line : after.widgets) {
                if (line.find("toast|") != std::string::npos && toast.empty()) {
                    toast = line.substr(line.rfind('|') + 1);
                }
            }
            if (after.screen != before.screen || !dialogs.empty() || !requests.empty() || !toast.empty() ||
                !m_noise.changedWidgets(before, after).empty() || (field && after.focus != before.focus)) {
                changed = true;
                break;
            }
            if (m_noise.changedPixels(before, after) > kPixels) {
                // Only the picture: what the tap drew stays, what moves by itself (the video, a
                // speaking ring) goes on moving, and is learned.
                Look again = after;
                for (int i = 0; i < 3; ++i) {
                    crawl::pump(100ms);
                    Look next = crawl::look(m_shell);
                    m_noise.learn(again, next);
                    again = std::move(next);
                }
                if (m_noise.changedPixels(before, again) > kPixels) {
                    after = std::move(again);
                    changed = true;
                    break;
                }
            }
        }
        if (!changed && field && after.focus == before.focus && !after.focus.empty() &&
            action.what.ends_with(after.focus)) {
            // The field had the focus already: the tap leaves it there, ready for typing.
            changed = true;
        }
        if (changed) {
            after = settle();
            for (auto& request : m_log.newRequests()) {
                if (m_background.count(kindOf(request)) == 0) {
                    requests.push_back(std::move(request));
                }
            }
        }
        native.stop();
        outcome.screen = after.screen;
        if (!dialogs.empty()) {
            outcome.kind = Outcome::Kind::Dialog;
            outcome.what = "system dialog " + dialogs.front();
        } else if (after.screen != before.screen) {
            outcome.kind = isDialog(after.screen) ? Outcome::Kind::Dialog : Outcome::Kind::Screen;
            outcome.what = stateOf(after);
        } else if (!toast.empty()) {
            outcome.kind = Outcome::Kind::Dialog;
            outcome.what = "toast " + toast;
        } else if (!requests.empty()) {
            outcome.kind = Outcome::Kind::Request;
            outcome.what = requests.front();
        } else if (changed) {
            outcome.kind = Outcome::Kind::Change;
            const auto widgets = m_noise.changedWidgets(before, after);
            if (!widgets.empty()) {
                outcome.what =
                    widgets.front() +
                    (widgets.size() > 1 ? " and " + std::to_string(widgets.size() - 1) + " more" : "");
            } else if (field) {
                outcome.what = "focus " + after.focus;
            } else {
                outcome.what = "picture";
            }
        }
        if (shown != nullptr) {
            *shown = std::move(after);
        }
        return outcome;
    }

    // What a dialog says: its message, else its title, else its first button.
    static std::string dialogText(const Look& shown) {
        for (const char* part :
             {"alertMessage|", "messageLabel|", "actionSheetTitle|", "actionSheetButton0|"}) {
            for (const auto& line : shown.widgets) {
                if (line.find(part) == std::string::npos) {
                    continue;
                }
                const std::string text = line.substr(line.find('|', line.find('|') + 1) + 1);
                if (!text.empty()) {
                    return text.substr(0, text.find('|'));
                }
            }
        }
        return {};
    }

    void act(const Look& before, const Action& action) {
        QWindow* window = m_shell.windowHandle();
        if (action.kind == "tap") {
            if (const Control* control = find(before, action.what)) {
                QTest::mouseClick(window, Qt::LeftButton, {}, control->at);
            }
        } else if (action.kind == "key") {
            const auto ctrl = Qt::ControlModifier;
            if (action.what.starts_with("ctrl+")) {
                waitForThePicture();
            }
            if (action.what == "ctrl+left") {
                QTest::keyClick(window, Qt::Key_Left, ctrl);
            } else if (action.what == "ctrl+right") {
                QTest::keyClick(window, Qt::Key_Right, ctrl);
            } else if (action.what == "ctrl+up") {
                QTest::keyClick(window, Qt::Key_Up, ctrl);
            } else if (action.what == "escape") {
                QTest::keyClick(window, Qt::Key_Escape);
            } else if (action.what == "space" || action.what == "space+up") {
                // Held a while, as a user holds the key to talk; Up while held locks.
                QTest::keyPress(window, Qt::Key_Space);
                crawl::pump(300ms);
                if (action.what == "space+up") {
                    QTest::keyClick(window, Qt::Key_Up);
                }
                crawl::pump(300ms);
                QTest::keyRelease(window, Qt::Key_Space);
            } else if (action.what == "down") {
                QTest::keyClick(window, Qt::Key_Down);
            } else if (action.what == "drag-back") {
                const int y = m_shell.height() / 2;
                QTest::mousePress(window, Qt::LeftButton, {}, QPoint(10, y));
                for (int x = 30; x <= m_shell.width() - 20; x += 20) {
                    QTest::mouseMove(window, QPoint(x, y));
                }
                QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(m_shell.width() - 20, y));
            }
        } else if (action.kind == "sign-in") {
            typeSignIn(before, action.what);
        }
    }

    // Types the account and the password into the login screen's fields, as a user would, and
    // taps the login button.
    void typeSignIn(const Look& before, const std::string& uin) {
        const std::string password = uin == m_account.uin ? m_account.password : passwordOf(uin);
        QWindow* window = m_shell.windowHandle();
        const auto field = [&](const char* name) -> const Control* {
            for (const Control& control : before.controls) {
                if (control.field && named(control, name)) {
                    return &control;
                }
            }
            return nullptr;
        };
        for (const auto& [name, text] : {std::pair{"account", uin}, std::pair{"password", password}}) {
            const Control* box = field(name);
            if (box == nullptr) {
                return;
            }
            QTest::mouseClick(window, Qt::LeftButton, {}, box->at);
            QWidget* typed = QApplication::focusWidget();
            if (typed == nullptr) {
                typed = m_shell.childAt(box->at);
            }
            if (typed == nullptr) {
                return;
            }
            if (auto* edit = qobject_cast<QLineEdit*>(typed)) {
                edit->selectAll();
            }
            QTest::keyClick(typed, Qt::Key_Backspace);
            QTest::keyClicks(typed, QString::fromStdString(text));
        }
        for (const Control& control : before.controls) {
            if (named(control, "loginBtn")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, control.at);
                m_log.setUin(uin);
                return;
            }
        }
    }

    // Goes to the state by the way the walk learned: the shortest chain of known actions from
    // where the window is; else one step back (a dialog's button, Escape, the bar's back item, a
    // tap beside an overlay) and again.
    // Whether a way from the state shown to the other is known, or a back item shows: else the
    // state is walked at once, which teaches the way.
    bool wayBackKnown(const Look& shown, const std::string& key) const {
        if (routeFrom(&shown, stateOf(shown), key)) {
            return true;
        }
        for (const Control& control : shown.controls) {
            for (const char* name : {"navigationBack", "roomLeft", "alertButton", "actionSheetCancel"}) {
                if (named(control, name)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether the window at that state shows the other: the same, or a state of that screen.
    bool within(const std::string& at, const std::string& key) const {
        if (at == key) {
            return true;
        }
        const auto shown = m_nodes.find(at);
        const auto wanted = m_nodes.find(key);
        return shown != m_nodes.end() && wanted != m_nodes.end() && wanted->second.marker.empty() &&
               shown->second.screen == wanted->second.screen;
    }

    bool reach(const std::string& key) {
        // The steps this time taken from each state: a state come to again means the step taken
        // from it led round in a circle (a screen that differs by the room it was opened from), and
        // this time it costs more.
        std::map<std::string, Action> taken;
        Penalties circles;
        std::set<std::string> triedRows;
        // Each row of a list tried gives the way a few more steps: the row, and back to the list.
        for (int attempt = 0; attempt < 12 + 3 * static_cast<int>(triedRows.size()); ++attempt) {
            Look now = settle(200ms, 2000ms);
            std::string at = stateOf(now);
            if (within(at, key)) {
                return true;
            }
            if (const auto before = taken.find(at); before != taken.end()) {
                ++circles[{at, before->second}];
            }
            const auto route = routeFrom(&now, at, key, circles);
            if (!route && isLogin(at) && !isLogin(key)) {
                (void)perform(now, {"sign-in", m_account.uin}, at);
                continue;
            }
            std::optional<Action> step;
            if (route && !route->empty()) {
                step = route->front();
            } else if (!route) {
                step = throughRows(now, at, key, circles, triedRows);
            }
            if (step) {
                std::cout << "route " << at << " -> " << key << ": " << step->kind << " " << step->what
                          << std::endl;
                taken[at] = *step;
                const bool row = isRow(now, *step);
                if (row) {
                    triedRows.insert(step->what);
                }
                Look after;
                (void)perform(now, *step, at, &after);
                // Where it led this time is what the next plan goes by; a step that led nowhere
                // counts against the way through it.
                if (const std::string led = stateOf(after); led == at) {
                    ++m_missing[{at, *step}];
                } else if (!isPassing(led)) {
                    learn(at, *step, led, row);
                }
                continue;
            }
            if (!stepBack(now)) {
                stuck(now, key);
                return false;
            }
        }
        stuck(crawl::look(m_shell), key);
        return false;
    }

    // The next step when no way to the state is known, but the state, or one with a known way to
    // it, was first come to by a row of a list: the rows of a list move (a room pinned or unpinned
    // moves among the recent rooms), so the list's rows not tried yet are tapped in turn.
    std::optional<Action> throughRows(const Look& now, const std::string& at, const std::string& key,
                                      const Penalties& extra, const std::set<std::string>& tried) const {
        const RowWay* way = nullptr;
        std::size_t shortest = 0;
        for (const auto& [state, byRow] : m_byRow) {
            std::size_t length = 0;
            if (state != key) {
                const auto onward = routeFrom(nullptr, state, key, extra);
                if (!onward) {
                    continue;
                }
                length = onward->size();
            }
            if (way == nullptr || length < shortest) {
                way = &byRow;
                shortest = length;
            }
        }
        if (way == nullptr) {
            return std::nullopt;
        }
        if (within(at, way->state)) {
            for (const Control& control : now.controls) {
                if (control.row && listOf(control.id) == way->list && tried.count(control.id) == 0) {
                    return Action{"tap", control.id};
                }
            }
            return std::nullopt;
        }
        const auto toList = routeFrom(&now, at, way->state, extra);
        if (toList && !toList->empty()) {
            return toList->front();
        }
        return std::nullopt;
    }

    // Whether the action taps a row of a list shown.
    static bool isRow(const Look& now, const Action& action) {
        const Control* control = action.kind == "tap" ? find(now, action.what) : nullptr;
        return control != nullptr && control->row;
    }

    // The list a row belongs to: its id without its number.
    static std::string listOf(const std::string& id) { return id.substr(0, id.find('#')); }

    // Says where the window stood when no way led on, with a picture of it.
    void stuck(const Look& now, const std::string& key) {
        const std::string name = "stuck-" + std::to_string(++m_stuck);
        std::cout << name << " at " << stateOf(now) << " wanting " << key << "; controls:";
        for (const Control& control : now.controls) {
            std::cout << " [" << control.id << "]";
        }
        std::cout << "; known:";
        if (const auto known = m_edges.find(stateOf(now)); known != m_edges.end()) {
            for (const auto& [action, to] : known->second) {
                std::cout << " [" << action.kind << " " << action.what << " -> " << to << "]";
            }
        }
        std::cout << std::endl;
        now.picture.save(QString::fromStdString(m_out + "/" + name + ".png"));
    }

    // A request's role and command: "voice 388/2".
    static std::string kindOf(const std::string& request) {
        const auto second = request.find(' ', request.find(' ') + 1);
        return request.substr(0, second);
    }

    // The control by its id; else the one control at its place, whose label changed since (a
    // signature the walk edited).
    static const Control* find(const Look& now, const std::string& id) {
        const Control* byPlace = nullptr;
        int atPlace = 0;
        for (const Control& control : now.controls) {
            if (control.id == id) {
                return &control;
            }
            if (placeOf(control.id) == placeOf(id)) {
                byPlace = &control;
                ++atPlace;
            }
        }
        return atPlace == 1 ? byPlace : nullptr;
    }

    static bool shows(const Look& now, const std::string& id) {
        return std::any_of(now.controls.begin(), now.controls.end(),
                           [&](const Control& control) { return control.id == id; });
    }

    void learn(const std::string& from, const Action& action, const std::string& to, bool row = false) {
        if (from == to) {
            return;  // that time it led nowhere; what it did before still counts
        }
        m_edges[from][action] = to;
        m_anywhere[action].insert(to);
        if (row) {
            m_byRow.emplace(to, RowWay{from, listOf(action.what)});
        }
    }

    // The cheapest known way from the state shown to another. A step costs 1, and more for each
    // time its control was missing where the walk looked for it (a tile that one kind of room's
    // menu has and another's lacks), so that a sure way round wins over a doubtful short one.
    // Without a look (nullptr), the way from a state that does not show now: its first step may be
    // any the walk knows there.
    std::optional<std::vector<Action>> routeFrom(const Look* now, const std::string& from,
                                                 const std::string& to, const Penalties& extra = {}) const {
        const auto missesOf = [&](const std::string& state, const Action& action) {
            int misses = 0;
            for (const Penalties* penalties : {&m_missing, &extra}) {
                const auto missed = penalties->find({state, action});
                misses += missed == penalties->end() ? 0 : missed->second;
            }
            return misses;
        };
        using Entry = std::pair<int, std::string>;
        std::map<std::string, std::pair<int, std::vector<Action>>> best{{from, {0, {}}}};
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        queue.push({0, from});
        const auto offer = [&](const std::string& at, const Action& action, const std::string& next,
                               int cost) {
            const auto& [atCost, atRoute] = best.at(at);
            const auto known = best.find(next);
            if (known == best.end() || known->second.first > atCost + cost) {
                auto route = atRoute;
                route.push_back(action);
                best[next] = {atCost + cost, std::move(route)};
                queue.push({atCost + cost, next});
            }
        };
        // A control shown now that led somewhere from another state (a tab of the hall) leads
        // there from here too; only where it always led to one place: a back item leads wherever
        // it came from.
        static const std::vector<Control> kNone;
        for (const Control& control : now != nullptr ? now->controls : kNone) {
            const Action action{"tap", control.id};
            const auto known = m_anywhere.find(action);
            if (known != m_anywhere.end() && known->second.size() == 1 &&
                (m_edges.count(from) == 0 || m_edges.at(from).count(action) == 0) &&
                missesOf(from, action) == 0) {
                offer(from, action, *known->second.begin(), 1);
            }
        }
        while (!queue.empty()) {
            const auto [cost, at] = queue.top();
            queue.pop();
            if (cost > best.at(at).first) {
                continue;
            }
            if (at == to) {
                return best.at(at).second;
            }
            // A state of a screen goes where the screen itself goes, too.
            std::vector<std::string> sources{at};
            if (const auto node = m_nodes.find(at); node != m_nodes.end() && !node->second.marker.empty()) {
                sources.push_back(node->second.screen);
            }
            for (const std::string& source : sources) {
                const auto edges = m_edges.find(source);
                if (edges == m_edges.end()) {
                    continue;
                }
                for (const auto& [action, next] : edges->second) {
                    if (action.kind == "sign-in" && action.what != m_account.uin &&
                        next.find("LoginView") == std::string::npos) {
                        // Signed in as another account, the walk would see that one's screens;
                        // the picture code's account stays on the login screens.
                        continue;
                    }
                    if (now != nullptr && at == from && action.kind == "tap" &&
                        find(*now, action.what) == nullptr) {
                        continue;  // the first step is a control shown now
                    }
                    // A step that twice led nowhere is no way at all.
                    const int misses = std::max(missesOf(source, action), missesOf(at, action));
                    if (misses < 2) {
                        offer(at, action, next, 1 + 5 * misses);
                    }
                }
            }
        }
        return std::nullopt;
    }

    // One step back the way a user takes it; false when nothing took the window anywhere.
    bool stepBack(const Look& now) {
        const std::string at = stateOf(now);
        std::vector<Action> tries;
        for (const char* name :
             {"alertButton", "actionSheetCancel", "cancel", "navigationBack", "roomLeft", "tabItem0"}) {
            for (const Control& control : now.controls) {
                if (named(control, name)) {
                    tries.push_back({"tap", control.id});
                    break;
                }
            }
        }
        // A control that opened this state may close it again (a list that opens and closes).
        for (const auto& [from, edges] : m_edges) {
            for (const auto& [action, to] : edges) {
                if (to != at || action.kind != "tap") {
                    continue;
                }
                for (const Control& control : now.controls) {
                    if (control.id == action.what) {
                        tries.push_back(action);
                    }
                }
            }
        }
        // A control that took this state elsewhere before.
        if (const auto known = m_edges.find(at); known != m_edges.end()) {
            for (const auto& [action, to] : known->second) {
                for (const Control& control : now.controls) {
                    if (action.kind == "tap" && control.id == action.what) {
                        tries.push_back(action);
                    }
                }
            }
        }
        // A key that brought this state on, its sibling keys take it off (the video's turn back).
        for (const auto& [from, edges] : m_edges) {
            for (const auto& [action, to] : edges) {
                if (to == at && action.kind == "key") {
                    for (const std::string& key : keysFor(from)) {
                        if (key != action.what) {
                            tries.push_back({"key", key});
                        }
                    }
                }
            }
        }
        // A control as large as the screen is an overlay's own tap to close it.
        for (const Control& control : now.controls) {
            if (control.id == at && !control.field) {
                tries.push_back({"tap", control.id});
            }
        }
        tries.push_back({"key", "escape"});
        // Else any other button the state shows, once, as a user who looks for the way out would.
        for (const Control& control : now.controls) {
            if (!control.field && !control.row) {
                tries.push_back({"tap", control.id});
            }
        }
        std::set<Action> tried;
        for (const Action& action : tries) {
            if (!tried.insert(action).second) {
                continue;
            }
            const Look shown = crawl::look(m_shell);
            if (action.kind == "tap" && !shows(shown, action.what)) {
                continue;
            }
            Look after;
            const Outcome outcome = perform(shown, action, at, &after);
            if (outcome.kind == Outcome::Kind::Screen || outcome.kind == Outcome::Kind::Dialog ||
                stateOf(after) != at) {
                learn(at, action, stateOf(after));
                return true;
            }
        }
        // Beside an overlay or a dialog: a point of the screen's own that is no control.
        const auto state = m_nodes.find(at);
        if (!isDialog(at) && (state == m_nodes.end() || state->second.marker.empty())) {
            return false;
        }
        for (int y = 10; y < m_shell.height(); y += 20) {
            for (int x = 10; x < m_shell.width(); x += 30) {
                bool onControl = false;
                for (const Control& control : now.controls) {
                    if ((control.at - QPoint(x, y)).manhattanLength() < 30) {
                        onControl = true;
                    }
                }
                if (onControl) {
                    continue;
                }
                QTest::mouseClick(m_shell.windowHandle(), Qt::LeftButton, {}, QPoint(x, y));
                const Look after = settle(200ms, 1000ms);
                if (stateOf(after) != at) {
                    return true;
                }
                return false;
            }
        }
        return false;
    }

    kit::Shell& m_shell;
    crawl::ServerLog& m_log;
    std::string m_out;
    Clock::time_point m_started;
    Account m_account;
    crawl::Noise m_noise;
    std::deque<Node> m_queue;
    std::map<std::string, Node> m_nodes;
    std::map<std::string, std::map<Action, std::string>> m_edges;
    std::map<Action, std::set<std::string>> m_anywhere;
    std::set<std::string> m_visited;
    std::vector<Row> m_rows;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_forbidden;
    int m_stuck = 0;
    // What the client sends untouched, learned while watching; the voice hello and the voice
    // server probes come on their own clocks.
    std::set<std::string> m_background{"voice 388/2", "voice 388/27"};
    std::map<std::string, std::set<Action>> m_done;
    // How often a step's control was missing at its state when a route wanted it.
    Penalties m_missing;
    // By state first come to by a row of a list: that row's list.
    std::map<std::string, RowWay> m_byRow;
    std::set<std::string> m_deferred;
    std::vector<Node> m_afterSignIn;
    std::vector<Node> m_later;
    // By state: the controls seen there, rows apart.
    std::map<std::string, std::set<std::string>> m_seen;
};

struct Options {
    std::string settings;
    std::string serversLog;
    std::string out;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--settings") {
            options.settings = value;
        } else if (name == "--servers-log") {
            options.serversLog = value;
        } else if (name == "--out") {
            options.out = value;
        }
    }
    return options;
}

// The screens of the hall, login, personal and room screens that a user reaches by tapping; the
// walk fails when one is missing. Screens that need what a tap cannot bring (another device's
// sign-in, a lost network, a mobile network, the paid gifts the video bar hides, a join slower than
// its 5 s, after which only the cancel button leaves a room joined behind the hall's lists) are not
// here.
const std::vector<std::pair<std::string, std::string>>& screensToReach() {
    static const std::vector<std::pair<std::string, std::string>> screens = {
        {"LoginView", "the login screen"},
        {"PicCodeView", "the picture code"},
        {"UpdateDialog", "the update prompt"},
        {"ForgetWebView", "password recovery"},
        {"HallView/SearchGotoView", "the recommended rooms"},
        {"HallView/UserRoomView", "the recent and favourite rooms"},
        {"HallView/PersonalView", "the personal centre"},
        {"QuickGotoView", "the quick join"},
        {"CategoryInventoryView", "the categories"},
        {"CategoryView", "a category's rooms"},
        {"SettingView", "the settings"},
        {"ModifyUserNameView", "the nickname editor"},
        {"ModifySigView", "the signature editor"},
        {"FeedbackView", "the feedback"},
        {"AboutUsView", "about us"},
        {"ProtocolView", "the user agreement"},
        {"WebView", "a web page"},
        {"actionSheet 从手机相册中选一个", "the head's sources"},
        {"RoomView/roomBody/roomContainer/freeMode", "a free-speech room"},
        {"RoomView/roomBody/roomContainer/micMode", "a mic-order room"},
        {"RoomView/roomBody/roomContainer/videoMode", "a video room"},
        {"videoFullScreen", "the video full screen"},
        {"RoomView/menu_click", "the room menu"},
        {"RoomDetailController", "the room details"},
        {"MemberView", "the member list"},
        {"RoomTopoController", "the sub-room tree"},
        {"AskPasswordController", "the password entry"},
        {"ChatInputController", "the chat input"},
        {"chat_faces_panel", "the face picker"},
        {"voicePanel", "the talk panel"},
        {"guide_view", "the first visit's guide"},
        {"actionSheet 请选择举报类型", "the report sheet"},
    };
    return screens;
}

// Every warning Qt gives goes to standard error and fails the run.
std::vector<std::string>& qtWarnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void onQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    // The offscreen platform's own notice when a dialog window is sized; a real display has none.
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) {
        return;
    }
    std::cerr << "qt warning: " << message.toStdString() << std::endl;
    qtWarnings().push_back(message.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    qInstallMessageHandler(onQtMessage);
    guidriver::Arguments arguments;
    arguments.settings = options.settings;
    // A field's cursor that blinks would look like an answer to every tap.
    QApplication::setCursorFlashTime(0);
    // A link the window opens is told, not handed to a browser.
    guidriver::WindowOptions windowOptions;
    windowOptions.links = [](const QUrl& url) {
        std::cout << "opened " << url.toString().toStdString() << std::endl;
        return true;
    };
    return guidriver::runWindow(
        argc, argv, arguments,
        [&](app::GuiScreens& window, client::ClientServices&) {
            kit::Shell& shell = window.shell();
            crawl::ServerLog log(options.serversLog);
            Crawler crawler(shell, log, options.out);
            crawler.startOnTheLoginScreen({"10001", "demo-pass-1"});
            crawler.walk();
            crawler.writeTable();
            // What of 10001 a screen shows once 10004 has signed in: the nickname, the record's
            // name, the signature and the number.
            const int revisited = crawler.switchAndRevisit({"10004", "demo-pass-4"},
                                                           {"小明", "xiaoming", "周末一起唱歌", "10001"});
            std::cout << "revisited " << revisited << " screens as 10004" << std::endl;
            std::vector<std::string> faults = crawler.failures();
            for (const auto& [screen, what] : screensToReach()) {
                const bool reached = std::any_of(
                    crawler.screens().begin(), crawler.screens().end(),
                    [&](const std::string& key) { return key.find(screen) != std::string::npos; });
                if (!reached) {
                    faults.push_back("no screen " + screen + " (" + what + ") reached");
                }
            }
            for (const auto& warning : qtWarnings()) {
                faults.push_back("Qt warned: " + warning);
            }
            for (const auto& fault : faults) {
                std::cout << "fault " << fault << std::endl;
            }
            if (!faults.empty()) {
                throw Failed{std::to_string(faults.size()) + " faults (see the lines above)"};
            }
        },
        std::move(windowOptions));
}
