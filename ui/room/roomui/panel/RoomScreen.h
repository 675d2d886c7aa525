#pragma once
// The room screen and its children as each sees the other: what the panels, the action bars and the
// screens opened over the room ask of the room screen, and what the room screen calls on a child it
// shows. Plain C++; main loop only.

#include <memory>

namespace roomui {

class RoomModeController;

// How a child's view is made: the window's side defines it (ViewMaker.h); plain C++ only hands it
// on, and a child shown without a window has none.
class ViewMaker;

// The room screen (RoomViewController) as the others reach it; they hold it weakly.
class RoomScreen {
public:
    virtual ~RoomScreen() = default;
    // The action bars' say buttons.
    virtual void showKeyBoard() = 0;
    virtual void hideKeyBoard() = 0;
    // Set after a move into another sub-room: the next appearance rebuilds the panels.
    virtual void setNeedChangeMode(bool need) = 0;
    // The menu's exit: closes the panels and leaves the room, then lets go of the room's services.
    virtual void exitRoom() = 0;
    virtual void unattach() = 0;
    // The mode panel shown; none while the room does not show.
    [[nodiscard]] virtual const std::shared_ptr<RoomModeController>& roomViewController() const = 0;
};

// What the room screen calls on a child it shows (the mode panel, the action bar, the chat list):
// that it comes on screen, and that it is about to be taken away.
class RoomScreenChild {
public:
    virtual ~RoomScreenChild() = default;
    virtual void viewWillAppear(bool animated) = 0;
    virtual void onClosedView() = 0;
};

// A child of the room screen, made by the set of its mode or of the chat, with the maker of its view.
template <class Controller>
struct ShownChild {
    std::shared_ptr<Controller> controller;
    std::shared_ptr<const ViewMaker> view;
};

}  // namespace roomui
