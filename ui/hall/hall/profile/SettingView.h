#pragma once
// The settings screen: the two network switches, the pages, and the logout. GUI thread only.

#include <functional>

#include "hall/profile/SettingController.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"

class QPushButton;

namespace hall {

inline constexpr const char* kVideoSwitchText = "允许2G/3G/4G网络观看视频";
inline constexpr const char* kAudioSwitchText = "允许2G/3G/4G网络收听语音";
inline constexpr const char* kFeedbackRowText = "意见反馈";
inline constexpr const char* kAboutRowText = "关于我们";
inline constexpr const char* kLogoutText = "退出登录";

class SettingView final : public kit::Controlled<SettingController> {
public:
    SettingView();

protected:
    // The switches show the controller's states, and only then tell it of a change.
    void attached() override;

private:
    QWidget* addPanel(int y, bool first);
    QPushButton* addSwitchRow(int y, const char* text, const char* name, bool first);
    void addRow(int y, const char* text, const char* name, std::function<void()> action, bool first);

    QPushButton* m_video = nullptr;
    QPushButton* m_audio = nullptr;
};

}  // namespace hall
