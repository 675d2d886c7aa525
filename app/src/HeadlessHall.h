#pragma once
// The hall without a screen: the window's hall (hall::HallController) over text views, from the
// sign-in to the end of the session. As the window's hall does, it asks for the global audio
// configuration when it shows, watches the network and has the account's link made again when the
// network comes back, answers the channels' mobile-network question, and hears the kick-out:
//
//   kicked-out <text>     (the account signed in elsewhere; the text is the alert's)
//
// after which it presses the alert's one button as the window's user must (the room left, the
// account logged out, the quick-join history reset) and, where the window shows the login screen,
// tells its owner that the session is over. The mobile-network question is answered "继续", as a
// user who wants to stay does; the break-down dialog waits unanswered, as in a window nobody
// touches (the channel lines tell the outage).
//
// The account's channel lines go to `lines` all along: the hall's channel delegate passes each
// event to them before the hall hears it, and they have the account to themselves again once the
// hall goes. Main loop only.

#include <functional>
#include <memory>
#include <ostream>

#include "client/ClientServices.h"
#include "core/ChannelDelegate.h"
#include "platform/Loop.h"

namespace app {

class HeadlessHall {
public:
    struct Services {
        client::ClientServices& client;
        platform::Loop& mainLoop;
        std::ostream& out;
        // The channel lines, the account's channel delegate before the hall and after it.
        core::ChannelDelegate& lines;
        // Told once, when the kick-out has taken the session.
        std::function<void()> onKickedOut;
    };

    // Shows the hall: registered with the account and the locator, the network watched, the global
    // audio configuration asked for when there is none. After a successful sign-in.
    explicit HeadlessHall(Services services);
    // The hall released: nothing of it registered any more.
    ~HeadlessHall();
    HeadlessHall(const HeadlessHall&) = delete;
    HeadlessHall& operator=(const HeadlessHall&) = delete;

    [[nodiscard]] bool kickedOut() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace app
