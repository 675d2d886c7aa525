#pragma once
// The signature editor: the text cut to its limit, and the count of what is left. Main loop only.

#include <string>

#include "hall/profile/ProfileEditor.h"

namespace hall {

class ModifySigController final : public ProfileEditor {
public:
    using ProfileEditor::ProfileEditor;
    void viewDidLoad();
    // The text as the user left it; a longer one is cut and shown again.
    void textViewDidChange(const std::string& text);
    void okModify();

private:
    void accept(core::UserInfo& own, const std::string& text) override { own.signature = text; }
    void showCounter();
};

}  // namespace hall
