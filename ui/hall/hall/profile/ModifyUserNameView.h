#pragma once
// The nickname editor: the name and its rule. GUI thread only.

#include <string>

#include "hall/profile/EditorView.h"
#include "hall/profile/ModifyUserNameController.h"

class QLineEdit;

namespace hall {

class ModifyUserNameView final : public EditorView<ModifyUserNameController> {
public:
    ModifyUserNameView();
    void onRightBarItem() override;
    void showText(const std::string& text) override;
    void showCounter(const std::string& /*text*/) override {}

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_input = nullptr;
    QLabel* m_hint = nullptr;
};

}  // namespace hall
