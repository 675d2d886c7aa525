#pragma once
// The picture-code screen: the code's picture, the field for what it reads, another picture on
// request and the login with the code, run by its controller. GUI thread only.

#include <string>

#include "hall/login/CodeController.h"
#include "kit/widgets/Shell.h"

class QLabel;
class QLineEdit;

namespace hall {

class CodeView final : public kit::Controlled<CodeController>, public CodeDisplay {
public:
    CodeView();

    std::string code() const override;
    void showPicture(const kit::PictureHandle& picture) override;

protected:
    void attached() override { controller().viewDidLoad(); }

private:
    QLabel* m_picture = nullptr;
    QLineEdit* m_code = nullptr;
};

}  // namespace hall
