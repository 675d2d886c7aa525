#pragma once
// The about screen: the logo, the version its controller gives, and the user agreement link. GUI
// thread only.

#include <QSize>

#include "hall/web/AboutUsController.h"
#include "kit/widgets/Shell.h"

class QLabel;

namespace hall {

class AboutView final : public kit::Controlled<AboutUsController> {
public:
    explicit AboutView(QSize screen);

protected:
    void attached() override;

private:
    QLabel* m_version = nullptr;
};

}  // namespace hall
