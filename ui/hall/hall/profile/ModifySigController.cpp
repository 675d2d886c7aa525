/*
 * Keeps the edited signature within its UTF-16 limit and sends it only when it differs from the
 * stored one.
 */
#include "hall/profile/ModifySigController.h"

#include <cstdint>
#include <optional>

#include "hall/HallRoutes.h"

namespace hall {

void ModifySigController::viewDidLoad() {
    load(m_account.ownUser().signature.value_or(""));
    showCounter();
}

void ModifySigController::showCounter() {
    // Signed, because load does not cut the stored signature: 53 units show -3 instead of a huge
    // unsigned number.
    const auto left =
        static_cast<std::int64_t>(kSignatureLimit) - static_cast<std::int64_t>(utf16Length(m_text));
    m_view.showCounter(std::to_string(left));
}

void ModifySigController::textViewDidChange(const std::string& text) {
    m_text = text;
    if (utf16Length(m_text) > kSignatureLimit) {
        m_text = cutToUtf16Units(m_text, kSignatureLimit);
        m_view.showText(m_text);
    }
    showCounter();
}

void ModifySigController::okModify() {
    if (m_text == m_account.ownUser().signature.value_or("")) {
        onClosedView();
        return;
    }
    m_account.modifyAccount(std::nullopt, m_text);
}

}  // namespace hall
