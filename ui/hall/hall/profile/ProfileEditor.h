#pragma once
// The signature and nickname editors behind the personal centre: what both share and the rules of
// their texts. Plain C++ over interfaces, so that the widgets only show what these decide. Main
// loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"
#include "hall/hall/HallController.h"
#include "hall/personal/PersonalController.h"
#include "hall/profile/ProfileAccount.h"
#include "hall/profile/TextEditorDisplay.h"
#include "hall/startup/StartupController.h"
#include "hall/web/PageController.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace core {
class Config;
class InterfaceManager;
}  // namespace core

namespace hall {

inline constexpr std::size_t kSignatureLimit = 50;
inline constexpr const char* kModifyFailedTitle = "修改失败";
inline constexpr const char* kNicknameRuleText = "支持3-16位中文、3-32位数字英文和下划线";
inline constexpr const char* kNavCancelImage = "nav_cancel";
inline constexpr const char* kNavDoneImage = "nav_done";

// Lengths in UTF-16 code units; text that is no valid UTF-8 counts its bytes.
[[nodiscard]] std::size_t utf16Length(std::string_view utf8);
// The longest prefix of at most limit UTF-16 units that ends on a character boundary, so that an
// emoji across the limit is dropped whole rather than split into half a surrogate pair.
[[nodiscard]] std::string cutToUtf16Units(std::string_view utf8, std::size_t limit);
// 3 to 32 characters, each a CJK ideograph U+4E00..U+9FA5, an ASCII letter or digit or "_", and
// at most 32 in weight, where each ideograph's UTF-16 unit weighs 2 and every other unit 1.
[[nodiscard]] bool isValidNickname(std::string_view utf8);

// What both editors share: the account registration while open, no drag-back, the answer.
class ProfileEditor : public core::AccountDelegate, public kit::MLNavigationDelegate {
public:
    ProfileEditor(ProfileAccount& account, kit::Navigator& navigator, kit::Dialogs& dialogs,
                  TextEditorDisplay& view)
        : m_account(account), m_navigator(navigator), m_dialogs(dialogs), m_view(view) {}
    ~ProfileEditor() override;
    ProfileEditor(const ProfileEditor&) = delete;
    ProfileEditor& operator=(const ProfileEditor&) = delete;

    bool ControllerCanBeDrag(kit::DragBackController& /*navigation*/) override { return false; }
    void OnModifyAccountResult(int result) override;
    void onClosedView();
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] bool open() const { return m_registered; }

protected:
    void load(const std::string& current);
    // The own record's field the edited text goes into once the service accepts it.
    virtual void accept(core::UserInfo& own, const std::string& text) = 0;

    ProfileAccount& m_account;
    kit::Navigator& m_navigator;
    kit::Dialogs& m_dialogs;
    TextEditorDisplay& m_view;
    std::string m_text;

private:
    bool m_registered = false;
};

}  // namespace hall
