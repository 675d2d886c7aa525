#pragma once
// For a loop that another event loop runs (the screens' loop on Qt's): makes it the calling
// thread's current loop (platform::currentLoop()) until it is unbound, so that services which
// answer on their caller's loop find it. Such a loop unbinds itself before it goes.

namespace platform {

class Loop;

void bindCurrentLoop(Loop& loop);
void unbindCurrentLoop(Loop& loop);

}  // namespace platform
