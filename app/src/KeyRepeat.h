#pragma once
// Held keys on an X server. GUI thread, once the application object exists.

namespace app {

// Asks the X server to leave out the releases of a held key's auto-repeat and send only its
// repeated presses, so that a hold ends with one release, the real one. Without it the server sends
// a release and a press at every repeat, with the same time stamp; Qt's X11 platform marks such a
// release as a repeat only when the press is already queued behind it, which it mostly is not yet,
// and the talk panel's held Space would end the speech at every repeat. Answers whether the server
// does so: false on other platforms, where nothing is asked, and on X servers without the keyboard
// extension.
bool holdKeysWithoutRepeatedReleases();

}  // namespace app
