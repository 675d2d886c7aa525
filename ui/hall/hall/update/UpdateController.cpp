/*
 * Forwards the prompt's two buttons to the delegate; lock() keeps it alive during the call, and a
 * click without one does nothing.
 */
#include "hall/update/UpdateController.h"

#include "hall/update/UpdateManager.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

namespace hall {

void UpdateController::click_ok() {
    if (auto d = m_d.lock()) {
        d->onClickOk(*this);
    }
}

void UpdateController::click_cancel() {
    if (auto d = m_d.lock()) {
        d->onClickCancel(*this);
    }
}

}  // namespace hall
