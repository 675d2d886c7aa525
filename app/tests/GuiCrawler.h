#pragma once
// The window as a user meets it, looked at and tapped through Qt's event system: what a screen is,
// which controls it shows, what a user sees of it, and what followed a tap. GUI thread only.

#include <QImage>
#include <QPoint>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QWidget;
class QWindow;

namespace crawl {

// A control a user can tap now: seen, enabled and not covered at its centre.
struct Control {
    // Stable within its screen: the names of the widgets it lies in, its own name, a number
    // among controls of the same path.
    std::string id;
    // What a user reads on it.
    std::string label;
    QPoint at;                      // where a tap lands: its centre, or the point nearest it that no other
                                    // area of its view covers (a picture under its lock button)
    bool field = false;             // a text field: a tap gives it the focus
    bool row = false;               // a row of a list
    QRect place;                    // in window coordinates
    const QWidget* view = nullptr;  // for an area a view paints: that view
};

// What the window shows at one moment.
struct Look {
    std::string screen;
    // One line per widget seen (its path, place, text and state), sorted.
    std::vector<std::string> widgets;
    std::vector<Control> controls;
    QImage picture;
    std::string focus;  // the path of the focused widget, if any
};

// The window's screen: the names of the large widgets from the window down to the one under its
// centre. A full-window dialog layer, an overlay or the room's mode panel make a screen of their own.
// A room's screen carries the room's title, and so does a screen opened over a room (after kInRoom).
[[nodiscard]] std::string screenOf(QWidget& window);

inline constexpr const char* kInRoom = " in room ";

// Whether the screen was opened over a room.
[[nodiscard]] bool overRoom(const std::string& screen);

// The title of the room whose screen it is or that it was opened over; empty for any other.
[[nodiscard]] std::string roomOf(const std::string& screen);

// Everything tappable the window shows now, in the order a user reads them (top to bottom, left to
// right).
[[nodiscard]] std::vector<Control> controlsOf(QWidget& window);

[[nodiscard]] Look look(QWidget& window);

// The path of a widget: the names of it and its named ancestors below the window.
[[nodiscard]] std::string pathOf(const QWidget* widget);

// What a tap or a key brought within its time: the kinds a user can tell apart.
struct Outcome {
    enum class Kind { Screen, Dialog, Request, Change, Nothing };
    Kind kind = Kind::Nothing;
    std::string what;    // the new screen, the dialog's text, the request, the widgets changed
    std::string screen;  // the screen after it
};

[[nodiscard]] const char* kindName(Outcome::Kind kind);

// The local servers' log, read from where the last read ended: the requests the signed-in user's
// client sent, without heartbeats and statistics, which come without any tap.
class ServerLog {
public:
    explicit ServerLog(std::string path) : m_path(std::move(path)) {}
    void setUin(std::string uin) { m_uin = std::move(uin); }
    // Skips what is there now.
    void skip();
    [[nodiscard]] std::vector<std::string> newRequests();

private:
    std::string m_path;
    std::string m_uin;
    long long m_offset = 0;
};

// Learns, per screen, which widgets and pixels change by themselves (a speaking ring, the video,
// a count), so that only a change the tap made counts.
class Noise {
public:
    void learn(const Look& a, const Look& b);
    // The widgets' lines and the pixels that differ between before and after, less the noise.
    [[nodiscard]] std::vector<std::string> changedWidgets(const Look& before, const Look& after) const;
    [[nodiscard]] int changedPixels(const Look& before, const Look& after) const;

private:
    std::map<std::string, std::set<std::string>> m_widgets;  // by screen: the paths that change
    std::map<std::string, QImage> m_pixels;                  // by screen: a mask of pixels that change
};

// Turns the event loop for that long.
void pump(std::chrono::milliseconds time);

// How often a watch of the window looks at it.
inline constexpr std::chrono::milliseconds kLookEvery{40};
// The longest a screen that only passes is waited out: longer than the room's join time-out, after
// which the room screen sends its join again.
inline constexpr std::chrono::milliseconds kPassingLimit{8000};

// A screen that shows while something is under way and goes by itself (the room's join progress, a
// waiting box, a progress box): never a screen of its own to walk or to come back to.
[[nodiscard]] bool isPassing(const std::string& screen);

// Lets what is under way come to rest: a passing screen is waited out (kPassingLimit at most), then
// what shows must not change for `quiet` (`limit` at most). What changes by itself (a speaking ring,
// a count), as the noise knows it, does not keep the window from resting.
[[nodiscard]] Look settle(QWidget& window, const Noise& noise, std::chrono::milliseconds quiet,
                          std::chrono::milliseconds limit);

}  // namespace crawl
