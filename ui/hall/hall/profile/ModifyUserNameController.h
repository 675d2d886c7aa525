#pragma once
// The nickname editor: the name checked against its rule before it is sent. Main loop only.

#include <string>

#include "hall/profile/ProfileEditor.h"

namespace hall {

class ModifyUserNameController final : public ProfileEditor {
public:
    using ProfileEditor::ProfileEditor;
    void viewDidLoad();
    void textChanged(const std::string& text) { m_text = text; }
    void clickOk();

private:
    void accept(core::UserInfo& own, const std::string& text) override { own.nickname = text; }
};

}  // namespace hall
