/*
 * Ends the application by asking Qt's event loop to return with the given status.
 */
#include "hall/desktop/DesktopAppControl.h"

#include <QCoreApplication>

namespace hall {

void DesktopAppControl::terminate(int status) {
    QCoreApplication::exit(status);
}

}  // namespace hall
