/*
 * Checks the nickname rule before anything else, so even an unchanged name that breaks it gets the
 * dialog; a valid unchanged one closes without a request.
 */
#include "hall/profile/ModifyUserNameController.h"

#include <cstdint>
#include <optional>

#include "hall/HallRoutes.h"

namespace hall {

void ModifyUserNameController::viewDidLoad() {
    load(m_account.ownUser().nickname.value_or(""));
}

void ModifyUserNameController::clickOk() {
    if (!isValidNickname(m_text)) {
        m_dialogs.showDialog(kNicknameRuleText, kModifyFailedTitle, kOkButton);
        return;
    }
    if (m_text == m_account.ownUser().nickname.value_or("")) {
        onClosedView();
        return;
    }
    m_account.modifyAccount(m_text, std::nullopt);
}

}  // namespace hall
