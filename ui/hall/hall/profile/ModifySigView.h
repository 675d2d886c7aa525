#pragma once
// The signature editor: the text and its counter. GUI thread only.

#include <string>

#include "hall/profile/EditorView.h"
#include "hall/profile/ModifySigController.h"

namespace kit {
class TextInput;
}

namespace hall {

class ModifySigView final : public EditorView<ModifySigController> {
public:
    ModifySigView();
    void onRightBarItem() override;
    void showText(const std::string& text) override;
    void showCounter(const std::string& text) override;

protected:
    void attached() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    kit::TextInput* m_input = nullptr;
    QLabel* m_count = nullptr;
};

}  // namespace hall
