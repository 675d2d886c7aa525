#include "KeyRepeat.h"

#include <QGuiApplication>

// After Qt's headers: the X headers define macros (KeyPress, None, Bool) that Qt's names meet.
#include <X11/XKBlib.h>

namespace app {

bool holdKeysWithoutRepeatedReleases() {
    const auto* x11 =
        qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 == nullptr ? nullptr : x11->display();
    if (display == nullptr) {
        return false;
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return supported == True;
}

}  // namespace app
